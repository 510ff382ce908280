#include "Db.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "MarketingActions.h"
#include "MenuActions.h"
#include "PlatformSimulator.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "ZellmarkAppState.h"

#include <QCoroTask>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
const QString RumbleA = QStringLiteral("vone");

// The instant the tests' clock reads; heartbeats are placed relative to it.
const QDateTime Now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));

Superchat chat(const QString &id, Platform platform, const QString &streamId, const QString &author,
    std::optional<QString> message = QStringLiteral("hello"), double amount = 5.0,
    const QString &currency = QStringLiteral("USD"), Status status = Status::newMsg)
{
    Superchat c;
    c.id = id;
    c.platform = platform;
    c.streamId = streamId;
    c.author = author;
    c.amountValue = amount;
    c.currency = currency;
    c.amountRaw = (currency == QLatin1String("USD") ? QStringLiteral("$") : currency + QLatin1Char(' '))
        + QString::number(amount, 'f', 2);
    c.message = std::move(message);
    c.primaryColor = QStringLiteral("rgba(30,136,229,1.00)");
    c.timestampLabel = QStringLiteral("1:07 PM");
    c.receivedAt = Now.addSecs(-600);
    c.status = status;
    return c;
}

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

} // namespace

class TestHomeScreenUi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void emptyState();
    void headerTooltipsFollowSidebarAndTheme();
    void sidebarWidthIsClampedAndStoredAfterDrag();
    void matchCountFollowsTab();
    void sidebarEntry_data();
    void sidebarEntry();
    void rowPlaceholdersAndReadToggle();
    void everyOccurrenceIsHighlighted();
    void footerLines();
    void updateBannerShowsAndHides();
    void markupIsShownLiterally_data();
    void markupIsShownLiterally();

private:
    // Loads the main screen in a window of the given width; the controller works on this test's database.
    void show(int width = 1200, bool dark = false);
    QQuickItem *item(const QString &objectName) const;
    QQuickItem *row(const QString &messageId) const;
    QQuickItem *within(QQuickItem *parent, const QString &objectName) const;
    // Adds a stream by its address and waits until it is tracked.
    void add(const QString &address);

    std::unique_ptr<PlatformSimulator> m_silent;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<Db>> m_dbs;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_screen = nullptr;
    HomeScreenState *m_state = nullptr;
};

void TestHomeScreenUi::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // An origin where nothing answers: the chat clients report no message, so each test decides what
    // arrives.
    m_silent = std::make_unique<PlatformSimulator>();
    QVERIFY(m_silent->listen());
    MarketingActions::setLauncher([](const QUrl &) { return true; });
}

void TestHomeScreenUi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dbs.push_back(std::make_unique<Db>(m_dir->path() + QStringLiteral("/db")));
    Settings::setStoreDirectory(m_dir->path() + QStringLiteral("/settings"));
    Db *db = m_dbs.back().get();
    const QString silent = m_silent->origin();
    HomeScreenHost::optionsFactory = [db, silent] {
        HomeScreenOptions opts = TestSupport::fastHomeScreenOptions(db, silent);
        opts.searchDebounce = 20ms;
        opts.clockInterval = 20ms;
        opts.clock = [] { return Now; };
        return opts;
    };
}

void TestHomeScreenUi::cleanup()
{
    delete m_screen;
    m_screen = nullptr;
    m_state = nullptr;
    m_window.reset();
    m_engine.reset();
    HomeScreenHost::optionsFactory = nullptr;
}

void TestHomeScreenUi::show(int width, bool dark)
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(width, 800);
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Zellmark/views/HomeScreen.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QObject *object = component.createWithInitialProperties({
        { QStringLiteral("themeMode"), int(dark ? ZellmarkAppState::Dark : ZellmarkAppState::Light) },
        { QStringLiteral("initialSidebarExpanded"), true },
        { QStringLiteral("initialSidebarWidth"), 260.0 },
        { QStringLiteral("showWelcome"), false },
    });
    QVERIFY2(object, qPrintable(component.errorString()));
    m_screen = qobject_cast<QQuickItem *>(object);
    QVERIFY(m_screen);
    m_screen->setParentItem(m_window->contentItem());
    m_screen->setSize(m_window->size());
    m_state = qobject_cast<HomeScreenState *>(m_screen->property("controller").value<QObject *>());
    QVERIFY(m_state);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

