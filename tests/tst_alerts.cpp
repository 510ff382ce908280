/*
 * Tests the way of a paid message to an alert: the filter on amount and currency, the texts, the
 * queue that spaces alerts out, the D-Bus notification and the sound. The queue and alert centre
 * tests pass in lambdas that record calls, and the sound lambda's return value tells the queue
 * whether to wait for a sound. init() gives each test its own settings folder, which cleanup()
 * removes after the pending writes. The notification tests run against a private bus daemon, so
 * the desktop's own service is not involved.
 */
#include "AlertCenter.h"
#include "AlertQueue.h"
#include "AlertSound.h"
#include "Db.h"
#include "DesktopNotifier.h"
#include "HomeScreenState.h"
#include "LogCapture.h"
#include "PaidAlert.h"
#include "PlatformSimulator.h"
#include "PreferencesState.h"
#include "SampleMessages.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "TaskWait.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestSupport::finish;
using TestSupport::LogCapture;
using TestSupport::makeChat;

// Lets the test data columns and QFETCH carry the struct inside a QVariant. The macro has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(AlertPreferences)

namespace {

// Eleven characters, the length of a YouTube video id, because one test builds a watch address
// from it.
const QString VideoA = QStringLiteral("aaaaaaaaaaa");

// Anything else the struct holds keeps its default. With the default minimum of 0, an amount such
// as 1.00 USD passes.
AlertPreferences alertsOn(double minimum = 0, const QString &currency = QStringLiteral("USD"))
{
    AlertPreferences preferences;
    preferences.enabled = true;
    preferences.minimumAmount = minimum;
    preferences.minimumCurrency = currency;
    return preferences;
}

// A notification service on the test's own bus: records what it is asked to show.
class NotificationStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one Notify call, except replacesId, which no test looks at.
    struct Received
    {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    // In order of arrival; the tests pick calls by index.
    QList<Received> received;

public Q_SLOTS:
    // The slot's name and parameter types make up the D-Bus signature susssasa{sv}i that callers
    // use, so changing either would make their calls fail. It is reachable because the object is
    // registered with ExportAllSlots.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(replacesId);
        received.append({ appName, appIcon, summary, body, actions, hints, expireTimeout });
        // The id is the new length of the list: 1 for the first notification, 2 for the second.
        // The protocol does not allow 0.
        return uint(received.size());
    }
};

// A D-Bus session bus of the test's own, gone with the object.
class PrivateBus
{
public:
    // Blocks until the daemon has printed its address. When it cannot be started or prints
    // nothing, the address stays empty, and the tests check for that before they connect.
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        // The address is printed on standard output, where the constructor reads it. Without
        // forking, the daemon stays the direct child, so the destructor's kill() reaches it.
        m_daemon.setArguments({ QStringLiteral("--session"), QStringLiteral("--print-address"),
            QStringLiteral("--nofork"), QStringLiteral("--nopidfile") });
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000))
            return;
        // One read may bring only part of the line, hence the loop. It ends with a complete line,
        // or when 10 s pass without more output or the daemon exits.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) { }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The wait lets the killed process be collected before m_daemon is destroyed; QProcess
        // warns when it is destroyed while still running.
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filter_data();
    void filter();
    void alertText_data();
    void alertText();

    void queueKeepsOrderAndSpacing();
    void queueWithoutSound();
    void queueClearedWhenAlertsGoOff();

    void onlyNewMessagesOfTrackedStreamsAlert();
    void preferencesDecideWhatPlays();

    void notificationReachesTheService();
    void notificationServiceAbsent();
    void noBusAtAll();

    void soundFileIsOurs();
    void wavLength_data();
    void wavLength();
    void soundWithoutAudioDevice();

private:
    // Shared by the whole run; the tests use only its origin.
    std::unique_ptr<PlatformSimulator> m_silent;
    // Replaced for each test function and each data row, so no setting or database carries over.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAlerts::initTestCase()
{
    // An origin that answers nothing: the chat clients report no message, so each test decides what arrives.
    m_silent = std::make_unique<PlatformSimulator>();
    // When this fails, QtTest runs none of the test functions.
    QVERIFY(m_silent->listen());
}

void TestAlerts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Has to come before a test creates its PreferencesState, which would otherwise load from
    // another folder.
    Settings::setStoreDirectory(m_dir->path() + QStringLiteral("/settings"));
}

