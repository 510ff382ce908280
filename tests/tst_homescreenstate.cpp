#include "HomeScreenState.h"

#include "Config.h"
#include "Db.h"
#include "MarketingActions.h"
#include "MenuActions.h"
#include "MenuPresenter.h"
#include "PlatformSimulator.h"
#include "RumbleChatService.h"
#include "RumbleSim.h"
#include "SampleMessages.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "StreamClients.h"
#include "UpdateSim.h"
#include "YouTubeChatService.h"
#include "YouTubeWatchSim.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestSupport::ids;
using TestSupport::makeChat;

namespace {

const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
const QString VideoC = QStringLiteral("ccccccccccc");
const QString VideoD = QStringLiteral("ddddddddddd");

QString watchAddress(const QString &id)
{
    return QStringLiteral("https://www.youtube.com/watch?v=") + id;
}

QString rumbleAddress(const QString &slug)
{
    return QStringLiteral("https://rumble.com/") + slug + QStringLiteral("-live.html");
}

// Where a menu command runs: it confirms every dialog with the given button.
class ConfirmingPresenter : public MenuPresenter
{
public:
    explicit ConfirmingPresenter(QString button)
        : m_button(std::move(button))
    { }

    bool isMounted() const override { return true; }
    bool hasNoticeArea() const override { return false; }
    bool showNotice(const QString &, std::chrono::seconds) override { return false; }
    QCoro::Task<std::optional<QString>> openDialog(DialogSpec) override
    {
        const QString answer = m_button;
        co_await QCoro::sleepFor(1ms);
        co_return answer;
    }

private:
    QString m_button;
};

} // namespace

class TestHomeScreenState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void addRefusesWhatItCannotTrack_data();
    void addRefusesWhatItCannotTrack();
    void limitOfThreePerPlatform();
    void secondAddWhileLoadingIsRefused();
    void storedMessagesReturnInOrderWithReadState();
    void addedStreamMergesByArrival();
    void duplicateMessagesAreListedAndStoredOnce();
    void removalDeletesStoredMessages();
    void reloadKeepsMessages();
    void streamsOfLastTimeAreOffered();
    void selectionPerPlatform();
    void footerFollowsTabSelectionAndSearch();
    void debouncedSearch();
    void readToggleIsStored();
    void markAllReadTakesTheCurrentTab();
    void scrollIntents();
    void jumpClearsSearchAndScrollsToRow();
    void youtubeTitleComesFromOEmbed();
    void rumbleTitleAndAuthorAreStored();
    void eventsOfUntrackedStreamsAreDropped();
    void clockRunsOnlyWhileTracking();
    void clearHookEmptiesEverything();
    void nothingLandsAfterStopOrClear_data();
    void nothingLandsAfterStopOrClear();
    void stoppedStreamSendsNoMoreRequests_data();
    void stoppedStreamSendsNoMoreRequests();
    void reloadStopsTheOldClient();
    void streamDroppedMidLoadCanBeAddedAgain_data();
    void streamDroppedMidLoadCanBeAddedAgain();
    void updateHookAndBanner();
    void automaticUpdateCheck_data();
    void automaticUpdateCheck();
    void disposalStopsEverything();
    void olderScreenGoingAwayLeavesNewerHooked();

private:
    HomeScreenOptions options();
    std::unique_ptr<HomeScreenState> makeState(HomeScreenOptions opts);
    std::unique_ptr<HomeScreenState> makeState() { return makeState(options()); }
    // Adds the address and waits until the stream is tracked.
    void add(HomeScreenState &state, const QString &address);
    QList<Superchat> stored(const QString &streamId);
    // How the stream is dropped in a test row: "stop" (the stream's own "Stop tracking") or "clear" (the
    // menu's "Clear all").
    void drop(HomeScreenState &state, const QString &how, const QString &streamId);

    std::unique_ptr<PlatformSimulator> m_sim;
    YouTubeWatchSim *m_watch = nullptr;
    RumbleSim *m_rumble = nullptr;
    UpdateSim *m_update = nullptr;
    // An origin where no chat endpoint answers: the clients fail at once and report no message, so each
    // test decides exactly which messages arrive.
    std::unique_ptr<PlatformSimulator> m_silent;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Databases outlive their test: a metadata write may still be on its way when a test ends.
    std::vector<std::unique_ptr<Db>> m_dbs;
    Db *m_db = nullptr;
};

void TestHomeScreenState::initTestCase()
{
    m_sim = std::make_unique<PlatformSimulator>();
    QVERIFY(m_sim->listen());
    m_watch = YouTubeWatchSim::install(*m_sim);
    RumbleSimOptions rumbleOptions;
    rumbleOptions.eventIntervalMs = 20;
    rumbleOptions.rantEvery = 0;
    m_rumble = RumbleSim::install(*m_sim, rumbleOptions);
    m_update = new UpdateSim(m_sim.get());
    m_update->install(*m_sim);

    m_silent = std::make_unique<PlatformSimulator>();
    QVERIFY(m_silent->listen());
    MarketingActions::setLauncher([](const QUrl &) { return true; });
}

void TestHomeScreenState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dbs.push_back(std::make_unique<Db>(m_dir->path() + QStringLiteral("/db")));
    m_db = m_dbs.back().get();
    Settings::setStoreDirectory(m_dir->path() + QStringLiteral("/settings"));
}

void TestHomeScreenState::cleanup()
{
    // Let the stopped clients, pollers and metadata lookups finish, then the database writes they
    // started: the database answers in order, so one awaited read comes back after all of them.
    QTest::qWait(50);
    QCoro::waitFor(m_db->getStream(QStringLiteral("flush")));
}

HomeScreenOptions TestHomeScreenState::options()
{
    HomeScreenOptions opts = TestSupport::fastHomeScreenOptions(m_db, m_silent->origin());
    opts.viewers.youtubeOrigin = m_sim->origin();
    opts.youtubeMeta.youtubeOrigin = m_sim->origin();
    opts.update.origin = m_sim->origin();
    opts.update.timeout = 2000ms;
    opts.update.runningVersion = QStringLiteral("1.0.1");
    opts.searchDebounce = 50ms;
    opts.clockInterval = 20ms;
    return opts;
}