namespace {

// Delegates of a list belong to its content item only as visual children, so the search walks the item tree.
QQuickItem *findItem(QQuickItem *parent, const QString &objectName)
{
    if (!parent)
        return nullptr;
    for (QQuickItem *child : parent->childItems()) {
        if (child->objectName() == objectName && child->isVisible())
            return child;
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

void collectItems(QQuickItem *parent, QList<QQuickItem *> &items)
{
    for (QQuickItem *child : parent->childItems()) {
        items.append(child);
        collectItems(child, items);
    }
}

QList<QQuickItem *> allItems(QQuickItem *parent)
{
    QList<QQuickItem *> items;
    if (parent)
        collectItems(parent, items);
    return items;
}

} // namespace

QQuickItem *TestHomeScreenUi::item(const QString &objectName) const
{
    if (QQuickItem *found = findItem(m_screen, objectName))
        return found;
    return m_screen->findChild<QQuickItem *>(objectName);
}

QQuickItem *TestHomeScreenUi::within(QQuickItem *parent, const QString &objectName) const
{
    return findItem(parent, objectName);
}

QQuickItem *TestHomeScreenUi::row(const QString &messageId) const
{
    // Rows are built on demand, when their list is on screen.
    return findItem(m_screen, QStringLiteral("superchatRow_") + messageId);
}

void TestHomeScreenUi::add(const QString &address)
{
    const int before = m_state->streamCount();
    m_state->setUrlText(address);
    QCoro::waitFor(m_state->_addStream());
    QCOMPARE(m_state->streamCount(), before + 1);
}

void TestHomeScreenUi::emptyState()
{
    show();
    QCOMPARE(text(item("noStreamsText")), "No streams yet. Paste a URL above and tap +.");
    QVERIFY(item("noStreamsText")->isVisible());
    QCOMPARE(text(item("emptyText0")), "No superchats yet. Add a stream to begin.");
    QCOMPARE(text(item("emptyText1")), "No YouTube superchats yet.");
    QCOMPARE(text(item("emptyText2")), "No Rumble superchats yet.");
    QCOMPARE(text(item("footerPrimaryLine")), "Chats: 0  \u00b7  $0.00  \u00b7  Viewers: 0");
    QVERIFY(!item("footerOtherLine")->isVisible());
    QVERIFY(!item("updateBanner")->isVisible());
    QVERIFY(!item("searchStrip")->isVisible());
    QVERIFY(!item("matchCount")->isVisible());
    QCOMPARE(item("searchField")->property("placeholderText").toString(), "Search author or message");
    QCOMPARE(item("urlField")->property("placeholderText").toString(), "Paste a YouTube or Rumble live URL");
    QCOMPARE(item("addStreamButton")->property("tooltipText").toString(), "Add stream");
    QCOMPARE(item("supportButton")->property("tooltipText").toString(), "Help spread the word");
    QCOMPARE(item("menuButton")->property("tooltipText").toString(), "Menu");
    QCOMPARE(text(item("promotionLead")), "Please give a live stream mention to:");
    QCOMPARE(text(item("tipJarLink")), "\u2615 Buy me a coffee");
}

void TestHomeScreenUi::headerTooltipsFollowSidebarAndTheme()
{
    show(1200, true);
    QQuickItem *toggle = item("sidebarToggle");
    QCOMPARE(toggle->property("tooltipText").toString(), "Hide stream list");
    QCOMPARE(toggle->property("iconName").toString(), "menu-open");
    QVERIFY(item("sidebar")->isVisible());

    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    QCOMPARE(toggle->property("tooltipText").toString(), "Show stream list");
    QCOMPARE(toggle->property("iconName").toString(), "menu");
    QVERIFY(!item("sidebar")->isVisible());
    QVERIFY(!item("sidebarDivider")->isVisible());
    QTRY_COMPARE(QCoro::waitFor(Settings::getSidebarExpanded()), false);
    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    QCOMPARE(toggle->property("tooltipText").toString(), "Hide stream list");
    QCOMPARE(item("sidebar")->width(), 260.0);

    // The theme toggle asks for the opposite mode; the root answers by changing the mode.
    QQuickItem *theme = item("themeToggle");
    QCOMPARE(theme->property("tooltipText").toString(), "Switch to light mode");
    QCOMPARE(theme->property("iconName").toString(), "sun");
    QSignalSpy requests(m_screen, SIGNAL(themeModeChangeRequested(int)));
    QVERIFY(QMetaObject::invokeMethod(theme, "clicked"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0][0].toInt(), int(ZellmarkAppState::Light));
    m_screen->setProperty("themeMode", int(ZellmarkAppState::Light));
    QCOMPARE(theme->property("tooltipText").toString(), "Switch to dark mode");
    QCOMPARE(theme->property("iconName").toString(), "moon");
}

void TestHomeScreenUi::sidebarWidthIsClampedAndStoredAfterDrag()
{
    show(1000);
    QQuickItem *sidebar = item("sidebar");
    QCOMPARE(sidebar->width(), 260.0);
    m_window->resize(500, 800);
    m_screen->setWidth(500);
    QCOMPARE(sidebar->width(), 200.0);
    m_window->resize(2000, 800);
    m_screen->setWidth(2000);
    QCOMPARE(sidebar->width(), 400.0);
    m_window->resize(1000, 800);
    m_screen->setWidth(1000);
    QCOMPARE(sidebar->width(), 260.0);

    // Dragged far to the right, the sidebar stops at 40 % and that width is what is stored.
    QQuickItem *divider = item("sidebarDivider");
    const QPoint start = divider->mapToScene(QPointF(3, 100)).toPoint();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window.get(), start + QPoint(step * 60, 0));
    QCOMPARE(sidebar->width(), 400.0);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + QPoint(600, 0));
    QTRY_COMPARE(QCoro::waitFor(Settings::getSidebarWidth()), 400.0);
}

