/*
 * Exercises PreferencesState against a settings store in a temporary folder, so that every test
 * begins with an empty store. init points Settings at a new folder, and cleanup waits for pending
 * writes before that folder is deleted. A test either builds the state itself, to look at it
 * before its load has come back, or takes one from loadedState, which waits for the load. What
 * reached the disk is read straight from settings.json; because the setters store without waiting,
 * those checks poll with the QTRY_ macros instead of comparing once.
 */
#include "NoticeState.h"
#include "PreferencesState.h"
#include "Settings.h"

#include "TaskWait.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::finish;

// Qt Test runs init and cleanup around every slot and around every row of a data-driven one, so a
// value stored by one row is never seen by the next.
class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void defaultsUntilLoaded();
    void changesAreStoredAndReadBack();
    void changeBeforeLoadWins();
    void refusedValues_data();
    void refusedValues();
    void minimumFromText_data();
    void minimumFromText();
    void currencyChoicesHoldTheChosenOne();
    void portFromText_data();
    void portFromText();
    void storedPortThatCannotBeUsedIsSaid_data();
    void storedPortThatCannotBeUsedIsSaid();
    void overlayAddressCarriesPortAndToken();
    void copyOverlayAddress();
    void overlayStatusFromTheServer();
    void testAlert();

private:
    std::unique_ptr<PreferencesState> loadedState();
    QJsonObject stored() const;

    // Held by pointer so that init can make a new folder each time and cleanup can choose the
    // moment of deletion; destroying a QTemporaryDir removes the folder and its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPreferences::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A check that fails in init makes Qt Test skip the test function, so no test runs against a
    // folder that could not be made.
    QVERIFY(m_dir->isValid());
    Settings::setStoreDirectory(m_dir->path());
}

// The awaited write puts back the value it has just read, so draining the queue does not alter
// what is stored.
void TestPreferences::cleanup()
{
    // The preferences store their changes without waiting; writes complete in order, so one awaited write
    // comes back after all of them, before their folder goes.
    finish(Settings::setAlertsEnabled(finish(Settings::getAlertsEnabled())));
    // Settings is moved off the folder before reset deletes it; in the other order its store path
    // would for a moment name a folder that no longer exists.
    Settings::setStoreDirectory(QString());
    m_dir.reset();
}

// Builds a state and runs the event loop until its load has ended, for at most 5 seconds. A
// timeout is not reported here, since the Qt Test macros return without a value and this function
// has one to return; the state then comes back unloaded and the caller's checks show it.
std::unique_ptr<PreferencesState> TestPreferences::loadedState()
{
    auto state = std::make_unique<PreferencesState>();
    // Asked before waiting: a spy made after the signal was emitted would never see it, and the
    // wait would run its full 5 seconds.
    if (!state->loaded()) {
        QSignalSpy loaded(state.get(), &PreferencesState::loadedChanged);
        loaded.wait(5000);
    }
    return state;
}