void TestAlerts::cleanup()
{
    // The preferences store their changes without waiting; writes complete in order, so one awaited write
    // comes back after all of them, before their folder goes.
    finish(Settings::setAlertsEnabled(finish(Settings::getAlertsEnabled())));
    Settings::setStoreDirectory(QString());
    m_dir.reset();
}

// A message is held back when alerts are off, or when it is in the chosen currency and below the
// minimum. Nothing is converted: 4.99 USD fails a minimum of 5 USD, but 500 JPY passes a minimum
// of 1000 USD, because the two currencies are not compared.
void TestAlerts::filter_data()
{
    QTest::addColumn<AlertPreferences>("preferences");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<bool>("alerts");

    QTest::newRow("no minimum") << alertsOn() << 1.0 << "USD" << true;
    QTest::newRow("below the minimum") << alertsOn(5) << 4.99 << "USD" << false;
    QTest::newRow("equal to the minimum") << alertsOn(5) << 5.0 << "USD" << true;
    // Both sides are the same double, so the limit itself counts as reached without any rounding.
    QTest::newRow("equal, to the cent") << alertsOn(4.99) << 4.99 << "USD" << true;
    QTest::newRow("above the minimum") << alertsOn(5) << 100.0 << "USD" << true;
    QTest::newRow("other currency, smaller number") << alertsOn(5) << 1.0 << "EUR" << true;
    QTest::newRow("other currency, larger minimum") << alertsOn(1000) << 500.0 << "JPY" << true;
    QTest::newRow("chosen currency other than dollars")
        << alertsOn(1000, u"JPY"_s) << 500.0 << "JPY" << false;
    QTest::newRow("dollars when yen are chosen") << alertsOn(1000, u"JPY"_s) << 1.0 << "USD" << true;
    QTest::newRow("no currency, small amount") << alertsOn(5) << 1.0 << "" << true;
    // The two codes are equal here and 1 is below 5, yet the message passes: an empty code never
    // counts as the chosen currency.
    QTest::newRow("no currency, minimum in an empty code") << alertsOn(5, QString()) << 1.0 << "" << true;
    // The minimum is 0, so the switch is the one reason for the next three rows to expect no
    // alert.
    AlertPreferences off = alertsOn();
    off.enabled = false;
    QTest::newRow("alerts off") << off << 100.0 << "USD" << false;
    QTest::newRow("alerts off, other currency") << off << 100.0 << "EUR" << false;
    QTest::newRow("alerts off, no currency") << off << 100.0 << "" << false;
}

void TestAlerts::filter()
{
    QFETCH(AlertPreferences, preferences);
    QFETCH(double, amount);
    QFETCH(QString, currency);
    QFETCH(bool, alerts);

    const Superchat message
        = makeChat(QStringLiteral("m1"), Platform::youtube, VideoA, u"ann"_s, amount, currency);
    QCOMPARE(PaidAlert::passes(preferences, message), alerts);
}

void TestAlerts::alertText_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("type");
    // An optional, because a missing message gets a placeholder in the body.
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");

    QTest::newRow("message") << "Ann" << int(MessageType::superchat)
                             << std::optional<QString>(u"Great stream!"_s) << "Ann · USD5.00"
                             << "Great stream!";
    QTest::newRow("no message") << "Ann" << int(MessageType::superchat) << std::optional<QString>()
                                << "Ann · USD5.00"
                                << "(no message)";
    // Without a message the type picks the placeholder, so this row differs from the one above in
    // its type alone.
    QTest::newRow("sticker") << "Ann" << int(MessageType::sticker) << std::optional<QString>()
                             << "Ann · USD5.00"
                             << "(sticker)";
    // Kept as typed: escaping is the notifier's business, where markup may be read.
    QTest::newRow("markup kept as text")
        << "<b>Ann</b>" << int(MessageType::superchat) << std::optional<QString>(u"<i>hi</i> & bye"_s)
        << "<b>Ann</b> · USD5.00"
        << "<i>hi</i> & bye";
    // A name of nothing but spaces counts as no name.
    QTest::newRow("blank author") << "  " << int(MessageType::superchat) << std::optional<QString>(u"hi"_s)
                                  << "Someone · USD5.00"
                                  << "hi";
}

