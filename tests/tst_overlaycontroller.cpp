#include "OverlayCenter.h"
#include "OverlayController.h"

#include "Db.h"
#include "EventStreamClient.h"
#include "HomeScreenState.h"
#include "NoticeState.h"
#include "PlatformSimulator.h"
#include "PreferencesState.h"
#include "SampleMessages.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "TaskWait.h"
#include "YouTubeWatchSim.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using TestSupport::EventStreamClient;
using TestSupport::makeChat;

namespace {

const QString token = QStringLiteral("c0ffee00112233445566778899aabbcc");
const QString VideoA = QStringLiteral("aaaaaaaaaaa");

// A port nothing listens on right now.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestOverlayController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsThePreferences();
    void aPortInUseLeavesTheOverlayOffWithANotice();
    void onlyNewMessagesOfTheWatchedScreenArePublished();
    void theWindowsOverlayFollowsThePreferences();

private:
    std::unique_ptr<PlatformSimulator> m_sim;
};

void TestOverlayController::initTestCase()
{
    m_sim = std::make_unique<PlatformSimulator>();
    QVERIFY(m_sim->listen());
    YouTubeWatchSim::install(*m_sim);
}

void TestOverlayController::followsThePreferences()
{
    OverlayController controller;
    QSignalSpy notices(&controller, &OverlayController::noticeRequested);
    const quint16 port = freePort();

    controller.apply(false, port, token);
    QVERIFY(!controller.running());
    QCOMPARE(controller.status(), QString());

    // On, but the token is not read yet: nothing to serve.
    controller.apply(true, port, QString());
    QVERIFY(!controller.running());

    controller.apply(true, port, token);
    QVERIFY(controller.running());
    QCOMPARE(controller.server().port(), port);
    QCOMPARE(controller.status(), QStringLiteral("Serving on port %1.").arg(port));

    // The same preferences again leave the pages connected.
    EventStreamClient page;
    page.open(port, "/overlay/events?token=" + token.toUtf8());
    QVERIFY(page.waitForEvents(1));
    controller.apply(true, port, token);
    QTest::qWait(50);
    QVERIFY(page.connected());

    // Another port: served there, no longer on the old one.
    const quint16 other = freePort();
    controller.apply(true, other, token);
    QCOMPARE(controller.server().port(), other);
    QVERIFY(page.waitForDisconnect());

    // A new token: the old address is refused.
    const QString renewed = QStringLiteral("ffeeddccbbaa99887766554433221100");
    controller.apply(true, other, renewed);
    EventStreamClient old;
    old.open(other, "/overlay/events?token=" + token.toUtf8());
    QVERIFY(old.waitForHeaders());
    QCOMPARE(old.status(), 403);

    controller.apply(false, other, renewed);
    QVERIFY(!controller.running());
    QCOMPARE(controller.status(), QString());
    QVERIFY(notices.isEmpty());
}

void TestOverlayController::aPortInUseLeavesTheOverlayOffWithANotice()
{
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const quint16 port = occupant.serverPort();
    OverlayController controller;
    QSignalSpy notices(&controller, &OverlayController::noticeRequested);
    controller.apply(true, port, token);
    QVERIFY(!controller.running());
    QCOMPARE(controller.status(), QStringLiteral("Port %1 is already in use.").arg(port));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0][0].toString(), QStringLiteral("Overlay off: Port %1 is already in use.").arg(port));
    // The same preferences again (another of them was set to what it was): no second try, no second notice.
    controller.apply(true, port, token);
    QCOMPARE(notices.size(), 1);

    // Turning it off and on again once the port is free starts it.
    occupant.close();
    controller.apply(false, port, token);
    controller.apply(true, port, token);
    QVERIFY(controller.running());
    QCOMPARE(notices.size(), 1);
}