void TestHomeScreenUi::matchCountFollowsTab()
{
    show();
    add(VideoA);
    add(QStringLiteral("https://rumble.com/") + RumbleA + QStringLiteral("-live.html"));
    m_state->_onSuperchatFor(VideoA, chat("y1", Platform::youtube, VideoA, "Anna", QStringLiteral("great")));
    m_state->_onSuperchatFor(VideoA, chat("y2", Platform::youtube, VideoA, "bob", QStringLiteral("hi anna")));
    m_state->_onSuperchatFor(RumbleA, chat("r1", Platform::rumble, RumbleA, "carl", QStringLiteral("ANNA!")));

    QQuickItem *count = item("matchCount");
    QQuickItem *field = item("searchField");
    field->setProperty("text", QStringLiteral("  anna "));
    QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("anna"));
    QVERIFY(count->isVisible());
    QCOMPARE(text(count), "3 matches");
    QVERIFY(item("clearSearch")->isVisible());
    QCOMPARE(item("clearSearch")->property("tooltipText").toString(), "Clear search");
    QCOMPARE(text(item("searchStripText")), "Showing matches for \"anna\"");

    m_state->tabs()->setCurrentTab(TabsState::RumbleTab);
    QCOMPARE(text(count), "1 match");
    m_state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QCOMPARE(text(count), "2 matches");

    field->setProperty("text", QStringLiteral("zed"));
    QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("zed"));
    QCOMPARE(text(count), "0 matches");
    QCOMPARE(text(item("emptyText1")), "No matches for \"zed\"");

    QVERIFY(QMetaObject::invokeMethod(item("clearSearch"), "clicked"));
    QCOMPARE(m_state->search()->query(), QString());
    QVERIFY(!count->isVisible());
    QCOMPARE(field->property("text").toString(), QString());
}

