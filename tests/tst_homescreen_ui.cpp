#include "Db.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "MarketingActions.h"
#include "MenuActions.h"
#include "PlatformSimulator.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "ThemeColors.h"
#include "ZellmarkAppState.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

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
    void titleToolTipIsPlainText();
    void layoutFitsTheWindow_data();
    void layoutFitsTheWindow();
    void followingTheChat();
    void addressRowLetsGoAfterAdd();
    void statusDotsSurviveHidingTheSidebar();
    void spacePressesTheFocusedButton();
    void keyboardFocusIsVisible();
    void searchTextIsCapped();
    void menuFollowsTheTheme_data();
    void menuFollowsTheTheme();

private:
    // Loads the main screen in a window of the given width; the controller works on this test's database.
    void show(int width = 1200, bool dark = false, int height = 800);
    QQuickItem *item(const QString &objectName) const;
    QQuickItem *row(const QString &messageId) const;
    QQuickItem *within(QQuickItem *parent, const QString &objectName) const;
    // Adds a stream by its address and waits until it is tracked.
    void add(const QString &address);
    // The screen in the active window, tracking VideoA with one message listed ("k1" by kim).
    void showActiveWithOneMessage();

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

void TestHomeScreenUi::show(int width, bool dark, int height)
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(width, height);
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Zellmark/views/HomeScreen.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    QObject *object = component.createWithInitialProperties({
        { QStringLiteral("themeMode"), int(dark ? ZellmarkAppState::Dark : ZellmarkAppState::Light) },
        { QStringLiteral("initialSidebarExpanded"), true },
        { QStringLiteral("initialSidebarWidth"), 260.0 },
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

void TestHomeScreenUi::showActiveWithOneMessage()
{
    show();
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    add(VideoA);
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"k1"_s, Platform::youtube, VideoA, u"kim"_s, u"hello"_s));
    QTRY_VERIFY(row(u"k1"_s));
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

// An item that is drawn: shown, not fully transparent, with an area.
bool drawn(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
}

QString describe(const QQuickItem *item)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QStringLiteral("%1 \"%2\" at (%3, %4) %5x%6")
        .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// A layer effect (a control's shadow) and its wrapper reach past the item they decorate, as they should.
bool isEffect(const QQuickItem *item)
{
    const auto named = [](const QQuickItem *i) {
        const QByteArray name = i->metaObject()->className();
        return name.contains("Shader") || name.contains("Shadow");
    };
    if (named(item))
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), named);
}