void TestOverlayController::onlyNewMessagesOfTheWatchedScreenArePublished()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Settings::setStoreDirectory(dir.path() + QStringLiteral("/settings"));
    Db db(dir.path() + QStringLiteral("/db"));
    // Stored by an earlier run: loaded with the stream, never published.
    QCoro::waitFor(db.insertSuperchat(makeChat(u"old1"_s, Platform::youtube, VideoA, u"earlier"_s), VideoA));

    HomeScreenOptions options = TestSupport::fastHomeScreenOptions(&db, m_sim->origin());
    options.rememberStreams = false;
    HomeScreenState state(std::move(options));
    OverlayController controller;
    controller.watch(state.tracking());
    const quint16 port = freePort();
    controller.apply(true, port, token);
    QVERIFY(controller.running());
    EventStreamClient page;
    page.open(port, "/overlay/events?token=" + token.toUtf8());
    QVERIFY(page.waitForEvents(1));

    state.setUrlText(QStringLiteral("https://www.youtube.com/watch?v=") + VideoA);
    QCoro::waitFor(state._addStream());
    QCOMPARE(state.tabs()->messageCount(), 1);

    // A new message, the same again (a platform repeating it), another new one.
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new1"_s, Platform::youtube, VideoA, u"ann"_s));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new1"_s, Platform::youtube, VideoA, u"ann"_s));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"old1"_s, Platform::youtube, VideoA, u"earlier"_s));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new2"_s, Platform::youtube, VideoA, u"bob"_s));
    QVERIFY(page.waitForEvents(3));

    // Stopped and added again, the stream takes the same id anew; the overlay has shown it already.
    state.tracking()->removeStream(VideoA);
    state.setUrlText(QStringLiteral("https://www.youtube.com/watch?v=") + VideoA);
    QCoro::waitFor(state._addStream());
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new1"_s, Platform::youtube, VideoA, u"ann"_s));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new3"_s, Platform::youtube, VideoA, u"cy"_s));
    QVERIFY(page.waitForEvents(4));
    QTest::qWait(100);

    QStringList published;
    for (const QJsonObject &message : page.paid())
        published.append(message[QStringLiteral("id")].toString());
    QCOMPARE(
        published, (QStringList { QStringLiteral("new1"), QStringLiteral("new2"), QStringLiteral("new3") }));

    // A screen no longer watched publishes nothing.
    controller.watch(nullptr);
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new4"_s, Platform::youtube, VideoA, u"dee"_s));
    QTest::qWait(200);
    QCOMPARE(page.paid().size(), 3);
    state.dispose();
    QCoro::waitFor(db.getStream(QStringLiteral("flush")));
}

void TestOverlayController::theWindowsOverlayFollowsThePreferences()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Settings::setStoreDirectory(dir.path());
    const quint16 port = freePort();
    TestSupport::finish(Settings::setOverlayEnabled(true));
    TestSupport::finish(Settings::setOverlayPort(port));
    const QString storedToken = TestSupport::finish(Settings::getOverlayToken());

    NoticeState notices;
    PreferencesState preferences;
    preferences.setNotices(&notices);
    OverlayCenter center;
    center.setPreferences(&preferences);
    // Off until the stored preferences are in.
    if (!preferences.loaded()) {
        QVERIFY(!center.controller().running());
        QSignalSpy loaded(&preferences, &PreferencesState::loadedChanged);
        QVERIFY(loaded.wait(5000));
    }
    QVERIFY(center.controller().running());
    QCOMPARE(center.controller().server().address().toString(), preferences.overlayAddress());
    QVERIFY(preferences.overlayAddress().endsWith(storedToken));
    QVERIFY(preferences.overlayRunning());
    QCOMPARE(preferences.overlayStatus(), QStringLiteral("Serving on port %1.").arg(port));

    // A port already in use: off, said in the status and in a notice.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    preferences.setOverlayPort(occupant.serverPort());
    QVERIFY(!center.controller().running());
    QVERIFY(!preferences.overlayRunning());
    QCOMPARE(
        preferences.overlayStatus(), QStringLiteral("Port %1 is already in use.").arg(occupant.serverPort()));
    QVERIFY(notices.shown());
    QCOMPARE(
        notices.text(), QStringLiteral("Overlay off: Port %1 is already in use.").arg(occupant.serverPort()));

    // Back to a free port, then off.
    preferences.setOverlayPort(port);
    QVERIFY(center.controller().running());
    QCOMPARE(preferences.overlayStatus(), QStringLiteral("Serving on port %1.").arg(port));
    preferences.setOverlayEnabled(false);
    QVERIFY(!center.controller().running());
    QVERIFY(!preferences.overlayRunning());
    QCOMPARE(preferences.overlayStatus(), QString());

    // The writes are done in order: once this one is on disk, the preferences' own are too.
    TestSupport::finish(Settings::setOverlayEnabled(false));
    Settings::setStoreDirectory(QString());
}

QTEST_GUILESS_MAIN(TestOverlayController)
#include "tst_overlaycontroller.moc"