// Reads the settings file as it is on disk at this moment. A missing file, or content that is not
// a JSON object, gives an empty object, so polling checks may call this before the first write has
// landed.
QJsonObject TestPreferences::stored() const
{
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("settings.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Nothing between the constructor and QTRY_VERIFY runs the event loop, so the checks in between
// see the built-in defaults and not the result of the load.
void TestPreferences::defaultsUntilLoaded()
{
    PreferencesState state;
    QVERIFY(!state.loaded());
    QCOMPARE(state.alertsEnabled(), false);
    QCOMPARE(state.alertSoundEnabled(), true);
    QCOMPARE(state.alertVolume(), 0.8);
    QCOMPARE(state.alertNotificationEnabled(), true);
    QCOMPARE(state.alertMinimumAmount(), 0.0);
    QCOMPARE(state.alertMinimumText(), QStringLiteral("0"));
    QCOMPARE(state.alertMinimumCurrency(), QStringLiteral("USD"));
    QCOMPARE(state.overlayEnabled(), false);
    QCOMPARE(state.overlayPort(), 8787);
    // No address without its token.
    QCOMPARE(state.overlayAddress(), QString());
    QVERIFY(!state.copyOverlayAddress());

    QTRY_VERIFY(state.loaded());
    // Nothing was stored by this test, yet the address is there after the load: a token exists by
    // then without the user having set anything.
    QVERIFY(!state.overlayAddress().isEmpty());
}

// The inner block destroys the first state before the second is built, so the values compared at
// the end can only have come from the store.
void TestPreferences::changesAreStoredAndReadBack()
{
    {
        const auto state = loadedState();
        // The spies are attached after the load has ended, so its own notifications are not
        // counted.
        QSignalSpy volume(state.get(), &PreferencesState::alertVolumeChanged);
        QSignalSpy port(state.get(), &PreferencesState::overlayPortChanged);
        QSignalSpy address(state.get(), &PreferencesState::overlayAddressChanged);
        state->setAlertsEnabled(true);
        state->setAlertSoundEnabled(false);
        state->setAlertVolume(0.25);
        state->setAlertVolume(0.25);
        state->setAlertNotificationEnabled(false);
        state->setAlertMinimumAmount(9.5);
        // Given in lower case on purpose: the code is kept, and later read back, as "JPY".
        state->setAlertMinimumCurrency(QStringLiteral("jpy"));
        state->setOverlayEnabled(true);
        state->setOverlayPort(9100);
        // One signal per change, none for setting the same value again.
        QCOMPARE(volume.count(), 1);
        QCOMPARE(port.count(), 1);
        // The port is part of the address, so the one change of port gives one address signal;
        // switching the overlay on gives none.
        QCOMPARE(address.count(), 1);
        QCOMPARE(state->alertMinimumCurrency(), QStringLiteral("JPY"));
        QCOMPARE(state->alertMinimumText(), QStringLiteral("9.5"));
        // The port is set last and writes complete in order, so once 9100 is on disk the earlier
        // changes are there too. An integer is stored as an object whose "int64" member holds the
        // digits as text, which is why this compares with a string.
        QTRY_COMPARE(stored().value(u"overlay_port"_s).toObject().value(u"int64"_s).toString(),
            QStringLiteral("9100"));
    }

    // A new state (the next start) reads them back.
    Settings::setStoreDirectory(m_dir->path());
    const auto state = loadedState();
    QVERIFY(state->loaded());
    QCOMPARE(state->alertsEnabled(), true);
    QCOMPARE(state->alertSoundEnabled(), false);
    QCOMPARE(state->alertVolume(), 0.25);
    QCOMPARE(state->alertNotificationEnabled(), false);
    QCOMPARE(state->alertMinimumAmount(), 9.5);
    QCOMPARE(state->alertMinimumCurrency(), QStringLiteral("JPY"));
    QCOMPARE(state->overlayEnabled(), true);
    QCOMPARE(state->overlayPort(), 9100);
}

// The store holds volume 0.3, port 9200 and alerts on when the state is built. Volume and port are
// then changed before the load returns, and the load must fill in only what was left alone.
void TestPreferences::changeBeforeLoadWins()
{
    // Written through Settings and awaited one by one, so the file is complete before the state
    // starts to read it.
    finish(Settings::setAlertsEnabled(true));
    finish(Settings::setAlertVolume(0.3));
    finish(Settings::setOverlayPort(9200));
    Settings::setStoreDirectory(m_dir->path());

    PreferencesState state;
    QVERIFY(!state.loaded());
    state.setAlertVolume(0.5);
    state.setOverlayPort(9300);
    // Setting the value already held is no change (a control binding its first value does that).
    state.setOverlayEnabled(false);
    QTRY_VERIFY(state.loaded());
    // What was changed keeps the change; the rest comes from the file.
    QCOMPARE(state.alertVolume(), 0.5);
    QCOMPARE(state.overlayPort(), 9300);
    // Never touched on the state, so it takes the stored true over the default false.
    QCOMPARE(state.alertsEnabled(), true);
    QCOMPARE(state.overlayEnabled(), false);
    // The early change also reaches the disk, replacing the stored 0.3. A real number is stored as
    // a plain JSON number, unlike the integers.
    QTRY_COMPARE(stored().value(u"alert_volume"_s), QJsonValue(0.5));
}

// "kept" is the value in force after the attempt. Three treatments occur: a volume outside 0 to 1
// is moved to the nearer end (1.5 becomes 1.0), an unusable value leaves the default (not a number
// leaves 0.8), and a currency is trimmed and upper-cased (" gbp " becomes "GBP").
void TestPreferences::refusedValues_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("kept");

    QTest::newRow("volume above 1 clamped") << "alertVolume" << QVariant(1.5) << QVariant(1.0);
    QTest::newRow("volume below 0 clamped") << "alertVolume" << QVariant(-1.0) << QVariant(0.0);
    QTest::newRow("volume not a number") << "alertVolume" << QVariant(std::nan("")) << QVariant(0.8);
    QTest::newRow("negative minimum") << "alertMinimumAmount" << QVariant(-1.0) << QVariant(0.0);
    QTest::newRow("infinite minimum") << "alertMinimumAmount" << QVariant(qInf()) << QVariant(0.0);
    QTest::newRow("currency too long") << "alertMinimumCurrency" << QVariant(u"EURO"_s) << QVariant(u"USD"_s);
    QTest::newRow("currency symbol") << "alertMinimumCurrency" << QVariant(u"$"_s) << QVariant(u"USD"_s);
    QTest::newRow("currency padded") << "alertMinimumCurrency" << QVariant(u" gbp "_s) << QVariant(u"GBP"_s);
    // Ports from 1024 to 65535 are accepted; 80 and 65536 leave the default 8787, while 1024
    // itself is taken.
    QTest::newRow("privileged port") << "overlayPort" << QVariant(80) << QVariant(8787);
    QTest::newRow("port beyond range") << "overlayPort" << QVariant(65536) << QVariant(8787);
    QTest::newRow("lowest port") << "overlayPort" << QVariant(1024) << QVariant(1024);
}

// Goes through the property system by name, as a bound control does. setProperty returns true when
// a declared property took a value of a convertible type, whatever its setter made of it, so a
// misspelt name in a row fails here and a refused value shows up only in the comparison after it.
void TestPreferences::refusedValues()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, kept);

    const auto state = loadedState();
    const QByteArray name = property.toLatin1();
    // A refused value still notifies, so a field the user typed in shows the value in force again.
    QVERIFY(state->setProperty(name.constData(), value));
    QCOMPARE(state->property(name.constData()), kept);
}