// Walks the drawn items under `parent` and lists every fault of the layout: an item reaching outside the
// window (items under a clipping ancestor are judged by that ancestor), and two drawn children of one
// layout (row, column or grid) that overlap.
void collectLayoutFaults(const QQuickItem *parent, const QRectF &window, bool clipped, QStringList &faults)
{
    constexpr qreal tolerance = 0.5;
    const bool isLayout = parent->inherits("QQuickLayout");
    // A control's background may reach past the control (shadows, ripples); a flickable's content item is
    // as large as its content, which its own clip or the children's boxes judge.
    const auto *background
        = parent->inherits("QQuickControl") ? parent->property("background").value<QQuickItem *>() : nullptr;
    const auto *flickableContent = parent->inherits("QQuickFlickable")
        ? parent->property("contentItem").value<QQuickItem *>()
        : nullptr;
    QList<const QQuickItem *> laidOut;
    for (const QQuickItem *child : parent->childItems()) {
        if (!drawn(child) || child == background || isEffect(child))
            continue;
        const QRectF box = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
        if (!clipped && child != flickableContent
            && !window.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(box))
            faults.append(QStringLiteral("outside the window: ") + describe(child));
        if (isLayout)
            laidOut.append(child);
        collectLayoutFaults(child, window, clipped || child->clip(), faults);
    }
    for (int i = 0; i < laidOut.size(); ++i) {
        const QRectF a = laidOut[i]->mapRectToScene(QRectF(0, 0, laidOut[i]->width(), laidOut[i]->height()));
        for (int j = i + 1; j < laidOut.size(); ++j) {
            const QRectF b
                = laidOut[j]->mapRectToScene(QRectF(0, 0, laidOut[j]->width(), laidOut[j]->height()));
            const QRectF common = a.intersected(b);
            if (common.width() > tolerance && common.height() > tolerance)
                faults.append(QStringLiteral("overlapping: ") + describe(laidOut[i]) + QStringLiteral(" and ")
                    + describe(laidOut[j]));
        }
    }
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
    QCOMPARE(text(item(u"noStreamsText"_s)), u"No streams yet. Paste a URL above and tap +."_s);
    QVERIFY(item(u"noStreamsText"_s)->isVisible());
    QCOMPARE(text(item(u"emptyText0"_s)), u"No superchats yet. Add a stream to begin."_s);
    QCOMPARE(text(item(u"emptyText1"_s)), u"No YouTube superchats yet."_s);
    QCOMPARE(text(item(u"emptyText2"_s)), u"No Rumble superchats yet."_s);
    QCOMPARE(text(item(u"footerPrimaryLine"_s)), u"Chats: 0  \u00b7  $0.00  \u00b7  Viewers: 0"_s);
    QVERIFY(!item(u"footerOtherLine"_s)->isVisible());
    QVERIFY(!item(u"updateBanner"_s)->isVisible());
    QVERIFY(!item(u"searchStrip"_s)->isVisible());
    QVERIFY(!item(u"matchCount"_s)->isVisible());
    QCOMPARE(item(u"searchField"_s)->property("placeholderText").toString(), u"Search author or message"_s);
    QCOMPARE(
        item(u"urlField"_s)->property("placeholderText").toString(), u"Paste a YouTube or Rumble live URL"_s);
    QCOMPARE(item(u"addStreamButton"_s)->property("tooltipText").toString(), u"Add stream"_s);
    QCOMPARE(item(u"supportButton"_s)->property("tooltipText").toString(), u"Help spread the word"_s);
    QCOMPARE(item(u"menuButton"_s)->property("tooltipText").toString(), u"Menu"_s);
    QCOMPARE(text(item(u"promotionLead"_s)), u"Please give a live stream mention to:"_s);
    QCOMPARE(text(item(u"tipJarLink"_s)), u"\u2615 Buy me a coffee"_s);
}

void TestHomeScreenUi::headerTooltipsFollowSidebarAndTheme()
{
    show(1200, true);
    QQuickItem *toggle = item(u"sidebarToggle"_s);
    QCOMPARE(toggle->property("tooltipText").toString(), u"Hide stream list"_s);
    QCOMPARE(toggle->property("iconName").toString(), u"menu-open"_s);
    QVERIFY(item(u"sidebar"_s)->isVisible());

    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    QCOMPARE(toggle->property("tooltipText").toString(), u"Show stream list"_s);
    QCOMPARE(toggle->property("iconName").toString(), u"menu"_s);
    QVERIFY(!item(u"sidebar"_s)->isVisible());
    QVERIFY(!item(u"sidebarDivider"_s)->isVisible());
    QTRY_COMPARE(QCoro::waitFor(Settings::getSidebarExpanded()), false);
    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    QCOMPARE(toggle->property("tooltipText").toString(), u"Hide stream list"_s);
    QCOMPARE(item(u"sidebar"_s)->width(), 260.0);

    // The theme toggle asks for the opposite mode; the root answers by changing the mode.
    QQuickItem *theme = item(u"themeToggle"_s);
    QCOMPARE(theme->property("tooltipText").toString(), u"Switch to light mode"_s);
    QCOMPARE(theme->property("iconName").toString(), u"sun"_s);
    QSignalSpy requests(m_screen, SIGNAL(themeModeChangeRequested(int)));
    QVERIFY(QMetaObject::invokeMethod(theme, "clicked"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0][0].toInt(), int(ZellmarkAppState::Light));
    m_screen->setProperty("themeMode", int(ZellmarkAppState::Light));
    QCOMPARE(theme->property("tooltipText").toString(), u"Switch to dark mode"_s);
    QCOMPARE(theme->property("iconName").toString(), u"moon"_s);
}