void TestAlerts::alertText()
{
    QFETCH(QString, author);
    QFETCH(int, type);
    QFETCH(std::optional<QString>, message);
    QFETCH(QString, summary);
    QFETCH(QString, body);

    Superchat chat
        = makeChat(QStringLiteral("m1"), Platform::youtube, VideoA, author, 5.0, u"USD"_s, message);
    // makeChat() takes no type, so it is set afterwards. The int column is cast back to the enum
    // here.
    chat.type = MessageType(type);
    // The amount in the summary is the message's amount text: 5.0 and "USD" become "USD5.00",
    // which gives "Ann · USD5.00".
    const PaidAlert alert = PaidAlert::of(chat);
    QCOMPARE(alert.summary, summary);
    QCOMPARE(alert.body, body);
}

void TestAlerts::queueKeepsOrderAndSpacing()
{
    // Each alert's sound lasts 40 ms and is followed by 15 ms of quiet: the next may start no sooner.
    const AlertQueueTiming timing { 40ms, 15ms };
    QElapsedTimer clock;
    clock.start();
    QStringList order;
    std::vector<qint64> starts;
    // The callback runs when an alert starts. Returning true says that a sound is playing, so the
    // queue waits for the sound's length and the gap before the next one.
    AlertQueue queue(
        [&](const PaidAlert &alert) {
            order.append(alert.summary);
            starts.push_back(clock.nsecsElapsed());
            return true;
        },
        timing);

    // Five at once, then two more while the first ones are still under way.
    for (int i = 1; i <= 5; ++i)
        queue.enqueue({ QStringLiteral("a%1").arg(i), {} });
    QCOMPARE(order, QStringList { u"a1"_s }); // the first at once
    // a2 to a5; the alert already started is no longer counted as waiting.
    QCOMPARE(queue.waiting(), 4);
    // A little longer than one step of 40 + 15 = 55 ms, so a6 and a7 arrive in the middle of the
    // run and have to line up behind a5.
    QTest::qWait(60);
    queue.enqueue({ QStringLiteral("a6"), {} });
    queue.enqueue({ QStringLiteral("a7"), {} });
    // Seven starts are six steps apart, at least 330 ms; the long limit is for slow machines.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 7, 5000);
    QCOMPARE(order, (QStringList { u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"a5"_s, u"a6"_s, u"a7"_s }));
    for (size_t i = 1; i < starts.size(); ++i) {
        const auto apart = std::chrono::nanoseconds(starts[i] - starts[i - 1]);
        // The millisecond taken off allows for a timer that fires slightly early: the smallest
        // distance accepted is 54 ms. There is no upper bound, as a loaded machine may be late.
        QVERIFY2(apart >= timing.soundLength + timing.gap - 1ms,
            qPrintable(QStringLiteral("alert %1 started %2 ms after the one before")
                           .arg(i + 1)
                           .arg(std::chrono::duration<double, std::milli>(apart).count())));
    }
    // The queue stays busy after the last start until that alert's sound and gap are over.
    // Enqueuing earlier would make a8 wait and break the check below.
    QTRY_VERIFY(!queue.busy());

    // Once idle, the next one starts at once again.
    queue.enqueue({ QStringLiteral("a8"), {} });
    QCOMPARE(order.last(), QStringLiteral("a8"));
}

void TestAlerts::queueWithoutSound()
{
    // No sound started (it is off, or cannot play): only the gap separates the alerts.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> starts;
    // The sound length of 10 s is deliberately longer than the 2 s limit below: if the queue
    // counted it although the callback returned false, the third start would come too late.
    AlertQueue queue(
        [&](const PaidAlert &) {
            starts.push_back(clock.elapsed());
            return false;
        },
        { 10s, 20ms });
    queue.enqueue({});
    queue.enqueue({});
    queue.enqueue({});
    QTRY_COMPARE_WITH_TIMEOUT(int(starts.size()), 3, 2000);
    // One millisecond under the gap, for a timer that fires slightly early.
    QVERIFY(starts[1] - starts[0] >= 19);
    // Far less than the sound's length, which is not waited for.
    QVERIFY(starts[2] - starts[0] < 5000);
}

void TestAlerts::queueClearedWhenAlertsGoOff()
{
    PreferencesState preferences;
    // Loading finishes on the event loop, so the changes below wait for it.
    QTRY_VERIFY(preferences.loaded());
    preferences.setAlertsEnabled(true);
    QStringList notified;
    int sounds = 0;
    // The sound lambda counts the call and then yields true through the comma operator. With a
    // sound of 10 s the first alert holds the queue for the whole test, so c1 and c2 are still
    // waiting when alerts are switched off.
    AlertCenter center({ [&](double) { return ++sounds, true; },
                           [&](const PaidAlert &alert) { notified.append(alert.summary); } },
        { 10s, 0ms });
    center.setPreferences(&preferences);
    for (int i = 0; i < 3; ++i)
        center.paidMessageArrived(
            makeChat(QStringLiteral("c%1").arg(i), Platform::youtube, VideoA, u"ann"_s));
    QCOMPARE(notified.size(), 1);
    QCOMPARE(center.queue()->waiting(), 2);
    preferences.setAlertsEnabled(false);
    // No event loop runs between the setter and this check, so the queue has to be emptied within
    // the setter call.
    QCOMPARE(center.queue()->waiting(), 0);
}