std::unique_ptr<HomeScreenState> TestHomeScreenState::makeState(HomeScreenOptions opts)
{
    auto state = std::make_unique<HomeScreenState>(std::move(opts));
    // The testers go with the state, so none outlives its model.
    new QAbstractItemModelTester(
        state->streams(), QAbstractItemModelTester::FailureReportingMode::QtTest, state.get());
    for (int tab = 0; tab < 3; ++tab)
        new QAbstractItemModelTester(state->tabs()->tabModel(tab),
            QAbstractItemModelTester::FailureReportingMode::QtTest, state.get());
    return state;
}

void TestHomeScreenState::add(HomeScreenState &state, const QString &address)
{
    const int before = state.streamCount();
    state.setUrlText(address);
    QCoro::waitFor(state._addStream());
    QCOMPARE(state.streamCount(), before + 1);
    QCOMPARE(state.urlText(), QString());
}

QList<Superchat> TestHomeScreenState::stored(const QString &streamId)
{
    return QCoro::waitFor(m_db->loadByStream(streamId));
}

void TestHomeScreenState::drop(HomeScreenState &state, const QString &how, const QString &streamId)
{
    if (how == u"stop"_s) {
        state.tracking()->removeStream(streamId);
        return;
    }
    // What the menu's command does once confirmed, without the dialog's wait in between: an add or a
    // lookup under way is still under way when the streams stop.
    MenuActions::onHistoryCleared();
    QCoro::waitFor(m_db->clearEverything());
}

void TestHomeScreenState::addRefusesWhatItCannotTrack_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("tracked");

    QTest::newRow("not an address") << QStringList { u"hello there"_s }
                                    << u"Paste a YouTube or Rumble live URL."_s << 0;
    QTest::newRow("blank") << QStringList { u"   "_s } << u"Paste a YouTube or Rumble live URL."_s << 0;
    QTest::newRow("watch address, then the bare id")
        << QStringList { watchAddress(VideoA), VideoA } << "Already tracking that stream." << 1;
    QTest::newRow("the same Rumble page twice")
        << QStringList { rumbleAddress(u"vdup1"_s), rumbleAddress(u"vdup1"_s) }
        << u"Already tracking that stream."_s << 1;
}

void TestHomeScreenState::addRefusesWhatItCannotTrack()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, notice);
    QFETCH(int, tracked);

    auto state = makeState();
    QSignalSpy notices(state.get(), &HomeScreenState::noticeRequested);
    for (const QString &address : addresses) {
        state->setUrlText(address);
        QCoro::waitFor(state->_addStream());
    }
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0][0].toString(), notice);
    QCOMPARE(notices[0][1].toInt(), 4);
    QCOMPARE(state->streamCount(), tracked);
    // A refused address stays in the field for the user to correct.
    QCOMPARE(state->urlText(), addresses.last());
}

void TestHomeScreenState::limitOfThreePerPlatform()
{
    auto state = makeState();
    QSignalSpy notices(state.get(), &HomeScreenState::noticeRequested);
    for (const QString &id : { VideoA, VideoB, VideoC })
        add(*state, watchAddress(id));
    for (const QString &slug : { u"vone"_s, u"vtwo"_s, u"vthree"_s })
        add(*state, rumbleAddress(slug));
    QCOMPARE(state->streamCount(), 6);
    QVERIFY(notices.isEmpty());

    state->setUrlText(watchAddress(VideoD));
    QCoro::waitFor(state->_addStream());
    state->setUrlText(rumbleAddress(u"vfour"_s));
    QCoro::waitFor(state->_addStream());
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices[0][0].toString(), u"Limit is 3 YouTube streams. Stop one before adding another."_s);
    QCOMPARE(notices[1][0].toString(), u"Limit is 3 Rumble streams. Stop one before adding another."_s);
    QCOMPARE(state->streamCount(), 6);

    // Stopping one makes room again.
    state->tracking()->removeStream(VideoB);
    add(*state, watchAddress(VideoD));
}

void TestHomeScreenState::secondAddWhileLoadingIsRefused()
{
    auto state = makeState();
    QSignalSpy notices(state.get(), &HomeScreenState::noticeRequested);
    state->setUrlText(watchAddress(VideoA));
    state->addStream();
    state->addStream();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0][0].toString(), u"Already tracking that stream."_s);
    QTRY_COMPARE(state->streamCount(), 1);

    // Adds still loading count towards the limit too.
    for (const QString &id : { VideoB, VideoC, VideoD }) {
        state->setUrlText(watchAddress(id));
        state->addStream();
    }
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices[1][0].toString(), u"Limit is 3 YouTube streams. Stop one before adding another."_s);
    QTRY_COMPARE(state->streamCount(), 3);
    QTest::qWait(50);
    QCOMPARE(state->streamCount(), 3);
}

void TestHomeScreenState::storedMessagesReturnInOrderWithReadState()
{
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(-100);
    QCoro::waitFor(m_db->insertSuperchat(makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s, 5, u"USD"_s,
                                             {}, t0.addSecs(10), Status::acknowledged),
        VideoA));
    QCoro::waitFor(m_db->insertSuperchat(makeChat(u"a2"_s, Platform::youtube, VideoA, u"amy"_s, 7, u"USD"_s,
                                             {}, t0.addSecs(30), Status::newMsg),
        VideoA));

    auto state = makeState();
    add(*state, rumbleAddress(u"vother"_s));
    state->tracking()->_onSuperchatFor(
        u"vother"_s, makeChat(u"r1"_s, Platform::rumble, u"vother"_s, u"rob"_s, 2, u"USD"_s, {}, t0));
    state->tracking()->_onSuperchatFor(u"vother"_s,
        makeChat(u"r2"_s, Platform::rumble, u"vother"_s, u"ray"_s, 2, u"USD"_s, {}, t0.addSecs(20)));

    add(*state, watchAddress(VideoA));
    QCOMPARE(
        ids(state->tabs()->_filteredFor(std::nullopt)), (QStringList { u"r1"_s, u"a1"_s, u"r2"_s, u"a2"_s }));
    QCOMPARE(ids(*state->tabs()->allModel()), (QStringList { u"r1"_s, u"a1"_s, u"r2"_s, u"a2"_s }));
    QCOMPARE(ids(*state->tabs()->youtubeModel()), (QStringList { u"a1"_s, u"a2"_s }));
    QCOMPARE(state->tabs()->youtubeModel()->at(0).status, Status::acknowledged);
    QCOMPARE(state->tabs()->youtubeModel()->at(1).status, Status::newMsg);
    const QModelIndex a = state->streams()->index(1);
    QCOMPARE(a.data(StreamListModel::MessageCountRole).toInt(), 2);
    QCOMPARE(a.data(StreamListModel::TitleRole).toString().isEmpty(), false);
}