void TestHomeScreenUi::sidebarWidthIsClampedAndStoredAfterDrag()
{
    show(1000);
    QQuickItem *sidebar = item(u"sidebar"_s);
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
    QQuickItem *divider = item(u"sidebarDivider"_s);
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
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"y1"_s, Platform::youtube, VideoA, u"Anna"_s, QStringLiteral("great")));
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"y2"_s, Platform::youtube, VideoA, u"bob"_s, QStringLiteral("hi anna")));
    m_state->tracking()->_onSuperchatFor(
        RumbleA, chat(u"r1"_s, Platform::rumble, RumbleA, u"carl"_s, QStringLiteral("ANNA!")));

    QQuickItem *count = item(u"matchCount"_s);
    QQuickItem *field = item(u"searchField"_s);
    field->setProperty("text", QStringLiteral("  anna "));
    QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("anna"));
    QVERIFY(count->isVisible());
    QCOMPARE(text(count), u"3 matches"_s);
    QVERIFY(item(u"clearSearch"_s)->isVisible());
    QCOMPARE(item(u"clearSearch"_s)->property("tooltipText").toString(), u"Clear search"_s);
    QCOMPARE(text(item(u"searchStripText"_s)), u"Showing matches for \"anna\""_s);

    m_state->tabs()->setCurrentTab(TabsState::RumbleTab);
    QCOMPARE(text(count), u"1 match"_s);
    m_state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QCOMPARE(text(count), u"2 matches"_s);

    field->setProperty("text", QStringLiteral("zed"));
    QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("zed"));
    QCOMPARE(text(count), u"0 matches"_s);
    QCOMPARE(text(item(u"emptyText1"_s)), u"No matches for \"zed\""_s);

    QVERIFY(QMetaObject::invokeMethod(item(u"clearSearch"_s), "clicked"));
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
    m_state->tracking()->_onSuperchatFor(VideoA, chat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"a2"_s, Platform::youtube, VideoA, u"amy"_s, {}, 2, u"USD"_s, Status::acknowledged));
    QTRY_VERIFY(item(QStringLiteral("sidebarEntry_") + VideoA));
    QQuickItem *entry = item(QStringLiteral("sidebarEntry_") + VideoA);
    QCOMPARE(text(within(entry, u"entryTitle"_s)), u"YouTube \u00b7 "_s + VideoA);
    QCOMPARE(within(entry, u"stopButton"_s)->property("tooltipText").toString(), u"Stop tracking"_s);
    QCOMPARE(within(entry, u"reloadButton"_s)->property("tooltipText").toString(), u"Reload"_s);

    // The client of the silent origin reports its own states; the line follows whatever was reported last.
    ChatStatus connected;
    connected.connection = ChatConnection::connected;
    connected.lastHeartbeat = Now.addSecs(-heartbeatAge);
    m_state->tracking()->_onViewerCount(VideoA, viewers < 0 ? std::nullopt : std::optional<int>(viewers));
    m_state->tracking()->_onStatus(VideoA, connected);
    QCOMPARE(text(within(entry, u"entryStatus"_s)), line);

    // Read and unread alike, whatever the search.
    QCOMPARE(text(within(entry, u"entryCount"_s)), u"2"_s);
    m_state->search()->_setSearchQuery(QStringLiteral("ann"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("ann"));
    QCOMPARE(text(within(entry, u"entryCount"_s)), u"2"_s);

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
    Superchat sticker = chat(u"s1"_s, Platform::youtube, VideoA, u"sam"_s, std::nullopt);
    sticker.type = MessageType::sticker;
    m_state->tracking()->_onSuperchatFor(VideoA, sticker);
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"e1"_s, Platform::youtube, VideoA, u"eve"_s, QString()));

    QTRY_VERIFY(row(u"e1"_s));
    QCOMPARE(text(within(within(row(u"s1"_s), u"messageText"_s), u"plainText"_s)), u"(sticker)"_s);
    QCOMPARE(text(within(within(row(u"e1"_s), u"messageText"_s), u"plainText"_s)), u"(no message)"_s);
    QCOMPARE(text(within(row(u"e1"_s), u"timeText"_s)), u"1:07 PM"_s);
    QCOMPARE(text(within(row(u"e1"_s), u"amountText"_s)), u"$5.00"_s);

    QQuickItem *toggle = within(row(u"e1"_s), u"readToggle"_s);
    QQuickItem *tint = within(row(u"e1"_s), u"rowTint"_s);
    QCOMPARE(toggle->property("tooltipText").toString(), u"Mark read"_s);
    QCOMPARE(toggle->property("iconName").toString(), u"check-circle-outline"_s);
    const QColor unreadTint = tint->property("color").value<QColor>();
    QVERIFY(unreadTint.alpha() > 0);
    QCOMPARE(unreadTint.alpha(), qRound(0.12 * 255));
    QCOMPARE(within(row(u"e1"_s), u"rowBar"_s)->property("color").value<QColor>(), QColor(30, 136, 229));

    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    toggle = within(row(u"e1"_s), u"readToggle"_s);
    QCOMPARE(toggle->property("tooltipText").toString(), u"Mark unread"_s);
    QCOMPARE(toggle->property("iconName").toString(), u"check-circle"_s);
    QCOMPARE(within(row(u"e1"_s), u"rowTint"_s)->property("color").value<QColor>().alpha(), 0);
    QCOMPARE(within(row(u"e1"_s), u"rowBar"_s)->property("color").value<QColor>().alpha(), 0);
    QCOMPARE(QCoro::waitFor(m_dbs.back()->loadByStream(VideoA)).value(1).status, Status::acknowledged);

    QVERIFY(QMetaObject::invokeMethod(within(row(u"e1"_s), u"readToggle"_s), "clicked"));
    QCOMPARE(within(row(u"e1"_s), u"rowTint"_s)->property("color").value<QColor>(), unreadTint);
    QCOMPARE(within(row(u"e1"_s), u"readToggle"_s)->property("tooltipText").toString(), u"Mark read"_s);
}