// Refused rows expect 7, the amount the test sets beforehand. Accepted text is trimmed, and the
// amount is shown in its shortest form, so "2.50" comes back as "2.5".
void TestPreferences::minimumFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("shown");

    QTest::newRow("whole") << "5" << true << 5.0 << "5";
    QTest::newRow("cents") << "4.99" << true << 4.99 << "4.99";
    QTest::newRow("trailing zero dropped") << "2.50" << true << 2.5 << "2.5";
    QTest::newRow("blanks around") << "  10 " << true << 10.0 << "10";
    QTest::newRow("empty is none") << "" << true << 0.0 << "0";
    QTest::newRow("large") << "50000" << true << 50000.0 << "50000";
    QTest::newRow("negative") << "-3" << false << 7.0 << "7";
    QTest::newRow("words") << "five" << false << 7.0 << "7";
    QTest::newRow("with symbol") << "$5" << false << 7.0 << "7";
}

void TestPreferences::minimumFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, amount);
    QFETCH(QString, shown);

    const auto state = loadedState();
    // Differs from the default 0, so a refusal that keeps the amount can be told from one that
    // resets it. It is set before the spy exists and so is not counted.
    state->setAlertMinimumAmount(7);
    QSignalSpy changed(state.get(), &PreferencesState::alertMinimumAmountChanged);
    QCOMPARE(state->setAlertMinimumFromText(text), accepted);
    QCOMPARE(state->alertMinimumAmount(), amount);
    QCOMPARE(state->alertMinimumText(), shown);
    // Refused text makes the field show the amount in force again.
    if (!accepted)
        QCOMPARE(changed.count(), 1);
}