void TestHomeScreenState::addedStreamMergesByArrival()
{
    // Stored messages of equal times keep the order they were stored in, and come after a listed message
    // of the same time; a search in force applies to them as they join.
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(-100);
    for (const auto &[id, seconds] :
        { std::pair { u"a1"_s, 10 }, { u"a2"_s, 20 }, { u"a3"_s, 20 }, { u"a4"_s, 30 } }) {
        QCoro::waitFor(m_db->insertSuperchat(makeChat(id, Platform::youtube, VideoA, u"ann %1"_s.arg(id), 5,
                                                 u"USD"_s, {}, t0.addSecs(seconds)),
            VideoA));
    }
    auto state = makeState();
    add(*state, rumbleAddress(u"vother"_s));
    state->tracking()->_onSuperchatFor(u"vother"_s,
        makeChat(u"r1"_s, Platform::rumble, u"vother"_s, u"rob"_s, 2, u"USD"_s, {}, t0.addSecs(20)));
    state->tracking()->_onSuperchatFor(u"vother"_s,
        makeChat(u"r2"_s, Platform::rumble, u"vother"_s, u"ann r2"_s, 2, u"USD"_s, {}, t0.addSecs(40)));
    state->search()->_setSearchQuery(QStringLiteral("ann"));
    QTRY_COMPARE(state->search()->query(), QStringLiteral("ann"));

    add(*state, watchAddress(VideoA));
    const QStringList merged { u"a1"_s, u"r1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"r2"_s };
    QCOMPARE(ids(state->tabs()->superchats()), merged);
    QCOMPARE(ids(*state->tabs()->allModel()), (QStringList { u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"r2"_s }));
    QCOMPARE(ids(*state->tabs()->rumbleModel()), QStringList { u"r2"_s });
    QCOMPARE(state->tabs()->allModel()->unreadCount(), 5);

    // Every message is found by its id at its new place.
    state->tabs()->_toggleRead(u"a3"_s);
    QCOMPARE(state->tabs()->superchats().status(3), Status::acknowledged);
    QCOMPARE(state->tabs()->allModel()->unreadCount(), 4);
    state->search()->_clearSearch();
    QTRY_COMPARE(ids(*state->tabs()->allModel()), merged);
}

void TestHomeScreenState::duplicateMessagesAreListedAndStoredOnce()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    const Superchat chat = makeChat(u"dup"_s, Platform::youtube, VideoA, u"ann"_s);
    state->tracking()->_onSuperchatFor(VideoA, chat);
    state->tracking()->_onSuperchatFor(VideoA, chat);
    QCOMPARE(state->tabs()->messageCount(), 1);
    QCOMPARE(state->tabs()->allModel()->count(), 1);
    QTRY_COMPARE(stored(VideoA).size(), 1);

    QTest::ignoreMessage(
        QtDebugMsg, QStringLiteral("[home] dropping superchat with empty id from %1").arg(VideoA).toUtf8());
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u""_s, Platform::youtube, VideoA, u"nobody"_s));
    QCOMPARE(state->tabs()->messageCount(), 1);
}

void TestHomeScreenState::removalDeletesStoredMessages()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    add(*state, watchAddress(VideoB));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tracking()->_onSuperchatFor(VideoB, makeChat(u"b1"_s, Platform::youtube, VideoB, u"bob"_s));
    QTRY_COMPARE(stored(VideoA).size(), 1);

    state->tracking()->removeStream(VideoA);
    QCOMPARE(state->streamCount(), 1);
    QCOMPARE(ids(*state->tabs()->allModel()), QStringList { u"b1"_s });
    QTRY_VERIFY(stored(VideoA).isEmpty());
    QCOMPARE(stored(VideoB).size(), 1);

    add(*state, watchAddress(VideoA));
    QCOMPARE(ids(*state->tabs()->allModel()), QStringList { u"b1"_s });
    // The id is free again: the same message arriving anew is taken.
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    QCOMPARE(ids(*state->tabs()->allModel()), (QStringList { u"b1"_s, u"a1"_s }));
}

void TestHomeScreenState::reloadKeepsMessages()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    const YouTubeChatService *before = state->tracking()->_findActive(VideoA)->youtubeService;
    QVERIFY(before);
    state->tracking()->_onStatus(VideoA, ChatStatus { .connection = ChatConnection::connected });

    // The row says "connecting" at once, before the new client has heard anything.
    state->tracking()->reloadStream(VideoA);
    const ActiveStream *stream = state->tracking()->_findActive(VideoA);
    QCOMPARE(stream->status.connection, ChatConnection::connecting);
    QCOMPARE(state->streams()->index(0).data(StreamListModel::ConnectionRole).toString(), u"connecting"_s);
    QVERIFY(stream->youtubeService);
    QVERIFY(stream->youtubeService != before);
    QCOMPARE(ids(*state->tabs()->allModel()), QStringList { u"a1"_s });
}

void TestHomeScreenState::selectionPerPlatform()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    add(*state, watchAddress(VideoB));
    add(*state, rumbleAddress(u"vrum"_s));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tracking()->_onSuperchatFor(VideoB, makeChat(u"b1"_s, Platform::youtube, VideoB, u"bob"_s));
    state->tracking()->_onSuperchatFor(u"vrum"_s, makeChat(u"r1"_s, Platform::rumble, u"vrum"_s, u"rob"_s));

    QCOMPARE(ids(*state->tabs()->youtubeModel()), QStringList { u"b1"_s });
    QCOMPARE(ids(*state->tabs()->allModel()), (QStringList { u"a1"_s, u"b1"_s, u"r1"_s }));
    QCOMPARE(ids(state->tabs()->_filteredFor(Platform::youtube)), QStringList { u"b1"_s });
    QVERIFY(!state->streams()->index(0).data(StreamListModel::SelectedRole).toBool());
    QVERIFY(state->streams()->index(1).data(StreamListModel::SelectedRole).toBool());

    QSignalSpy tabChanges(state->tabs(), &TabsState::currentTabChanged);
    state->tabs()->_toggleSelection(QStringLiteral("youtube"), VideoA);
    QCOMPARE(state->tabs()->currentTab(), int(TabsState::YouTubeTab));
    QCOMPARE(tabChanges.size(), 1);
    QCOMPARE(ids(*state->tabs()->youtubeModel()), QStringList { u"a1"_s });
    QVERIFY(state->streams()->index(0).data(StreamListModel::SelectedRole).toBool());
    // A second tap does not deselect.
    state->tabs()->_toggleSelection(Platform::youtube, VideoA);
    QCOMPARE(ids(*state->tabs()->youtubeModel()), QStringList { u"a1"_s });
    // Messages of the other stream keep arriving in All only.
    state->tracking()->_onSuperchatFor(VideoB, makeChat(u"b2"_s, Platform::youtube, VideoB, u"bob"_s));
    QCOMPARE(ids(*state->tabs()->youtubeModel()), QStringList { u"a1"_s });
    QCOMPARE(state->tabs()->allModel()->count(), 4);

    state->tracking()->removeStream(VideoA);
    QCOMPARE(state->tabs()->selectedStream(Platform::youtube), std::nullopt);
    QCOMPARE(ids(*state->tabs()->youtubeModel()), (QStringList { u"b1"_s, u"b2"_s }));
    QCOMPARE(ids(*state->tabs()->rumbleModel()), QStringList { u"r1"_s });
}