void TestHomeScreenUi::everyOccurrenceIsHighlighted()
{
    show();
    add(VideoA);
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"d1"_s, Platform::youtube, VideoA, u"Daniel"_s, QStringLiteral("Banana and ANA")));
    m_state->tracking()->_onSuperchatFor(
        VideoA, chat(u"x1"_s, Platform::youtube, VideoA, u"xavier"_s, QString()));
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
    QTRY_VERIFY(row(u"d1"_s));
    const auto author = runs(u"d1"_s, u"authorText"_s);
    QCOMPARE(author.first, QStringList { u"an"_s });
    QCOMPARE(author.second, u"Daniel"_s);
    const auto message = runs(u"d1"_s, u"messageText"_s);
    QCOMPARE(message.first, (QStringList { u"an"_s, u"an"_s, u"an"_s, u"AN"_s }));
    QCOMPARE(message.second, u"Banana and ANA"_s);
    QCOMPARE(text(within(row(u"d1"_s), u"amountText"_s)), u"$5.00"_s);
    QVERIFY(!within(within(row(u"d1"_s), u"messageText"_s), u"plainText"_s));
    QVERIFY(within(item(u"searchStrip"_s), u"searchStripClear"_s));

    // A row listed for its author still shows its placeholder, as plain runs.
    m_state->search()->_setSearchQuery(QStringLiteral("xav"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("xav"));
    QTRY_VERIFY(row(u"x1"_s));
    QCOMPARE(runs(u"x1"_s, u"messageText"_s).second, u"(no message)"_s);
}