// The list of choices depends on the currency in force: XAF is absent at first, joins once it is
// chosen, and stands at its sorted place instead of at the end.
void TestPreferences::currencyChoicesHoldTheChosenOne()
{
    const auto state = loadedState();
    QVERIFY(state->currencyChoices().contains(QStringLiteral("USD")));
    QVERIFY(state->currencyChoices().contains(QStringLiteral("EUR")));
    QVERIFY(!state->currencyChoices().contains(QStringLiteral("XAF")));
    state->setAlertMinimumCurrency(QStringLiteral("XAF"));
    const QStringList choices = state->currencyChoices();
    QVERIFY(choices.contains(QStringLiteral("XAF")));
    QStringList sorted = choices;
    sorted.sort();
    QCOMPARE(choices, sorted);
    QCOMPARE(state->currencyIndex(), choices.indexOf(QStringLiteral("XAF")));

    // Chosen by place in the list; a place outside it changes nothing.
    state->chooseCurrency(int(choices.indexOf(QStringLiteral("GBP"))));
    QCOMPARE(state->alertMinimumCurrency(), QStringLiteral("GBP"));
    // The list is fetched anew because choosing another currency may change it; the index must fit
    // the list as it is now.
    QCOMPARE(state->currencyChoices().at(state->currencyIndex()), QStringLiteral("GBP"));
    // The two places just outside the list, one before its start and one after its end.
    state->chooseCurrency(-1);
    state->chooseCurrency(int(state->currencyChoices().size()));
    QCOMPARE(state->alertMinimumCurrency(), QStringLiteral("GBP"));
}

void TestPreferences::portFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("port");

    QTest::newRow("plain") << "9000" << true << 9000;
    QTest::newRow("lowest") << "1024" << true << 1024;
    QTest::newRow("highest") << "65535" << true << 65535;
    QTest::newRow("blanks around") << " 9001 " << true << 9001;
    QTest::newRow("privileged") << "80" << false << 8787;
    QTest::newRow("too high") << "65536" << false << 8787;
    QTest::newRow("empty") << "" << false << 8787;
    QTest::newRow("not a number") << "http" << false << 8787;
}

// Every accepted row differs from the default 8787 and so is a real change with one signal; a
// refused row must give exactly one as well, which lets a single count serve all rows.
void TestPreferences::portFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, port);

    const auto state = loadedState();
    QSignalSpy changed(state.get(), &PreferencesState::overlayPortChanged);
    QCOMPARE(state->setOverlayPortFromText(text), accepted);
    QCOMPARE(state->overlayPort(), port);
    QCOMPARE(state->overlayPortText(), QString::number(port));
    // Refused text makes the field show the port in force again.
    QCOMPARE(changed.count(), 1);
}

void TestPreferences::storedPortThatCannotBeUsedIsSaid_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("problem");
    // The port the user then sets.
    QTest::addColumn<QString>("typed");

    // The typed port equals the one already in force, but the store still holds 80. Setting it
    // must therefore count as a choice: it clears the problem and writes 8787, although the port
    // in force does not move.
    QTest::newRow("privileged port, the default set")
        << QByteArray(R"({"overlay_port": {"int64": "80"}})") << 8787
        << "The stored port 80 cannot be used; using 8787."
        << "8787";
    QTest::newRow("port beyond range, another set")
        << QByteArray(R"({"overlay_port": {"int64": "70000"}})") << 8787
        << "The stored port 70000 cannot be used; using 8787."
        << "9100";
    // A port stored as plain text is not accepted even when its form differs only in type; the
    // message then shows it with its quotation marks.
    QTest::newRow("port as text") << QByteArray(R"({"overlay_port": "80"})") << 8787
                                  << R"(The stored port "80" cannot be used; using 8787.)"
                                  << "9100";
    QTest::newRow("usable port") << QByteArray(R"({"overlay_port": {"int64": "9000"}})") << 9000 << ""
                                 << "9100";
    QTest::newRow("nothing stored") << QByteArray("{}") << 8787 << ""
                                    << "9100";
}