void TestHomeScreenState::footerFollowsTabSelectionAndSearch()
{
    // The pollers read these counts too.
    m_watch->setVideo(VideoA, { .viewers = 1000 });
    m_watch->setVideo(VideoB, { .viewers = 200 });
    auto state = makeState();
    QCOMPARE(state->footer()->primaryLine(), QStringLiteral("Chats: 0  ·  $0.00  ·  Viewers: 0"));
    add(*state, watchAddress(VideoA));
    add(*state, watchAddress(VideoB));
    add(*state, rumbleAddress(u"vrum"_s));
    state->tracking()->_onViewerCount(VideoA, 1000);
    state->tracking()->_onViewerCount(VideoB, 200);
    state->tracking()->_onViewerCount(u"vrum"_s, 30);
    state->tracking()->_onSuperchatFor(
        VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s, 5.0, u"USD"_s));
    state->tracking()->_onSuperchatFor(
        VideoB, makeChat(u"b1"_s, Platform::youtube, VideoB, u"BOBBY"_s, 2.5, u"USD"_s));
    state->tracking()->_onSuperchatFor(u"vrum"_s,
        makeChat(
            u"r1"_s, Platform::rumble, u"vrum"_s, u"rob"_s, 10.0, u"EUR"_s, QStringLiteral("thanks bob!")));
    state->tracking()->_onSuperchatFor(
        u"vrum"_s, makeChat(u"r2"_s, Platform::rumble, u"vrum"_s, u"ray"_s, 5.0, u"CAD"_s));

    QCOMPARE(state->footer()->primaryLine(), QStringLiteral("Chats: 4  ·  $7.50  ·  Viewers: 1.2K"));
    QCOMPARE(state->footer()->otherLine(), QStringLiteral("CA$5.00  ·  €10.00"));

    QSignalSpy footer(state->footer(), &FooterState::changed);
    state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QVERIFY(!footer.isEmpty());
    // The newest YouTube stream is selected: only its message and its viewers count.
    QCOMPARE(state->footer()->primaryLine(), QStringLiteral("Chats: 1  ·  $2.50  ·  Viewers: 200"));
    QCOMPARE(state->footer()->otherLine(), QString());

    state->tabs()->setCurrentTab(TabsState::AllTab);
    state->search()->_setSearchQuery(QStringLiteral("  bob "));
    QTRY_COMPARE(state->search()->query(), QStringLiteral("bob"));
    QCOMPARE(state->footer()->matchCountText(), QStringLiteral("2 matches"));
    // The search narrows the messages, never the viewers.
    QCOMPARE(state->footer()->primaryLine(), QStringLiteral("Chats: 2  ·  $2.50  ·  Viewers: 1.2K"));
    QCOMPARE(state->footer()->otherTotals(), (QVariantMap { { u"EUR"_s, 10.0 } }));

    // The incremental figures agree with a fresh sum over what the tab lists, on every tab.
    for (int tab = 0; tab < 3; ++tab) {
        state->tabs()->setCurrentTab(tab);
        const auto platform
            = tab == 0 ? std::nullopt : std::optional(tab == 1 ? Platform::youtube : Platform::rumble);
        const QList<Superchat> listed = state->tabs()->_filteredFor(platform);
        const FooterTotals fresh = FooterTotals::of(listed);
        QCOMPARE(state->footer()->chatCount(), int(fresh.chatCount()));
        QCOMPARE(state->footer()->usdTotal(), fresh.usdTotal());
    }
}

void TestHomeScreenState::debouncedSearch()
{
    auto opts = options();
    opts.searchDebounce = 150ms;
    auto state = makeState(std::move(opts));
    add(*state, watchAddress(VideoA));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"BOBBY"_s));
    state->tracking()->_onSuperchatFor(
        VideoA, makeChat(u"a2"_s, Platform::youtube, VideoA, u"ann"_s, 9.99, u"USD"_s, u"9.99 thanks"_s));

    QSignalSpy queries(state->search(), &SearchState::queryChanged);
    state->search()->_setSearchQuery(QStringLiteral("b"));
    state->search()->_setSearchQuery(QStringLiteral("bo"));
    state->search()->_setSearchQuery(QStringLiteral("bob"));
    QCOMPARE(state->search()->text(), QStringLiteral("bob"));
    QCOMPARE(state->search()->query(), QString());
    QVERIFY(queries.wait(5000));
    QCOMPARE(queries.size(), 1);
    QCOMPARE(state->search()->query(), QStringLiteral("bob"));
    QCOMPARE(ids(*state->tabs()->allModel()), QStringList { u"a1"_s });

    // The amount is never searched.
    state->search()->_setSearchQuery(QStringLiteral("9.99"));
    QTRY_COMPARE(state->search()->query(), QStringLiteral("9.99"));
    QCOMPARE(ids(*state->tabs()->allModel()), QStringList { u"a2"_s });

    // Typing and clearing the field within the delay leaves no query in force.
    state->search()->_clearSearch();
    queries.clear();
    state->search()->_setSearchQuery(QStringLiteral("zzz"));
    state->search()->_setSearchQuery(QString());
    QVERIFY(!queries.wait(400));
    QCOMPARE(state->search()->query(), QString());
    QCOMPARE(state->tabs()->allModel()->count(), 2);

    // Clearing applies at once and cancels a pending query.
    state->search()->_setSearchQuery(QStringLiteral("ann"));
    state->search()->_clearSearch();
    QCOMPARE(state->search()->text(), QString());
    QTest::qWait(300);
    QCOMPARE(state->search()->query(), QString());
}