void TestHomeScreenUi::footerLines()
{
    show();
    add(VideoA);
    add(QStringLiteral("https://rumble.com/") + RumbleA + QStringLiteral("-live.html"));
    m_state->tracking()->_onSuperchatFor(VideoA, chat(u"u1"_s, Platform::youtube, VideoA, u"ann"_s, {}, 5.0));
    m_state->tracking()->_onSuperchatFor(VideoA, chat(u"u2"_s, Platform::youtube, VideoA, u"bob"_s, {}, 2.5));
    m_state->tracking()->_onSuperchatFor(
        RumbleA, chat(u"e1"_s, Platform::rumble, RumbleA, u"cid"_s, {}, 10.0, u"EUR"_s));
    m_state->tracking()->_onViewerCount(VideoA, 1200);
    m_state->tracking()->_onViewerCount(RumbleA, 300);
    QCOMPARE(text(item(u"footerPrimaryLine"_s)), u"Chats: 3  \u00b7  $7.50  \u00b7  Viewers: 1.5K"_s);
    QVERIFY(item(u"footerOtherLine"_s)->isVisible());
    QCOMPARE(text(item(u"footerOtherLine"_s)), u"\u20ac10.00"_s);

    m_state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QCOMPARE(text(item(u"footerPrimaryLine"_s)), u"Chats: 2  \u00b7  $7.50  \u00b7  Viewers: 1.2K"_s);
    QVERIFY(!item(u"footerOtherLine"_s)->isVisible());
}

void TestHomeScreenUi::layoutFitsTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::newRow("683x384 light") << QSize(683, 384) << false;
    QTest::newRow("683x384 dark") << QSize(683, 384) << true;
    QTest::newRow("960x540") << QSize(960, 540) << false;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
}

void TestHomeScreenUi::layoutFitsTheWindow()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    show(size.width(), dark, size.height());
    // The busiest screen: every stream a platform allows, long titles, several currencies, a search in force
    // and the update banner.
    const QStringList videos { VideoA, VideoB, QStringLiteral("ccccccccccc") };
    for (const QString &video : videos)
        add(video);
    for (const QString &slug : { QStringLiteral("vone"), QStringLiteral("vtwo"), QStringLiteral("vthree") })
        add(QStringLiteral("https://rumble.com/") + slug + QStringLiteral("-live.html"));
    const QStringList currencies { u"USD"_s, u"EUR"_s, u"GBP"_s, u"JPY"_s, u"CAD"_s, u"AUD"_s, u"BRL"_s,
        u"INR"_s };
    for (int i = 0; i < currencies.size(); ++i) {
        m_state->tracking()->_onSuperchatFor(VideoA,
            chat(QStringLiteral("m%1").arg(i), Platform::youtube, VideoA,
                QStringLiteral("A rather long author name number %1").arg(i),
                QStringLiteral(
                    "A message long enough to wrap onto a second line in a narrow window, and more"),
                1234.56, currencies[i]));
    }
    m_state->tracking()->_onViewerCount(VideoA, 123456);
    UpdateInfo info;
    info.version = QStringLiteral("12.345.6789");
    MenuActions::onUpdateFound(info);
    m_state->search()->_setSearchQuery(QStringLiteral("long"));
    QTRY_COMPARE(m_state->search()->query(), QStringLiteral("long"));
    QTRY_VERIFY(item(u"updateBanner"_s)->isVisible());
    QTest::qWait(50);

    QStringList faults;
    collectLayoutFaults(m_screen, QRectF(QPointF(0, 0), QSizeF(size)), false, faults);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestHomeScreenUi::followingTheChat()
{
    show(1000, false, 500);
    add(VideoA);
    // The add's own scroll (to the first unread message) comes first.
    QTest::qWait(50);
    QQuickItem *list = item(u"superchatList0"_s);
    SuperchatListModel *all = m_state->tabs()->allModel();
    int next = 0;
    auto arrive = [&] {
        const QString id = QStringLiteral("f%1").arg(next++);
        m_state->tracking()->_onSuperchatFor(
            VideoA, chat(id, Platform::youtube, VideoA, QStringLiteral("fan")));
    };
    auto atEnd = [&] {
        const qreal bottom = list->property("originY").toReal() + list->property("contentHeight").toReal();
        return list->property("contentY").toReal() + list->height() >= bottom - 1;
    };
    // At the end, new rows come into view and the list stays at its end.
    for (int i = 0; i < 12; ++i)
        arrive();
    QTRY_VERIFY2(atEnd(),
        qPrintable(QStringLiteral("contentY %1 height %2 originY %3 contentHeight %4 count %5")
                       .arg(list->property("contentY").toReal())
                       .arg(list->height())
                       .arg(list->property("originY").toReal())
                       .arg(list->property("contentHeight").toReal())
                       .arg(list->property("count").toInt())));
    QVERIFY(all->following());
    QCOMPARE(all->newCount(), 0);
    QVERIFY(!item(u"newPill0"_s)->isVisible());
    QTest::qWait(300); // the last slide ends

    // Scrolled up, the list stays put and the pill counts what arrives.
    list->setProperty("contentY", list->property("originY").toReal());
    QTRY_VERIFY(!all->following());
    const qreal readingAt = list->property("contentY").toReal();
    arrive();
    arrive();
    QTest::qWait(50);
    QCOMPARE(list->property("contentY").toReal(), readingAt);
    QCOMPARE(all->newCount(), 2);
    QQuickItem *pill = item(u"newPill0"_s);
    QVERIFY(pill->isVisible());
    QCOMPARE(text(pill), u"2 new"_s);

    // The pill takes the list to the first of them, and goes.
    QVERIFY(QMetaObject::invokeMethod(pill, "clicked"));
    QCOMPARE(all->newCount(), 0);
    QTRY_VERIFY(atEnd());

    // The tab bar counts the unread rows of each tab.
    QTRY_COMPARE(text(within(item(u"tab0"_s), u"tabTitle"_s)), QStringLiteral("All (14)"));
    m_state->tabs()->markAllRead();
    QTRY_COMPARE(text(within(item(u"tab0"_s), u"tabTitle"_s)), QStringLiteral("All"));
}