void TestHomeScreenUi::sidebarEntry_data()
{
    QTest::addColumn<int>("heartbeatAge");
    QTest::addColumn<int>("viewers");
    QTest::addColumn<QString>("line");

    QTest::newRow("fresh heartbeat, viewers") << 4 << 1000 << "Connected  \u00b7  1.0K watching";
    QTest::newRow("5 s old, no viewers") << 5 << -1 << "Connected \u00b7 5s ago";
    QTest::newRow("12 s old, viewers") << 12 << 2549999 << "Connected \u00b7 12s ago  \u00b7  2.5M watching";
}

void TestHomeScreenUi::sidebarEntry()
{
    QFETCH(int, heartbeatAge);
    QFETCH(int, viewers);
    QFETCH(QString, line);

    show();
    add(VideoA);
    m_state->_onSuperchatFor(VideoA, chat("a1", Platform::youtube, VideoA, "ann"));
    m_state->_onSuperchatFor(
        VideoA, chat("a2", Platform::youtube, VideoA, "amy", {}, 2, "USD", Status::acknowledged));
    QTRY_VERIFY(item(QStringLiteral("sidebarEntry_") + VideoA));
    QQuickItem *entry = item(QStringLiteral("sidebarEntry_") + VideoA);
    QCOMPARE(text(within(entry, "entryTitle")), "YouTube \u00b7 " + VideoA);
    QCOMPARE(within(entry, "stopButton")->property("tooltipText").toString(), "Stop tracking");
    QCOMPARE(within(entry, "reloadButton")->property("tooltipText").toString(), "Reload");

    // The client of the silent origin reports its own states; the line follows whatever was reported last.
    ChatStatus connected;
    connected.connection = ChatConnection::connected;
    connected.lastHeartbeat = Now.addSecs(-heartbeatAge);
    m_state->_onViewerCount(VideoA, viewers < 0 ? std::nullopt : std::optional<int>(viewers));
    m_state->_onStatus(VideoA, connected);
    QCOMPARE(text(within(entry, "entryStatus")), line);

    // Read and unread alike, whatever the search.
    QCOMPARE(text(within(entry, "entryCount")), "2");
    m_state->search()->_setSearchQuery(QStringLiteral("ann"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("ann"));
    QCOMPARE(text(within(entry, "entryCount")), "2");

    // The first stream of its platform is the selected one; a tap on it switches to its platform's tab and
    // keeps it selected.
    QVERIFY(entry->property("selected").toBool());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, entry->mapToScene(QPointF(60, 10)).toPoint());
    QCOMPARE(m_state->tabs()->currentTab(), int(TabsState::YouTubeTab));
    QVERIFY(entry->property("selected").toBool());
    QCOMPARE(entry->property("border").value<QObject *>()->property("width").toReal(), 2.0);
}