// A stored port that cannot be used is said beside the port field until the user sets one, which stores it.
void TestPreferences::storedPortThatCannotBeUsedIsSaid()
{
    QFETCH(QByteArray, json);
    QFETCH(int, port);
    QFETCH(QString, problem);
    QFETCH(QString, typed);

    // The file is written by hand before any state exists, so the load finds exactly this JSON.
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("settings.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(json), json.size());
    // Closing flushes the data; without it the load could find an empty file.
    file.close();

    auto state = loadedState();
    QVERIFY(state->loaded());
    QCOMPARE(state->overlayPort(), port);
    QCOMPARE(state->overlayPortProblem(), problem);

    QSignalSpy problemChanged(state.get(), &PreferencesState::overlayPortProblemChanged);
    QVERIFY(state->setOverlayPortFromText(typed));
    QCOMPARE(state->overlayPortProblem(), QString());
    // The signal comes only when there was a problem to clear; rows without one must stay silent.
    QCOMPARE(problemChanged.count(), problem.isEmpty() ? 0 : 1);
    QCOMPARE(state->overlayPort(), typed.toInt());
    QTRY_COMPARE(stored().value(u"overlay_port"_s).toObject().value(u"int64"_s).toString(), typed);
}

// The token is read through Settings, independently of the state, and stays the same while the
// port in the address changes from 8787 to 12345.
void TestPreferences::overlayAddressCarriesPortAndToken()
{
    const auto state = loadedState();
    const QString token = finish(Settings::getOverlayToken());
    QCOMPARE(state->overlayToken(), token);
    QCOMPARE(state->overlayAddress(), QStringLiteral("http://127.0.0.1:8787/overlay?token=") + token);
    state->setOverlayPort(12345);
    QCOMPARE(state->overlayAddress(), QStringLiteral("http://127.0.0.1:12345/overlay?token=") + token);
    // The token is URL-safe: the address needs no escaping.
    QCOMPARE(QUrl(state->overlayAddress()).query(QUrl::FullyEncoded), QStringLiteral("token=") + token);
}

void TestPreferences::copyOverlayAddress()
{
    const auto state = loadedState();
    NoticeState notices;
    state->setNotices(&notices);
    QVERIFY(state->copyOverlayAddress());
    QCOMPARE(QGuiApplication::clipboard()->text(), state->overlayAddress());
    QVERIFY(notices.shown());
    QCOMPARE(notices.text(), PreferencesState::copiedNotice());
    // The notice never holds the secret.
    QVERIFY(!notices.text().contains(state->overlayToken()));
}

void TestPreferences::overlayStatusFromTheServer()
{
    PreferencesState state;
    QSignalSpy running(&state, &PreferencesState::overlayRunningChanged);
    QSignalSpy status(&state, &PreferencesState::overlayStatusChanged);
    state.setOverlayRunning(true);
    state.setOverlayStatus(QStringLiteral("Serving on port 8787"));
    state.setOverlayStatus(QStringLiteral("Serving on port 8787"));
    QCOMPARE(running.count(), 1);
    QCOMPARE(status.count(), 1);
    QVERIFY(state.overlayRunning());
    QCOMPARE(state.overlayStatus(), QStringLiteral("Serving on port 8787"));
    // Lets the load begun by the constructor finish before the state goes out of scope.
    QTRY_VERIFY(state.loaded());
}

// Walks through the switches one at a time: sound and notification on sends, notification alone
// still sends (count 2), and with both off the count stays at 2 and a notice appears instead.
void TestPreferences::testAlert()
{
    const auto state = loadedState();
    NoticeState notices;
    state->setNotices(&notices);
    QSignalSpy requested(state.get(), &PreferencesState::testAlertRequested);

    // Sent whatever the alerts switch says: the streamer tries the alert before turning alerts on.
    QVERIFY(!state->alertsEnabled());
    state->sendTestAlert();
    QCOMPARE(requested.count(), 1);
    state->setAlertSoundEnabled(false);
    state->sendTestAlert();
    QCOMPARE(requested.count(), 2);
    QVERIFY(!notices.shown());

    // With nothing to show or play, a notice says why nothing happens.
    state->setAlertNotificationEnabled(false);
    state->sendTestAlert();
    QCOMPARE(requested.count(), 2);
    QVERIFY(notices.shown());
    QCOMPARE(notices.text(), PreferencesState::testAlertSilentNotice());
}

// The clipboard test needs a QGuiApplication, which the guiless form of this macro would not
// create.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