void TestHomeScreenUi::addressRowLetsGoAfterAdd()
{
    show();
    QQuickItem *field = item(u"urlField"_s);
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    m_state->setUrlText(QStringLiteral("https://www.youtube.com/watch?v=") + VideoA);
    QVERIFY(QMetaObject::invokeMethod(field, "accepted"));
    QTRY_COMPARE(m_state->streamCount(), 1);
    // No cursor blinks (and redraws the window) while the streamer is on air.
    QVERIFY(!field->hasActiveFocus());
}

void TestHomeScreenUi::statusDotsSurviveHidingTheSidebar()
{
    show();
    add(VideoA);
    QTRY_VERIFY(item(u"statusDot"_s));
    QCOMPARE(item(u"statusDot"_s)->width(), 8.0);
    m_state->sidebar()->toggle();
    QVERIFY(!item(u"sidebar"_s)->isVisible());
    m_state->sidebar()->toggle();
    QTRY_VERIFY(item(u"sidebar"_s)->isVisible());
    QTRY_VERIFY(item(u"statusDot"_s));
    QCOMPARE(item(u"statusDot"_s)->width(), 8.0);
}

// Every stop of the Tab chain shows that it has the keyboard: a button its focus ring, a text field its
// outline.
void TestHomeScreenUi::keyboardFocusIsVisible()
{
    showActiveWithOneMessage();
    if (QTest::currentTestFailed())
        return;

    QSet<QQuickItem *> seen;
    for (int press = 0; press < 40; ++press) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QQuickItem *focused = m_window->activeFocusItem();
        QVERIFY(focused);
        if (seen.contains(focused))
            break; // the chain went round
        seen.insert(focused);
        const QString name = QDebug::toString(focused);
        if (focused->inherits("QQuickAbstractButton")) {
            QQuickItem *ring = within(focused, u"focusRing"_s);
            QVERIFY2(ring && ring->isVisible(), qPrintable(name));
        } else if (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextField")) {
            auto *background = qobject_cast<QQuickItem *>(focused->property("background").value<QObject *>());
            QVERIFY2(background && background->property("border").value<QObject *>()
                    && background->property("border").value<QObject *>()->property("width").toReal() >= 2,
                qPrintable(name));
        } else {
            // The list: the row the keys are on is marked.
            QCOMPARE(focused->objectName(), u"tabContent0"_s);
            QVERIFY(row(u"k1"_s)->property("keyboardCurrent").toBool());
        }
    }
    QVERIFY(seen.size() >= 5);
}