void TestHomeScreenState::streamsOfLastTimeAreOffered()
{
    const QString rumble = rumbleAddress(u"vresume"_s);
    {
        auto first = makeState();
        add(*first, watchAddress(VideoA));
        add(*first, watchAddress(VideoB));
        add(*first, rumble);
        first->tracking()->removeStream(VideoB);
        QTRY_COMPARE(
            QCoro::waitFor(Settings::getTrackedStreams()), (QStringList { watchAddress(VideoA), rumble }));
        // Closing (or a crash) leaves the kept set as it is.
    }
    QCOMPARE(QCoro::waitFor(Settings::getTrackedStreams()), (QStringList { watchAddress(VideoA), rumble }));

    {
        auto second = makeState();
        QTRY_COMPARE(second->resumeCount(), 2);
        QCOMPARE(second->resumeText(), u"Resume 2 streams from last time"_s);
        second->setUrlText(u"typed"_s);
        second->tracking()->resumeStreams();
        QCOMPARE(second->resumeCount(), 0);
        QTRY_COMPARE(second->streamCount(), 2);
        QVERIFY(second->tracking()->_findActive(VideoA));
        QCOMPARE(second->tracking()->activeStreams().at(1).ref.url, rumble);
        QCOMPARE(second->urlText(), u"typed"_s);
    }

    {
        // Dismissed, the offer is gone for good.
        auto third = makeState();
        QTRY_COMPARE(third->resumeCount(), 2);
        third->tracking()->dismissResume();
        QCOMPARE(third->resumeCount(), 0);
        QTRY_COMPARE(QCoro::waitFor(Settings::getTrackedStreams()), QStringList {});
    }

    // A screen that does not remember streams neither offers nor keeps them.
    QCoro::waitFor(Settings::setTrackedStreams({ watchAddress(VideoC) }));
    HomeScreenOptions forgetful = options();
    forgetful.rememberStreams = false;
    auto fourth = makeState(forgetful);
    add(*fourth, watchAddress(VideoD));
    QTest::qWait(50);
    QCOMPARE(fourth->resumeCount(), 0);
    QCOMPARE(QCoro::waitFor(Settings::getTrackedStreams()), QStringList { watchAddress(VideoC) });

    // Singular wording.
    auto fifth = makeState();
    QTRY_COMPARE(fifth->resumeCount(), 1);
    QCOMPARE(fifth->resumeText(), u"Resume 1 stream from last time"_s);
}

void TestHomeScreenState::markAllReadTakesTheCurrentTab()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    add(*state, rumbleAddress(u"vmark"_s));
    const QString rumbleId = state->tracking()->activeStreams().at(1).ref.id;
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a2"_s, Platform::youtube, VideoA, u"bob"_s));
    state->tracking()->_onSuperchatFor(rumbleId, makeChat(u"r1"_s, Platform::rumble, rumbleId, u"cy"_s));
    state->tabs()->_toggleRead(u"a2"_s);
    QTRY_COMPARE(stored(VideoA).size(), 2);
    QCOMPARE(state->tabs()->allModel()->unreadCount(), 2);

    state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QSignalSpy changed(state->tabs()->allModel(), &QAbstractItemModel::dataChanged);
    state->tabs()->markAllRead();
    QCOMPARE(state->tabs()->youtubeModel()->unreadCount(), 0);
    QCOMPARE(state->tabs()->allModel()->unreadCount(), 1);
    QCOMPARE(state->tabs()->rumbleModel()->unreadCount(), 1);
    QVERIFY(changed.size() >= 1);
    QTRY_COMPARE(stored(VideoA).at(0).status, Status::acknowledged);
    QCOMPARE(stored(VideoA).at(1).status, Status::acknowledged);
    QCOMPARE(stored(rumbleId).at(0).status, Status::newMsg);

    // Nothing unread: nothing to do.
    state->tabs()->markAllRead();
    QCOMPARE(state->tabs()->youtubeModel()->unreadCount(), 0);
}

void TestHomeScreenState::readToggleIsStored()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    QTRY_COMPARE(stored(VideoA).size(), 1);

    QSignalSpy changed(state->tabs()->youtubeModel(), &QAbstractItemModel::dataChanged);
    state->tabs()->_toggleRead(QStringLiteral("a1"));
    QCOMPARE(state->tabs()->superchats().status(0), Status::acknowledged);
    QCOMPARE(state->tabs()->youtubeModel()->index(0).data(SuperchatListModel::ReadRole).toBool(), true);
    QCOMPARE(changed.size(), 1);
    QTRY_COMPARE(stored(VideoA).at(0).status, Status::acknowledged);

    state->tabs()->_toggleRead(state->tabs()->superchats().superchat(0));
    QCOMPARE(state->tabs()->superchats().status(0), Status::newMsg);
    QTRY_COMPARE(stored(VideoA).at(0).status, Status::newMsg);
}

void TestHomeScreenState::scrollIntents()
{
    auto state = makeState();
    QSignalSpy scrolls(state->tabs(), &TabsState::scrollRequested);
    add(*state, watchAddress(VideoA));
    // The All tab is empty: nothing to scroll.
    QTest::qWait(20);
    QVERIFY(scrolls.isEmpty());

    for (const QString &id : { u"a1"_s, u"a2"_s, u"a3"_s })
        state->tracking()->_onSuperchatFor(VideoA, makeChat(id, Platform::youtube, VideoA, u"ann"_s));
    state->tabs()->_toggleRead(QStringLiteral("a1"));

    state->tabs()->setCurrentTab(TabsState::YouTubeTab);
    QVERIFY(scrolls.wait(5000));
    QCOMPARE(scrolls.size(), 1);
    QCOMPARE(scrolls[0], (QVariantList { 1, 1, 0.0, 250, QStringLiteral("linear") }));

    // Everything read: the newest message at 85 % of the height.
    state->tabs()->_toggleRead(QStringLiteral("a2"));
    state->tabs()->_toggleRead(QStringLiteral("a3"));
    state->tabs()->setCurrentTab(TabsState::AllTab);
    QVERIFY(scrolls.wait(5000));
    QCOMPARE(scrolls[1], (QVariantList { 0, 2, 0.85, 250, QStringLiteral("linear") }));

    // A tab change and a new selection together scroll once.
    add(*state, watchAddress(VideoB));
    scrolls.clear();
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a4"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tabs()->_toggleSelection(Platform::youtube, VideoA);
    QVERIFY(scrolls.wait(5000));
    QTest::qWait(50);
    QCOMPARE(scrolls.size(), 1);
    QCOMPARE(scrolls[0], (QVariantList { 1, 3, 0.0, 250, QStringLiteral("linear") }));
}