void TestHomeScreenUi::rowPlaceholdersAndReadToggle()
{
    show();
    add(VideoA);
    Superchat sticker = chat("s1", Platform::youtube, VideoA, "sam", std::nullopt);
    sticker.type = MessageType::sticker;
    m_state->_onSuperchatFor(VideoA, sticker);
    m_state->_onSuperchatFor(VideoA, chat("e1", Platform::youtube, VideoA, "eve", QString()));

    QTRY_VERIFY(row("e1"));
    QCOMPARE(text(within(within(row("s1"), "messageText"), "plainText")), "(sticker)");
    QCOMPARE(text(within(within(row("e1"), "messageText"), "plainText")), "(no message)");
    QCOMPARE(text(within(row("e1"), "timeText")), "1:07 PM");
    QCOMPARE(text(within(row("e1"), "amountText")), "$5.00");

    QQuickItem *toggle = within(row("e1"), "readToggle");
    QQuickItem *tint = within(row("e1"), "rowTint");
    QCOMPARE(toggle->property("tooltipText").toString(), "Mark read");
    QCOMPARE(toggle->property("iconName").toString(), "check-circle-outline");
    const QColor unreadTint = tint->property("color").value<QColor>();
    QVERIFY(unreadTint.alpha() > 0);
    QCOMPARE(unreadTint.alpha(), qRound(0.12 * 255));
    QCOMPARE(within(row("e1"), "rowBar")->property("color").value<QColor>(), QColor(30, 136, 229));

    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    toggle = within(row("e1"), "readToggle");
    QCOMPARE(toggle->property("tooltipText").toString(), "Mark unread");
    QCOMPARE(toggle->property("iconName").toString(), "check-circle");
    QCOMPARE(within(row("e1"), "rowTint")->property("color").value<QColor>().alpha(), 0);
    QCOMPARE(within(row("e1"), "rowBar")->property("color").value<QColor>().alpha(), 0);
    QCOMPARE(QCoro::waitFor(m_dbs.back()->loadByStream(VideoA)).value(1).status, Status::acknowledged);

    QVERIFY(QMetaObject::invokeMethod(within(row("e1"), "readToggle"), "clicked"));
    QCOMPARE(within(row("e1"), "rowTint")->property("color").value<QColor>(), unreadTint);
    QCOMPARE(within(row("e1"), "readToggle")->property("tooltipText").toString(), "Mark read");
}