void TestHomeScreenUi::spacePressesTheFocusedButton()
{
    showActiveWithOneMessage();
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    const auto readMark
        = [&] { return within(row(u"k1"_s), u"readToggle"_s)->property("tooltipText").toString(); };
    QCOMPARE(readMark(), u"Mark read"_s);

    // A button with the keyboard is pressed by Space; the row keeps its mark.
    QQuickItem *toggle = item(u"sidebarToggle"_s);
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(toggle->hasActiveFocus());
    QVERIFY(m_state->sidebar()->expanded());
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QTRY_VERIFY(!m_state->sidebar()->expanded());
    QCOMPARE(readMark(), u"Mark read"_s);

    // With the list holding the keyboard, Space toggles the row the keys are on, and again.
    QQuickItem *list = item(u"superchatList0"_s);
    list->forceActiveFocus(Qt::MouseFocusReason);
    QVERIFY(!toggle->hasActiveFocus());
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QTRY_COMPARE(readMark(), u"Mark unread"_s);
    QVERIFY(!m_state->sidebar()->expanded());
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QTRY_COMPARE(readMark(), u"Mark read"_s);
}

void TestHomeScreenUi::searchTextIsCapped()
{
    show();
    QQuickItem *field = item(u"searchField"_s);
    field->forceActiveFocus();
    // A paste far over the cap keeps its first 4,096 characters, in the field and in the search.
    QGuiApplication::clipboard()->setText(QString(5000, u'x') + u"tail"_s);
    QVERIFY(QMetaObject::invokeMethod(field, "paste"));
    QCOMPARE(field->property("text").toString(), QString(4096, u'x'));
    QTRY_COMPARE(m_state->search()->text(), QString(4096, u'x'));
    QTRY_COMPARE(m_state->search()->query(), QString(4096, u'x'));
    // At the cap, typing adds nothing.
    QTest::keyClick(m_window.get(), Qt::Key_Y);
    QCOMPARE(m_state->search()->text().size(), 4096);
}

void TestHomeScreenUi::menuFollowsTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestHomeScreenUi::menuFollowsTheTheme()
{
    QFETCH(bool, dark);
    show(1200, dark);
    // The application's root sets the theme's colours; this screen is shown without it.
    QQmlComponent setTheme(m_engine.get());
    setTheme.setData(QByteArrayLiteral("import QtQml\nimport Zellmark\nQtObject { Component.onCompleted: "
                                       "{ ThemeColors.duration = 0; ThemeColors.dark = ")
            + (dark ? QByteArrayLiteral("true") : QByteArrayLiteral("false")) + QByteArrayLiteral(" } }"),
        QUrl());
    std::unique_ptr<QObject> themeSetter(setTheme.create());
    QVERIFY2(themeSetter, qPrintable(setTheme.errorString()));
    auto *menu = m_screen->findChild<QObject *>(u"mainMenu"_s);
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY(menu->property("opened").toBool());
    const auto *background = menu->property("background").value<QQuickItem *>();
    QVERIFY(background);
    const ColorScheme &scheme = dark ? ThemeColors::darkScheme() : ThemeColors::lightScheme();
    QTRY_COMPARE(background->property("color").value<QColor>(), scheme.surfaceContainer);
    // Its entries are written in the theme's text colour.
    auto *about = m_screen->findChild<QQuickItem *>(u"menuAbout"_s);
    QVERIFY(about);
    const auto *aboutText = about->property("contentItem").value<QQuickItem *>();
    QVERIFY(aboutText);
    QCOMPARE(aboutText->property("color").value<QColor>(), scheme.onSurface);
    if (dark)
        QVERIFY(background->property("color").value<QColor>().lightnessF() < 0.5);
    QVERIFY(QMetaObject::invokeMethod(menu, "close"));
}