void TestHomeScreenState::jumpClearsSearchAndScrollsToRow()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    add(*state, watchAddress(VideoB));
    for (const QString &id : { u"a1"_s, u"a2"_s, u"a3"_s })
        state->tracking()->_onSuperchatFor(
            VideoA, makeChat(id, Platform::youtube, VideoA, QStringLiteral("ann ") + id));
    state->tracking()->_onSuperchatFor(VideoB, makeChat(u"b1"_s, Platform::youtube, VideoB, u"bob"_s));
    state->search()->_setSearchQuery(QStringLiteral("a2"));
    QTRY_COMPARE(state->tabs()->allModel()->count(), 1);

    QSignalSpy scrolls(state->tabs(), &TabsState::scrollRequested);
    state->tabs()->_jumpToSuperchat(QStringLiteral("a2"));
    QCOMPARE(state->search()->query(), QString());
    QCOMPARE(state->search()->text(), QString());
    QCOMPARE(state->tabs()->selectedStream(Platform::youtube), VideoA);
    QCOMPARE(state->tabs()->currentTab(), int(TabsState::YouTubeTab));
    QVERIFY(scrolls.wait(5000));
    QTest::qWait(50);
    QCOMPARE(scrolls.size(), 1);
    QCOMPARE(scrolls[0], (QVariantList { 1, 1, 0.0, 300, QStringLiteral("easeOut") }));
}

void TestHomeScreenState::youtubeTitleComesFromOEmbed()
{
    m_watch->setVideo(VideoA, { .viewers = 4321, .title = u"Sunday stream"_s, .authorName = u"Chan"_s });
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    const QModelIndex row = state->streams()->index(0);
    QCOMPARE(row.data(StreamListModel::TitleRole).toString(), QStringLiteral("YouTube · ") + VideoA);
    QTRY_COMPARE(row.data(StreamListModel::TitleRole).toString(), QStringLiteral("Sunday stream"));
    QCOMPARE(QCoro::waitFor(m_db->getStream(VideoA))->title, QStringLiteral("Sunday stream"));
    // The viewer poller reads the watch page.
    QTRY_COMPARE(row.data(StreamListModel::ViewersRole).toInt(), 4321);

    // Stored titles come back with the stream.
    state->tracking()->removeStream(VideoA);
    QCoro::waitFor(m_db->upsertStream(VideoB, Platform::youtube, QStringLiteral("Stored title")));
    // A failed lookup leaves it as it was.
    m_watch->setOEmbedFault(YouTubeWatchSim::OEmbedFault::notFound, 1);
    add(*state, watchAddress(VideoB));
    QCOMPARE(state->streams()->index(0).data(StreamListModel::TitleRole).toString(), u"Stored title"_s);
    QTest::qWait(100);
    QCOMPARE(state->streams()->index(0).data(StreamListModel::TitleRole).toString(), u"Stored title"_s);
}

void TestHomeScreenState::rumbleTitleAndAuthorAreStored()
{
    auto opts = options();
    opts.rumble.config.rumbleOrigin = m_sim->origin();
    opts.rumble.config.rumbleChatOrigin = m_sim->origin();
    opts.rumble.config.rumbleWatchingNowOrigin = m_sim->origin();
    auto state = makeState(std::move(opts));
    add(*state, rumbleAddress(u"vmeta1"_s));
    const QModelIndex row = state->streams()->index(0);
    QTRY_COMPARE(
        row.data(StreamListModel::TitleRole).toString(), QStringLiteral("Simulated live: vmeta1 & friends"));
    QCOMPARE(QCoro::waitFor(m_db->getStream(u"vmeta1"_s))->title,
        QStringLiteral("Simulated live: vmeta1 & friends"));
    QTRY_VERIFY(row.data(StreamListModel::HasViewersRole).toBool());
    QTRY_COMPARE(row.data(StreamListModel::ConnectionRole).toString(), QStringLiteral("connected"));
}

void TestHomeScreenState::eventsOfUntrackedStreamsAreDropped()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    state->tracking()->removeStream(VideoA);
    QTest::ignoreMessage(QtDebugMsg,
        QStringLiteral("[home] superchat arrived for inactive stream %1, ignoring").arg(VideoA).toUtf8());
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"late"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tracking()->_onStatus(VideoA, { .connection = ChatConnection::connected });
    state->tracking()->_onViewerCount(VideoA, 5);
    QCoro::waitFor(state->tracking()->clients()->_onRumbleStreamMeta(
        VideoA, QStringLiteral("someone"), QStringLiteral("title")));
    QCOMPARE(state->tabs()->messageCount(), 0);
    QCOMPARE(state->streamCount(), 0);
    QTest::qWait(50);
    QVERIFY(stored(VideoA).isEmpty());
}