void TestHomeScreenUi::everyOccurrenceIsHighlighted()
{
    show();
    add(VideoA);
    m_state->_onSuperchatFor(
        VideoA, chat("d1", Platform::youtube, VideoA, "Daniel", QStringLiteral("Banana and ANA")));
    m_state->_onSuperchatFor(VideoA, chat("x1", Platform::youtube, VideoA, "xavier", QString()));
    m_state->search()->_setSearchQuery(QStringLiteral("AN"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("AN"));

    auto runs = [this](const QString &id, const QString &field) {
        QStringList marked;
        QString whole;
        QQuickItem *text = within(row(id), field);
        for (QQuickItem *piece : allItems(text)) {
            if (piece->objectName() == QLatin1String("highlightRun"))
                marked.append(piece->property("runText").toString());
            if (piece->objectName() == QLatin1String("highlightRun")
                || piece->objectName() == QLatin1String("plainRun"))
                whole += piece->property("runText").toString();
        }
        return std::make_pair(marked, whole);
    };
    QTRY_VERIFY(row("d1"));
    const auto author = runs("d1", "authorText");
    QCOMPARE(author.first, QStringList { "an" });
    QCOMPARE(author.second, "Daniel");
    const auto message = runs("d1", "messageText");
    QCOMPARE(message.first, (QStringList { "an", "an", "an", "AN" }));
    QCOMPARE(message.second, "Banana and ANA");
    QCOMPARE(text(within(row("d1"), "amountText")), "$5.00");
    QVERIFY(!within(within(row("d1"), "messageText"), "plainText"));
    QVERIFY(within(item("searchStrip"), "searchStripClear"));

    // A row listed for its author still shows its placeholder, as plain runs.
    m_state->search()->_setSearchQuery(QStringLiteral("xav"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("xav"));
    QTRY_VERIFY(row("x1"));
    QCOMPARE(runs("x1", "messageText").second, "(no message)");
}

void TestHomeScreenUi::footerLines()
{
    show();
    add(VideoA);
    add(QStringLiteral("https://rumble.com/") + RumbleA + QStringLiteral("-live.html"));
    m_state->_onSuperchatFor(VideoA, chat("u1", Platform::youtube, VideoA, "ann", {}, 5.0));
    m_state->_onSuperchatFor(VideoA, chat("u2", Platform::youtube, VideoA, "bob", {}, 2.5));
    m_state->_onSuperchatFor(RumbleA, chat("e1", Platform::rumble, RumbleA, "cid", {}, 10.0, "EUR"));
    m_state->_onViewerCount(VideoA, 1200);
    m_state->_onViewerCount(RumbleA, 300);
    QCOMPARE(text(item("footerPrimaryLine")), "Chats: 3  \u00b7  $7.50  \u00b7  Viewers: 1.5K");
    QVERIFY(item("footerOtherLine")->isVisible());
    QCOMPARE(text(item("footerOtherLine")), "\u20ac10.00");

    m_state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QCOMPARE(text(item("footerPrimaryLine")), "Chats: 2  \u00b7  $7.50  \u00b7  Viewers: 1.2K");
    QVERIFY(!item("footerOtherLine")->isVisible());
}

void TestHomeScreenUi::updateBannerShowsAndHides()
{
    show();
    QVERIFY(MenuActions::onUpdateFound);
    UpdateInfo info;
    info.version = QStringLiteral("1.2.0");
    MenuActions::onUpdateFound(info);
    QQuickItem *banner = item("updateBanner");
    QTRY_VERIFY(banner->isVisible());
    QVERIFY(banner->height() > 0);
    QTRY_COMPARE(item("inputRow")->mapToScene({}).y(), item("header")->height() + banner->height());
    QCOMPARE(text(item("updateBannerText")), "Update available \u2014 v1.2.0");
    QCOMPARE(text(item("updateDownload")), "Download");
    QCOMPARE(item("updateDismiss")->property("tooltipText").toString(), "Dismiss");

    QVERIFY(QMetaObject::invokeMethod(item("updateDismiss"), "clicked"));
    QTRY_VERIFY(!banner->isVisible());
    // No space is kept for it: the address row follows the header directly.
    QTRY_COMPARE(item("inputRow")->mapToScene({}).y(), item("header")->height());
    QCOMPARE(QCoro::waitFor(Settings::getDismissedUpdateVersion()), std::optional<QString>("1.2.0"));
}

void TestHomeScreenUi::markupIsShownLiterally_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("no search") << QString();
    QTest::newRow("during a search") << QStringLiteral("b");
}

void TestHomeScreenUi::markupIsShownLiterally()
{
    QFETCH(QString, query);

    const QString author = QStringLiteral("<b>Bold</b> &amp; co");
    const QString message = QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\"> b &lt;");
    show();
    add(VideoA);
    Superchat evil = chat("m1", Platform::youtube, VideoA, author, message);
    evil.amountRaw = QStringLiteral("<i>$5</i>");
    evil.timestampLabel = QStringLiteral("<u>now</u>");
    m_state->_onSuperchatFor(VideoA, evil);
    if (!query.isEmpty()) {
        m_state->search()->_setSearchQuery(query);
        QTRY_COMPARE(m_state->search()->query(), query);
    }
    QTRY_VERIFY(row("m1"));

    // Every Text of the row is plain text and holds exactly what arrived.
    QStringList shown;
    for (QQuickItem *child : allItems(row("m1"))) {
        if (!child->inherits("QQuickText") || !child->isVisible())
            continue;
        QCOMPARE(child->property("textFormat").toInt(), int(Qt::PlainText));
        shown.append(child->property("text").toString());
    }
    const QString joined = shown.join(QString());
    QVERIFY2(joined.contains(author) || query.size() > 0, qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("<i>$5</i>")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("<u>now</u>")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("&amp; co")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("<img")), qPrintable(joined));
    QVERIFY2(joined.contains(QStringLiteral("&lt;")), qPrintable(joined));
    // The title in the sidebar is plain text too.
    QTRY_VERIFY(item(QStringLiteral("sidebarEntry_") + VideoA));
    QCOMPARE(
        within(item(QStringLiteral("sidebarEntry_") + VideoA), "entryTitle")->property("textFormat").toInt(),
        int(Qt::PlainText));
}

QTEST_MAIN(TestHomeScreenUi)
#include "tst_homescreen_ui.moc"