// Sends messages through the controller's own entry point and compares two records:
// superchatStored, emitted for what was new, and the notifications, which also have to pass the
// preferences.
void TestAlerts::onlyNewMessagesOfTrackedStreamsAlert()
{
    Db db(m_dir->path() + QStringLiteral("/db"));
    // Stored in an earlier session: listed again when the stream is added, never announced.
    QCoro::waitFor(db.insertSuperchat(makeChat(u"old1"_s, Platform::youtube, VideoA, u"ann"_s, 50), VideoA));
    QCoro::waitFor(db.insertSuperchat(makeChat(u"old2"_s, Platform::youtube, VideoA, u"amy"_s, 20), VideoA));

    PreferencesState preferences;
    QTRY_VERIFY(preferences.loaded());
    preferences.setAlertsEnabled(true);
    preferences.setAlertMinimumAmount(2);
    QStringList notified;
    // The sound lambda returns false and both times are 0, so the queue adds no noticeable delay.
    AlertCenter center(
        { [](double) { return false; }, [&](const PaidAlert &alert) { notified.append(alert.summary); } },
        { 0ms, 0ms });
    center.setPreferences(&preferences);

    HomeScreenOptions options = TestSupport::fastHomeScreenOptions(&db, m_silent->origin());
    options.autoCheckForUpdate = false;
    options.rememberStreams = false;
    HomeScreenState state(options);
    center.setSource(state.tracking());
    // Watching starts before the stream is added. Had the two stored messages been emitted while
    // they were listed, the count of 2 below would be exceeded.
    QSignalSpy stored(state.tracking(), &TrackingCore::superchatStored);

    state.setUrlText(QStringLiteral("https://www.youtube.com/watch?v=") + VideoA);
    QCoro::waitFor(state._addStream());
    QCOMPARE(state.streamCount(), 1);
    // The two messages from the database are listed, which shows that the stream's history was
    // loaded before the new messages are sent.
    QCOMPARE(state.tabs()->messageCount(), 2);

    // The platform sends a stored id again (a reconnect replays the recent chat), then new messages: one
    // below the minimum, one above it, and that one again.
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"old1"_s, Platform::youtube, VideoA, u"ann"_s, 50));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new1"_s, Platform::youtube, VideoA, u"bob"_s, 1));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new2"_s, Platform::youtube, VideoA, u"cat"_s, 10));
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new2"_s, Platform::youtube, VideoA, u"cat"_s, 10));
    // new1 and new2. The replayed old1 and the second new2 have ids that are already known and are
    // not emitted again.
    QTRY_COMPARE(stored.size(), 2);
    // new1 is stored as well, but its 1.00 is below the minimum of 2.
    QTRY_COMPARE(notified, QStringList { u"cat · USD10.00"_s });

    // A message of a stream no longer tracked never alerts.
    state.tracking()->removeStream(VideoA);
    state.tracking()->_onSuperchatFor(VideoA, makeChat(u"new3"_s, Platform::youtube, VideoA, u"dan"_s, 10));
    // There is no signal to wait for when nothing should happen, so a late alert gets a fixed 50
    // ms to show up.
    QTest::qWait(50);
    QCOMPARE(notified.size(), 1);
    QCOMPARE(stored.size(), 2);
    // The controller stops before the database's writes are awaited; both have to be done before
    // cleanup() removes the folder.
    state.dispose();
    QCoro::waitFor(db.finishWrites());
}