void TestHomeScreenState::clockRunsOnlyWhileTracking()
{
    auto state = makeState();
    QVERIFY(!state->clock()->isRunning());
    QSignalSpy ticks(state->clock(), &StatusClock::nowChanged);
    add(*state, watchAddress(VideoA));
    QVERIFY(state->clock()->isRunning());
    QVERIFY(ticks.wait(5000));

    // Only the labels depend on the clock: a tick changes exactly those roles. Other changes (the stream's
    // status, its viewers) may arrive meanwhile from the simulator, so look for the tick's among them.
    QSignalSpy changed(state->streams(), &QAbstractItemModel::dataChanged);
    const QList<int> labelRoles { StreamListModel::StatusLabelRole, StreamListModel::StatusLineRole };
    const auto tickChanged = [&changed, &labelRoles] {
        return std::any_of(changed.cbegin(), changed.cend(), [&labelRoles](const QList<QVariant> &arguments) {
            return arguments.at(2).value<QList<int>>() == labelRoles;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(tickChanged(), 5000);

    state->tracking()->removeStream(VideoA);
    QVERIFY(!state->clock()->isRunning());
}

void TestHomeScreenState::clearHookEmptiesEverything()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    add(*state, rumbleAddress(u"vclear"_s));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    QVERIFY(MenuActions::onHistoryCleared);

    // An add still loading when the history is cleared does not bring the old rows back.
    state->setUrlText(watchAddress(VideoB));
    state->addStream();
    MenuActions::onHistoryCleared();
    QCOMPARE(state->streamCount(), 0);
    QCOMPARE(state->tabs()->messageCount(), 0);
    QCOMPARE(state->tabs()->allModel()->count(), 0);
    QCOMPARE(state->streams()->count(), 0);
    QCOMPARE(state->tabs()->selectedStream(Platform::youtube), std::nullopt);
    QVERIFY(!state->clock()->isRunning());
    QTest::qWait(100);
    QCOMPARE(state->streamCount(), 0);

    // Tracking starts afresh.
    add(*state, watchAddress(VideoA));
}

void TestHomeScreenState::nothingLandsAfterStopOrClear_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop tracking") << u"stop"_s;
    QTest::newRow("clear all") << u"clear"_s;
}

void TestHomeScreenState::nothingLandsAfterStopOrClear()
{
    QFETCH(QString, how);
    // The title lookup answers only once the stream is gone (its time limit ends it, which writes a row
    // just as an answer would).
    m_watch->setOEmbedFault(YouTubeWatchSim::OEmbedFault::hang);
    auto opts = options();
    opts.youtubeMeta.timeout = 300ms;
    auto state = makeState(std::move(opts));
    add(*state, watchAddress(VideoA));
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    QTRY_COMPARE(stored(VideoA).size(), 1);

    drop(*state, how, VideoA);
    QTest::qWait(600);
    m_watch->setOEmbedFault(YouTubeWatchSim::OEmbedFault::none);
    QCOMPARE(state->streamCount(), 0);
    QVERIFY(QCoro::waitFor(m_db->loadAll()).isEmpty());
    QCOMPARE(QCoro::waitFor(m_db->getStream(VideoA)), std::nullopt);

    // Added again, the stream is tracked afresh and its lookup writes its row.
    add(*state, watchAddress(VideoA));
    QTRY_VERIFY(QCoro::waitFor(m_db->getStream(VideoA)).has_value());
}

void TestHomeScreenState::stoppedStreamSendsNoMoreRequests_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("how");
    // The YouTube stream's viewer poller and the Rumble stream's client (page, events, viewer counts)
    // read from the simulator every 100 ms.
    QTest::newRow("youtube, stop tracking") << watchAddress(VideoA) << u"stop"_s;
    QTest::newRow("youtube, clear all") << watchAddress(VideoA) << u"clear"_s;
    QTest::newRow("rumble, stop tracking") << rumbleAddress(u"vquiet"_s) << u"stop"_s;
    QTest::newRow("rumble, clear all") << rumbleAddress(u"vquiet"_s) << u"clear"_s;
}

void TestHomeScreenState::stoppedStreamSendsNoMoreRequests()
{
    QFETCH(QString, address);
    QFETCH(QString, how);
    auto opts = options();
    opts.rumble.config.rumbleOrigin = m_sim->origin();
    opts.rumble.config.rumbleChatOrigin = m_sim->origin();
    opts.rumble.config.rumbleWatchingNowOrigin = m_sim->origin();
    auto state = makeState(std::move(opts));
    // Earlier tests' lookups and streams are over by now.
    QTest::qWait(100);
    m_sim->server().clearRequests();
    add(*state, address);
    const QString streamId = state->tracking()->activeStreams().at(0).ref.id;
    QTRY_VERIFY(m_sim->server().requests().size() >= 4);

    drop(*state, how, streamId);
    // A read under way may still reach the simulator; afterwards nothing does for many intervals.
    QTest::qWait(100);
    const qsizetype after = m_sim->server().requests().size();
    QTest::qWait(500);
    QCOMPARE(m_sim->server().requests().size(), after);
}

void TestHomeScreenState::reloadStopsTheOldClient()
{
    auto opts = options();
    opts.rumble.config.rumbleOrigin = m_sim->origin();
    opts.rumble.config.rumbleChatOrigin = m_sim->origin();
    opts.rumble.config.rumbleWatchingNowOrigin = m_sim->origin();
    auto state = makeState(std::move(opts));
    add(*state, rumbleAddress(u"vreload"_s));
    QPointer<RumbleChatService> old = state->tracking()->_findActive(u"vreload"_s)->rumbleService;
    QVERIFY(old);
    QTRY_COMPARE(state->streams()->index(0).data(StreamListModel::ConnectionRole).toString(), u"connected"_s);

    m_sim->server().clearRequests();
    QElapsedTimer window;
    window.start();
    state->tracking()->reloadStream(u"vreload"_s);
    QTRY_VERIFY(!old);
    QVERIFY(state->tracking()->_findActive(u"vreload"_s)->rumbleService);
    QTRY_COMPARE(state->streams()->index(0).data(StreamListModel::ConnectionRole).toString(), u"connected"_s);

    // From the reload on, one viewer-count poller runs, the new client's: a poll when it has read the page,
    // then one every 100 ms (a read the old client had under way may still arrive). Each poll is two
    // requests: the simulator's watching-now service sends the client on once (the hop).
    QTest::qWait(int(qMax<qint64>(0, 1000 - window.elapsed())));
    const qint64 elapsed = window.elapsed();
    qsizetype polls = 0;
    qsizetype hops = 0;
    for (const HttpRequest &request : m_sim->server().requests()) {
        if (request.path() == u"/service.php"_s)
            ++(request.query().hasQueryItem(u"hop"_s) ? hops : polls);
    }
    QVERIFY2(
        polls >= 1 && polls <= elapsed / 100 + 2, qPrintable(u"%1 polls in %2 ms"_s.arg(polls).arg(elapsed)));
    QVERIFY2(qAbs(hops - polls) <= 1, qPrintable(u"%1 polls, %2 hops"_s.arg(polls).arg(hops)));
}

void TestHomeScreenState::streamDroppedMidLoadCanBeAddedAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop tracking") << u"stop"_s;
    QTest::newRow("clear all") << u"clear"_s;
}