void TestHomeScreenUi::updateBannerShowsAndHides()
{
    show();
    QVERIFY(MenuActions::onUpdateFound);
    UpdateInfo info;
    info.version = QStringLiteral("1.2.0");
    MenuActions::onUpdateFound(info);
    QQuickItem *banner = item(u"updateBanner"_s);
    QTRY_VERIFY(banner->isVisible());
    QVERIFY(banner->height() > 0);
    QTRY_COMPARE(item(u"inputRow"_s)->mapToScene({}).y(), item(u"header"_s)->height() + banner->height());
    QCOMPARE(text(item(u"updateBannerText"_s)), u"Update available \u2014 v1.2.0"_s);
    QCOMPARE(text(item(u"updateDownload"_s)), u"Download"_s);
    QCOMPARE(item(u"updateDismiss"_s)->property("tooltipText").toString(), u"Dismiss"_s);

    QVERIFY(QMetaObject::invokeMethod(item(u"updateDismiss"_s), "clicked"));
    QTRY_VERIFY(!banner->isVisible());
    // No space is kept for it: the address row follows the header directly.
    QTRY_COMPARE(item(u"inputRow"_s)->mapToScene({}).y(), item(u"header"_s)->height());
    QCOMPARE(QCoro::waitFor(Settings::getDismissedUpdateVersion()), std::optional<QString>(u"1.2.0"_s));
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
    Superchat evil = chat(u"m1"_s, Platform::youtube, VideoA, author, message);
    evil.amountRaw = QStringLiteral("<i>$5</i>");
    evil.timestampLabel = QStringLiteral("<u>now</u>");
    m_state->tracking()->_onSuperchatFor(VideoA, evil);
    if (!query.isEmpty()) {
        m_state->search()->_setSearchQuery(query);
        QTRY_COMPARE(m_state->search()->query(), query);
    }
    QTRY_VERIFY(row(u"m1"_s));

    // Every Text of the row is plain text and holds exactly what arrived.
    QStringList shown;
    for (QQuickItem *child : allItems(row(u"m1"_s))) {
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
    QCOMPARE(within(item(QStringLiteral("sidebarEntry_") + VideoA), u"entryTitle"_s)
                 ->property("textFormat")
                 .toInt(),
        int(Qt::PlainText));
}

void TestHomeScreenUi::titleToolTipIsPlainText()
{
    // A stored title, as the stream's metadata lookup writes it, long enough to be cut short in the sidebar.
    const QString title = QStringLiteral("<b>Bold</b> <a href=\"http://127.0.0.1:1/\">link</a> &amp; a title "
                                         "far too long for the sidebar's width");
    QCoro::waitFor(m_dbs.back()->upsertStream(VideoA, Platform::youtube, title));
    show();
    add(VideoA);
    QTRY_VERIFY(item(QStringLiteral("sidebarEntry_") + VideoA));
    QQuickItem *titleText = within(item(QStringLiteral("sidebarEntry_") + VideoA), u"entryTitle"_s);
    QCOMPARE(text(titleText), title);
    QTRY_VERIFY(titleText->property("truncated").toBool());

    // Hovering the cut title shows it whole, in a text item that reads no markup.
    auto *toolTip = titleText->findChild<QObject *>(u"titleToolTip"_s);
    QVERIFY(toolTip);
    toolTip->setProperty("delay", 0);
    QTest::mouseMove(m_window.get(), titleText->mapToScene(QPointF(10, titleText->height() / 2)).toPoint());
    QTRY_VERIFY(toolTip->property("visible").toBool());
    auto *toolTipText = toolTip->property("contentItem").value<QQuickItem *>();
    QVERIFY(toolTipText);
    QCOMPARE(toolTipText->objectName(), u"toolTipText"_s);
    QCOMPARE(toolTipText->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(text(toolTipText), title);
}

QTEST_MAIN(TestHomeScreenUi)
#include "tst_homescreen_ui.moc"