void TestAlerts::preferencesDecideWhatPlays()
{
    PreferencesState preferences;
    QTRY_VERIFY(preferences.loaded());
    QList<double> volumes;
    int notifications = 0;
    // Both lambdas only record. With times of 0 the queue is free again after a short turn of the
    // event loop.
    AlertCenter center({ [&](double volume) { return volumes.append(volume), true; },
                           [&](const PaidAlert &) { ++notifications; } },
        { 0ms, 0ms });
    center.setPreferences(&preferences);

    // The test alert plays with alerts off, at the chosen volume.
    preferences.setAlertVolume(0.4);
    preferences.sendTestAlert();
    // The volume is passed on unchanged, so comparing doubles exactly works.
    QCOMPARE(volumes, QList<double> { 0.4 });
    QCOMPARE(notifications, 1);

    // Sound off: the notification alone; notification off: the sound alone.
    preferences.setAlertSoundEnabled(false);
    // An alert sent while the previous one is still under way would wait in the queue, and the
    // counts checked right after sending would not have changed yet.
    QTRY_VERIFY(!center.queue()->busy());
    preferences.sendTestAlert();
    QCOMPARE(volumes.size(), 1);
    QCOMPARE(notifications, 2);
    preferences.setAlertSoundEnabled(true);
    preferences.setAlertNotificationEnabled(false);
    QTRY_VERIFY(!center.queue()->busy());
    preferences.sendTestAlert();
    QCOMPARE(volumes.size(), 2);
    QCOMPARE(notifications, 2);

    // A sound that cannot play does not keep the notification from showing.
    PreferencesState fresh;
    QTRY_VERIFY(fresh.loaded());
    int shown = 0;
    AlertCenter silent({ [](double) { return false; }, [&](const PaidAlert &) { ++shown; } }, { 0ms, 0ms });
    silent.setPreferences(&fresh);
    // This object loads from the same folder, where notifications were switched off above, so both
    // switches are set explicitly.
    fresh.setAlertNotificationEnabled(true);
    fresh.setAlertSoundEnabled(true);
    silent.testAlert();
    QCOMPARE(shown, 1);
}

void TestAlerts::notificationReachesTheService()
{
    PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    // The name is the connection's key within the process; disconnectFromBus() needs the same
    // text.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stand-in"));
    QVERIFY(service.isConnected());
    NotificationStandIn standIn;
    QVERIFY(service.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &standIn, QDBusConnection::ExportAllSlots));
    // Comes after the object is registered, so whoever sees the service name also finds the object
    // behind it.
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    {
        // The inner block destroys the notifier while its bus and the service still exist.
        DesktopNotifier notifier(bus.address());
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        Superchat chat = makeChat(u"n1"_s, Platform::youtube, VideoA, u"<b>Ann</b> & co"_s, 10, u"USD"_s,
            QStringLiteral("Loved it <3 & see <a href=\"x\">you</a> >_<"));
        notifier.notify(PaidAlert::of(chat));
        notifier.notify(PaidAlert::sample());
        // The service lives in this thread too, so its slot runs only while this wait turns the
        // event loop.
        QTRY_COMPARE(delivered.size(), 2);

        QCOMPARE(standIn.received.size(), 2);
        const NotificationStandIn::Received &first = standIn.received.at(0);
        QCOMPARE(first.appName, QStringLiteral("Zellmark"));
        // The summary is plain text by the protocol; the body is escaped, as servers may read it as markup.
        QCOMPARE(first.summary, QStringLiteral("<b>Ann</b> & co · USD10.00"));
        // The characters &, < and > are replaced, but the double quotes stay as typed.
        // QString::toHtmlEscaped() alone would turn them into &quot; and not match.
        QCOMPARE(first.body,
            QStringLiteral("Loved it &lt;3 &amp; see &lt;a href=\"x\"&gt;you&lt;/a&gt; &gt;_&lt;"));
        QVERIFY(first.actions.isEmpty());
        // In the protocol, -1 leaves the display time to the server.
        QCOMPARE(first.expireTimeout, -1);
        QCOMPARE(standIn.received.at(1).summary, PaidAlert::sample().summary);
    }
    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
}