void TestHomeScreenState::streamDroppedMidLoadCanBeAddedAgain()
{
    QFETCH(QString, how);
    auto state = makeState();
    QSignalSpy notices(state.get(), &HomeScreenState::noticeRequested);
    state->setUrlText(watchAddress(VideoA));
    state->addStream();
    drop(*state, how, VideoA);

    add(*state, watchAddress(VideoA));
    QCOMPARE(notices.size(), 0);
    // The dropped add ends without tracking the stream a second time.
    QTest::qWait(100);
    QCOMPARE(state->streamCount(), 1);
}

void TestHomeScreenState::updateHookAndBanner()
{
    auto state = makeState();
    QVERIFY(!state->updateBanner()->available());
    QSignalSpy changed(state->updateBanner(), &UpdateBannerState::availableUpdateChanged);
    MenuActions::onUpdateFound(
        UpdateInfo { .version = u"1.2.0"_s, .downloadUrl = u"https://example.com/get"_s });
    QCOMPARE(changed.size(), 1);
    QVERIFY(state->updateBanner()->available());
    QCOMPARE(state->updateBanner()->version(), QStringLiteral("1.2.0"));
    QVERIFY(state->updateBanner()->hasDownload());

    QList<QUrl> opened;
    MarketingActions::setLauncher([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    state->updateBanner()->_downloadUpdate();
    QCOMPARE(opened, QList<QUrl> { QUrl(u"https://example.com/get"_s) });
    QVERIFY(state->updateBanner()->available());
    MarketingActions::setLauncher([](const QUrl &) { return true; });

    QCoro::waitFor(state->updateBanner()->_dismissUpdate());
    QVERIFY(!state->updateBanner()->available());
    QCOMPARE(QCoro::waitFor(Settings::getDismissedUpdateVersion()), QStringLiteral("1.2.0"));
}

void TestHomeScreenState::automaticUpdateCheck_data()
{
    QTest::addColumn<QString>("manifestVersion");
    QTest::addColumn<QString>("dismissed");
    QTest::addColumn<int>("hoursSinceLastCheck"); // -1: never checked
    QTest::addColumn<bool>("banner");
    QTest::addColumn<bool>("checked");

    QTest::newRow("first start, newer") << "1.2.0"
                                        << "" << -1 << true << true;
    QTest::newRow("same version") << "1.0.1"
                                  << "" << -1 << false << true;
    QTest::newRow("newer, but dismissed") << "1.2.0"
                                          << "1.2.0" << -1 << false << true;
    QTest::newRow("dismissed an older one") << "1.3.0"
                                            << "1.2.0" << 30 << true << true;
    QTest::newRow("checked an hour ago") << "1.2.0"
                                         << "" << 1 << false << false;
}

void TestHomeScreenState::automaticUpdateCheck()
{
    QFETCH(QString, manifestVersion);
    QFETCH(QString, dismissed);
    QFETCH(int, hoursSinceLastCheck);
    QFETCH(bool, banner);
    QFETCH(bool, checked);

    m_update->setVersion(manifestVersion);
    const QDateTime now = QDateTime::currentDateTime();
    if (!dismissed.isEmpty())
        QCoro::waitFor(Settings::setDismissedUpdateVersion(dismissed));
    const QDateTime lastCheck = now.addSecs(-3600 * hoursSinceLastCheck);
    if (hoursSinceLastCheck >= 0)
        QCoro::waitFor(Settings::setLastUpdateCheck(lastCheck));

    auto opts = options();
    opts.clock = [now] { return now; };
    auto state = makeState(std::move(opts));
    QCoro::waitFor(state->updateBanner()->_maybeAutoCheckForUpdate());
    QCOMPARE(state->updateBanner()->available(), banner);
    if (banner)
        QCOMPARE(state->updateBanner()->version(), manifestVersion);
    const auto stored = QCoro::waitFor(Settings::getLastUpdateCheck());
    QVERIFY(stored);
    QCOMPARE(stored->toMSecsSinceEpoch(), (checked ? now : lastCheck).toMSecsSinceEpoch());
}

void TestHomeScreenState::disposalStopsEverything()
{
    auto state = makeState();
    add(*state, watchAddress(VideoA));
    QPointer<YouTubeChatService> client = state->tracking()->_findActive(VideoA)->youtubeService;
    QVERIFY(client);
    state->dispose();
    QVERIFY(!MenuActions::onHistoryCleared);
    QVERIFY(!MenuActions::onUpdateFound);
    QVERIFY(!state->clock()->isRunning());
    QTRY_VERIFY(!client);
    // Nothing of a disposed screen changes any more.
    state->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    state->tracking()->_onStatus(VideoA, { .connection = ChatConnection::connected });
    QCOMPARE(state->tabs()->messageCount(), 0);
    state->setUrlText(watchAddress(VideoB));
    QCoro::waitFor(state->_addStream());
    QCOMPARE(state->streamCount(), 1);
}

void TestHomeScreenState::olderScreenGoingAwayLeavesNewerHooked()
{
    auto older = makeState();
    auto newer = makeState();
    add(*newer, watchAddress(VideoA));
    newer->tracking()->_onSuperchatFor(VideoA, makeChat(u"a1"_s, Platform::youtube, VideoA, u"ann"_s));
    QPointer<YouTubeChatService> client = newer->tracking()->_findActive(VideoA)->youtubeService;
    QVERIFY(client);

    // The older screen goes away first. The slots hold the newer screen's hooks, which stay.
    older.reset();
    QVERIFY(MenuActions::onHistoryCleared);
    QVERIFY(MenuActions::onUpdateFound);

    // "Clear all" still reaches the newer screen: its client stops before the database is emptied.
    MenuActions::options.db = m_db;
    ConfirmingPresenter presenter(MenuActions::clearAllButton);
    QCoro::waitFor(MenuActions::showClearHistoryDialog(&presenter));
    MenuActions::options = {};
    QCOMPARE(newer->streamCount(), 0);
    QCOMPARE(newer->tabs()->messageCount(), 0);
    QVERIFY(!newer->clock()->isRunning());
    QTRY_VERIFY(!client);
    QVERIFY(stored(VideoA).isEmpty());
    MenuActions::onUpdateFound(UpdateInfo { .version = u"1.2.0"_s });
    QVERIFY(newer->updateBanner()->available());

    // The newer one empties the slots when it goes.
    newer.reset();
    QVERIFY(!MenuActions::onHistoryCleared);
    QVERIFY(!MenuActions::onUpdateFound);
}

QTEST_GUILESS_MAIN(TestHomeScreenState)
#include "tst_homescreenstate.moc"