void TestAlerts::notificationServiceAbsent()
{
    PrivateBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    LogCapture log({ "zellmark.alerts" }, LogCapture::Forward::no);
    DesktopNotifier notifier(bus.address());
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    for (int i = 0; i < 3; ++i)
        notifier.notify(PaidAlert::sample());
    // Each of the three calls reports its failure by signal, while the log gets a single line for
    // all of them.
    QTRY_COMPARE(failed.size(), 3);
    QCOMPARE(log.lines().size(), 1);
    // Just the start is compared, because the rest is the reason for the failure and may vary.
    QVERIFY(log.lines().first().startsWith(QStringLiteral("[alerts] desktop notifications unavailable: ")));

    // Once the service is there, notifications get through; a later failure is worth a line again.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("late stand-in"));
    NotificationStandIn standIn;
    QVERIFY(service.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &standIn, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.notify(PaidAlert::sample());
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(standIn.received.size(), 1);
    // Takes the name off the bus while the notifier keeps its connection. The success in between
    // has reset the once-only logging, so the fourth failure brings the second line.
    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    notifier.notify(PaidAlert::sample());
    QTRY_COMPARE(failed.size(), 4);
    QCOMPARE(log.lines().size(), 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("late stand-in"));
}

void TestAlerts::noBusAtAll()
{
    LogCapture log({ "zellmark.alerts" }, LogCapture::Forward::no);
    // Nothing creates this socket in the fresh folder, so connecting has to fail.
    const QString nowhere = QStringLiteral("unix:path=") + m_dir->path() + QStringLiteral("/no-bus");
    DesktopNotifier notifier(nowhere);
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    notifier.notify(PaidAlert::sample());
    notifier.notify(PaidAlert::sample());
    // No event loop has run, so notify() has to report the failure before it returns.
    QCOMPARE(failed.size(), 2);
    QCOMPARE(log.lines().size(), 1);
}

void TestAlerts::soundFileIsOurs()
{
    // The leading colon addresses a resource compiled into the program, so the test does not
    // depend on the working folder.
    QFile file(QStringLiteral(":/zellmark/assets/sounds/alert.wav"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<std::chrono::milliseconds> length = AlertSound::wavLength(file.readAll());
    QVERIFY(length);
    // Short enough not to hold up a burst of alerts, long enough to be heard.
    QVERIFY(*length >= 300ms && *length <= 1500ms);
    // The player's own length has to agree with the one parsed from the file.
    QCOMPARE(AlertSound().length(), *length);
}

void TestAlerts::wavLength_data()
{
    QTest::addColumn<QByteArray>("contents");
    // -1 marks contents for which no length can be given.
    QTest::addColumn<int>("milliseconds");

    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // Builds a small mono WAV with 16-bit samples. The length is the data size divided by the byte
    // rate: 4000 bytes at 8000 bytes a second last 500 ms. The RIFF size is left at 0, so a parser
    // that relied on it would fail these rows.
    const auto wav = [&](quint16 format, quint32 byteRate, const QByteArray &extra, quint32 dataBytes) {
        QByteArray fmt = le16(format) + le16(1) + le32(byteRate / 2) + le32(byteRate) + le16(2) + le16(16);
        return QByteArray("RIFF") + le32(0) + "WAVE" + "fmt " + le32(16) + fmt + extra + "data"
            + le32(dataBytes) + QByteArray(int(dataBytes), '\0');
    };
    QTest::newRow("half a second") << wav(1, 8000, {}, 4000) << 500;
    // Chunks start at even offsets, so the three bytes of "abc" are followed by a padding byte. A
    // parser that does not skip it misses the data chunk. 800 bytes at 8000 a second last 100 ms.
    QTest::newRow("odd chunk before the data")
        << wav(1, 8000, QByteArray("LIST") + le32(3) + "abc" + '\0', 800) << 100;
    QTest::newRow("not PCM") << wav(3, 8000, {}, 4000) << -1;
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end.
    QTest::newRow("not a WAV") << QByteArray("RIFF\0\0\0\0AVI ", 12) << -1;
    QTest::newRow("truncated") << QByteArray("RIFF") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestAlerts::wavLength()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, milliseconds);

    const std::optional<std::chrono::milliseconds> length = AlertSound::wavLength(contents);
    if (milliseconds < 0)
        QVERIFY(!length);
    else
        QCOMPARE(length, std::optional(std::chrono::milliseconds(milliseconds)));
}

void TestAlerts::soundWithoutAudioDevice()
{
    // Wherever the tests run there may be no sound card and no sound server: playing must neither hang nor
    // fail loudly. When it cannot play, that is said once.
    LogCapture log({ "zellmark.alerts" }, LogCapture::Forward::no);
    AlertSound sound;
    QElapsedTimer clock;
    clock.start();
    const bool first = sound.play(0.5);
    const bool second = sound.play(0.5);
    // Gives a failure that is reported later time to arrive, so the third call meets a sound
    // already known not to work.
    QTest::qWait(300);
    sound.play(0.5);
    QVERIFY(clock.elapsed() < 10000);
    if (!first || !second)
        QCOMPARE(log.lines().size(), 1);
    // Also holds when both calls returned true and the failure came afterwards.
    QVERIFY(log.lines().size() <= 1);
}

// The moc file is included below because the classes using Q_OBJECT are declared in this source
// file, not in a header.
QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
