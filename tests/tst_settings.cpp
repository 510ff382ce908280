#include "Settings.h"
#include "SettingsStore.h"

#include "LogCapture.h"
#include "TaskWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

using TestSupport::failsWith;
using TestSupport::finish;

namespace {

// Every value the settings hand out, for comparing a whole state at once.
struct Snapshot
{
    bool firstLaunchSeen = false;
    double sidebarWidth = 260.0;
    bool sidebarExpanded = true;
    ThemeMode themeMode = ThemeMode::dark;
    std::optional<QDateTime> lastUpdateCheck;
    std::optional<QString> dismissedUpdateVersion;
    QStringList trackedStreams;

    bool operator==(const Snapshot &) const = default;

    static Snapshot read()
    {
        Snapshot s;
        s.firstLaunchSeen = finish(Settings::getFirstLaunchSeen());
        s.sidebarWidth = finish(Settings::getSidebarWidth());
        s.sidebarExpanded = finish(Settings::getSidebarExpanded());
        s.themeMode = finish(Settings::getThemeMode());
        s.lastUpdateCheck = finish(Settings::getLastUpdateCheck());
        s.dismissedUpdateVersion = finish(Settings::getDismissedUpdateVersion());
        s.trackedStreams = finish(Settings::getTrackedStreams());
        return s;
    }
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void defaultsOnFreshFolder();
    void roundTripSurvivesRestart();
    void themeEncodings_data();
    void themeEncodings();
    void themeWrites();
    void lastUpdateCheck_data();
    void lastUpdateCheck();
    void lastUpdateCheckRejectsInvalid();
    void dismissedVersionKeptExactly_data();
    void dismissedVersionKeptExactly();
    void wrongTypeReadsAsDefault_data();
    void wrongTypeReadsAsDefault();
    void unknownEntriesKept();
    void corruptFileSetAside_data();
    void corruptFileSetAside();
    void leftoverTemporaryFileIgnored();
    void fileIsWholeDuringWrites();
    void writesCompleteInOrder();
    void readsSeeTheLatestWriteWhileEarlierOnesWait();
    void writeFailureReachesCaller();
    void loadFailureReachesCallerAndIsRetried();

    void alertAndOverlayDefaults();
    void alertAndOverlayRoundTrip();
    void alertAndOverlayStoredOddly_data();
    void alertAndOverlayStoredOddly();
    void alertAndOverlayRejectedWrites_data();
    void alertAndOverlayRejectedWrites();
    void overlayTokenCreatedOnceAndKept();
    void overlayTokenReplacedWhenMalformed_data();
    void overlayTokenReplacedWhenMalformed();

private:
    QString filePath() const { return QDir(m_dir->path()).filePath(QStringLiteral("settings.json")); }
    void writeRaw(const QByteArray &contents) const;
    QJsonObject stored() const;
    // Drops the loaded store, as a restart would; the next call reads the file again.
    void restart() const { Settings::setStoreDirectory(m_dir->path()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Settings::setStoreDirectory(m_dir->path());
}

void TestSettings::cleanup()
{
    // Releases the store (finishing its writes) before its folder goes.
    Settings::setStoreDirectory(QString());
    m_dir.reset();
}

void TestSettings::writeRaw(const QByteArray &contents) const
{
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QJsonObject TestSettings::stored() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestSettings::defaultsOnFreshFolder()
{
    const Snapshot s = Snapshot::read();
    QCOMPARE(s.firstLaunchSeen, false);
    QCOMPARE(s.sidebarWidth, 260.0);
    QCOMPARE(s.sidebarExpanded, true);
    QCOMPARE(s.themeMode, ThemeMode::dark);
    QVERIFY(!s.lastUpdateCheck);
    QVERIFY(!s.dismissedUpdateVersion);
    QVERIFY(s.trackedStreams.isEmpty());
    // Reading alone writes nothing.
    QVERIFY(!QFileInfo::exists(filePath()));
}

void TestSettings::roundTripSurvivesRestart()
{
    const QDateTime checked = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    finish(Settings::setFirstLaunchSeen());
    finish(Settings::setSidebarWidth(312.75));
    finish(Settings::setSidebarExpanded(false));
    finish(Settings::setThemeMode(ThemeMode::light));
    finish(Settings::setLastUpdateCheck(checked));
    finish(Settings::setDismissedUpdateVersion(QStringLiteral("1.2.0")));
    const QStringList streams { QStringLiteral("https://www.youtube.com/watch?v=abcDEF12345"),
        QStringLiteral("https://rumble.com/v6abc12-test.html"), QStringLiteral("  spaced  ") };
    finish(Settings::setTrackedStreams(streams));

    Snapshot expected { true, 312.75, false, ThemeMode::light, checked, QStringLiteral("1.2.0"), streams };
    QVERIFY(Snapshot::read() == expected);
    restart();
    QVERIFY(Snapshot::read() == expected);

    // Each value keeps its own JSON type on disk.
    const QJsonObject file = stored();
    QCOMPARE(file.value(u"first_launch_seen"_s), QJsonValue(true));
    QCOMPARE(file.value(u"sidebar_width"_s), QJsonValue(312.75));
    QCOMPARE(file.value(u"sidebar_expanded"_s), QJsonValue(false));
    QCOMPARE(file.value(u"theme_mode"_s), QJsonValue(u"light"_s));
    QCOMPARE(file.value(u"dismissed_update_version"_s), QJsonValue(u"1.2.0"_s));
    QCOMPARE(file.value(u"tracked_streams"_s), QJsonValue(QJsonArray::fromStringList(streams)));

    // Values change back as well.
    finish(Settings::setSidebarExpanded(true));
    finish(Settings::setThemeMode(ThemeMode::dark));
    finish(Settings::setTrackedStreams({}));
    restart();
    QCOMPARE(finish(Settings::getSidebarExpanded()), true);
    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::dark);
    QCOMPARE(finish(Settings::getTrackedStreams()), QStringList {});
    QCOMPARE(stored().value(u"tracked_streams"_s), QJsonValue(QJsonArray {}));
}

void TestSettings::themeEncodings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ThemeMode>("mode");

    QTest::newRow("light") << "light" << ThemeMode::light;
    QTest::newRow("dark") << "dark" << ThemeMode::dark;
    QTest::newRow("other letter case") << "Light" << ThemeMode::dark;
    QTest::newRow("empty") << "" << ThemeMode::dark;
    QTest::newRow("other word") << "system" << ThemeMode::dark;
    QTest::newRow("padded") << " light" << ThemeMode::dark;
}

void TestSettings::themeEncodings()
{
    QFETCH(QString, stored);
    QFETCH(ThemeMode, mode);

    writeRaw(QJsonDocument(QJsonObject { { QStringLiteral("theme_mode"), stored } }).toJson());
    QCOMPARE(finish(Settings::getThemeMode()), mode);
}

void TestSettings::themeWrites()
{
    finish(Settings::setThemeMode(ThemeMode::light));
    QCOMPARE(stored().value(u"theme_mode"_s), QJsonValue(u"light"_s));
    finish(Settings::setThemeMode(ThemeMode::dark));
    QCOMPARE(stored().value(u"theme_mode"_s), QJsonValue(u"dark"_s));
}

void TestSettings::lastUpdateCheck_data()
{
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<qint64>("milliseconds");

    const auto iso = [](const char *text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    };
    QTest::newRow("sub-millisecond part dropped")
        << iso("2023-11-14T22:13:20.123456Z") << 1'700'000'000'123LL;
    QTest::newRow("other time zone, same instant")
        << iso("2023-11-15T07:13:20.123+09:00") << 1'700'000'000'123LL;
    QTest::newRow("epoch") << iso("1970-01-01T00:00:00Z") << 0LL;
    QTest::newRow("last millisecond before 1970") << iso("1969-12-31T23:59:59.999Z") << -1LL;
    QTest::newRow("before 1970 with a fraction") << iso("1960-01-01T00:00:00.250Z") << -315'619'199'750LL;
    // Beyond 2^53 a JSON double could not hold it.
    QTest::newRow("beyond double precision")
        << QDateTime::fromMSecsSinceEpoch(9'007'199'254'740'993LL, Qt::UTC) << 9'007'199'254'740'993LL;
}

void TestSettings::lastUpdateCheck()
{
    QFETCH(QDateTime, written);
    QFETCH(qint64, milliseconds);
    QVERIFY(written.isValid());

    finish(Settings::setLastUpdateCheck(written));
    // The stored number is the instant, whatever the zone it was written in.
    QCOMPARE(stored().value(u"last_update_check"_s),
        QJsonValue(QJsonObject { { QStringLiteral("int64"), QString::number(milliseconds) } }));

    restart();
    const std::optional<QDateTime> read = finish(Settings::getLastUpdateCheck());
    QVERIFY(read);
    QCOMPARE(read->toMSecsSinceEpoch(), milliseconds);
    QCOMPARE(read->timeSpec(), Qt::LocalTime);
}

void TestSettings::lastUpdateCheckRejectsInvalid()
{
    finish(Settings::setLastUpdateCheck(QDateTime::fromMSecsSinceEpoch(5)));
    QVERIFY(failsWith<std::invalid_argument>(Settings::setLastUpdateCheck(QDateTime())));
    restart();
    QCOMPARE(finish(Settings::getLastUpdateCheck())->toMSecsSinceEpoch(), 5);
}

void TestSettings::dismissedVersionKeptExactly_data()
{
    QTest::addColumn<QString>("version");

    QTest::newRow("plain") << "1.3.0";
    QTest::newRow("surrounding blanks") << "  1.3.0 \t";
    QTest::newRow("empty") << "";
    QTest::newRow("with build") << "1.3.0+7";
    QTest::newRow("non-ascii") << "v2 β ✓";
}

void TestSettings::dismissedVersionKeptExactly()
{
    QFETCH(QString, version);

    finish(Settings::setDismissedUpdateVersion(version));
    restart();
    QCOMPARE(finish(Settings::getDismissedUpdateVersion()), std::optional<QString>(version));
}

void TestSettings::wrongTypeReadsAsDefault_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("seen as text") << QByteArray(R"({"first_launch_seen": "true"})");
    QTest::newRow("seen as number") << QByteArray(R"({"first_launch_seen": 1})");
    QTest::newRow("width as text") << QByteArray(R"({"sidebar_width": "300"})");
    QTest::newRow("width as integer") << QByteArray(R"({"sidebar_width": {"int64": "300"}})");
    QTest::newRow("width as null") << QByteArray(R"({"sidebar_width": null})");
    QTest::newRow("expanded as number") << QByteArray(R"({"sidebar_expanded": 0})");
    QTest::newRow("theme as boolean") << QByteArray(R"({"theme_mode": true})");
    QTest::newRow("check as plain number") << QByteArray(R"({"last_update_check": 1700000000000})");
    QTest::newRow("check as text") << QByteArray(R"({"last_update_check": "1700000000000"})");
    QTest::newRow("check not digits") << QByteArray(R"({"last_update_check": {"int64": "soon"}})");
    QTest::newRow("check with extra member")
        << QByteArray(R"({"last_update_check": {"int64": "5", "note": "x"}})");
    QTest::newRow("version as number") << QByteArray(R"({"dismissed_update_version": 1.2})");
    QTest::newRow("version as array") << QByteArray(R"({"dismissed_update_version": ["1.2"]})");
    QTest::newRow("streams as text") << QByteArray(R"({"tracked_streams": "https://rumble.com/v1-a.html"})");
    QTest::newRow("streams holding a number") << QByteArray(R"({"tracked_streams": ["abcDEF12345", 7]})");
}

void TestSettings::wrongTypeReadsAsDefault()
{
    QFETCH(QByteArray, json);

    writeRaw(json);
    QVERIFY(Snapshot::read() == Snapshot {});
}

void TestSettings::unknownEntriesKept()
{
    // A key this version does not know (a newer version's, say) survives our writes.
    writeRaw(R"({"window_geometry": {"x": 1, "y": 2}, "theme_mode": "light"})");
    finish(Settings::setSidebarWidth(300));
    QCOMPARE(stored().value(u"window_geometry"_s),
        QJsonValue(QJsonObject { { u"x"_s, 1 }, { QStringLiteral("y"), 2 } }));
    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::light);
}

void TestSettings::corruptFileSetAside_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::newRow("truncated JSON") << QByteArray(R"({"theme_mode": "light", "sidebar_wi)");
    QTest::newRow("not JSON") << QByteArray("theme_mode=light\n");
    QTest::newRow("JSON array") << QByteArray(R"(["light"])");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
}

void TestSettings::corruptFileSetAside()
{
    QFETCH(QByteArray, contents);

    writeRaw(contents);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Settings\\] unreadable")));
    QVERIFY(Snapshot::read() == Snapshot {});

    // The damaged file is kept, unchanged, under a new name.
    QVERIFY(!QFileInfo::exists(filePath()));
    const QStringList aside
        = QDir(m_dir->path()).entryList({ QStringLiteral("settings.json.corrupt-*") }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile asideFile(QDir(m_dir->path()).filePath(aside.first()));
    QVERIFY(asideFile.open(QIODevice::ReadOnly));
    QCOMPARE(asideFile.readAll(), contents);

    // And the store works normally from then on.
    finish(Settings::setThemeMode(ThemeMode::light));
    restart();
    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::light);
}

void TestSettings::leftoverTemporaryFileIgnored()
{
    writeRaw(R"({"theme_mode": "light", "sidebar_width": 280})");
    // What a write that crashed before its rename leaves behind.
    for (const char *name : { "settings.json.aB3xYz", "settings.json.tmp" }) {
        QFile leftover(QDir(m_dir->path()).filePath(QString::fromLatin1(name)));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write(R"({"theme_mode": "dark", "sidebar_w)");
    }

    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::light);
    QCOMPARE(finish(Settings::getSidebarWidth()), 280.0);
    finish(Settings::setSidebarExpanded(false));
    restart();
    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::light);
    QCOMPARE(finish(Settings::getSidebarExpanded()), false);
}

void TestSettings::fileIsWholeDuringWrites()
{
    // Many writes in flight on the worker while this thread keeps reading the file: every read must
    // see a complete document holding one of the written widths, never a partial one.
    constexpr int writes = 200;
    finish(Settings::setSidebarWidth(0));
    int completed = 0;
    auto write = [](double width, int *done) -> QCoro::Task<void> {
        co_await Settings::setSidebarWidth(width);
        ++*done;
    };
    for (int i = 1; i <= writes; ++i)
        write(i, &completed);

    int reads = 0;
    while (completed < writes) {
        QFile file(filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isObject());
        const double width = document.object().value(u"sidebar_width"_s).toDouble(-1);
        QVERIFY(width >= 0 && width <= writes);
        ++reads;
        QCoreApplication::processEvents();
    }
    QVERIFY(reads > 0);
    QCOMPARE(stored().value(u"sidebar_width"_s), QJsonValue(writes));
}

void TestSettings::writesCompleteInOrder()
{
    // Started before the store is loaded, without waiting, mixing keys: each completes after the one
    // started before it, and the file ends with the last value of each key.
    std::vector<int> order;
    auto write = [](QCoro::Task<void> task, int index, std::vector<int> *order) -> QCoro::Task<void> {
        co_await task;
        order->push_back(index);
    };
    constexpr int writes = 60;
    for (int i = 0; i < writes; ++i) {
        switch (i % 3) {
        case 0:
            write(Settings::setSidebarWidth(i), i, &order);
            break;
        case 1:
            write(Settings::setSidebarExpanded(i % 2 == 0), i, &order);
            break;
        default:
            write(Settings::setDismissedUpdateVersion(QString::number(i)), i, &order);
            break;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(int(order.size()), writes, 20000);
    for (int i = 0; i < writes; ++i)
        QCOMPARE(order[i], i);

    const QJsonObject file = stored();
    QCOMPARE(file.value(u"sidebar_width"_s), QJsonValue(57));
    QCOMPARE(file.value(u"sidebar_expanded"_s), QJsonValue(true)); // written by 58, which is even
    QCOMPARE(file.value(u"dismissed_update_version"_s), QJsonValue(u"59"_s));
}

void TestSettings::readsSeeTheLatestWriteWhileEarlierOnesWait()
{
    // Writes made before the store has read its file wait for that read and then for each other. A write
    // made after the read while they still wait shows its value at once; from then on, until every write
    // has completed, readers must see that value and never an earlier one coming round again.
    const auto store = SettingsStore::sharedUnloaded();
    const QString key = u"dismissed_update_version"_s;
    int completed = 0;
    auto count = [](QCoro::Task<void> task, int *completed) -> QCoro::Task<void> {
        co_await task;
        ++*completed;
    };
    for (int i = 1; i <= 3; ++i)
        count(Settings::setDismissedUpdateVersion(QString::number(i)), &completed);
    finish(store->load());
    QCOMPARE(store->value<QString>(key).value_or(QString()), u"3"_s);

    count(Settings::setDismissedUpdateVersion(u"4"_s), &completed);
    QDeadlineTimer deadline(20000);
    while (completed < 4 && !deadline.hasExpired()) {
        QCOMPARE(store->value<QString>(key).value_or(QString()), u"4"_s);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    QCOMPARE(completed, 4);
    QCOMPARE(store->value<QString>(key).value_or(QString()), u"4"_s);
    QCOMPARE(stored().value(key), QJsonValue(u"4"_s));
}

void TestSettings::writeFailureReachesCaller()
{
    // A folder that cannot be created because its parent is a regular file (root ignores permissions).
    const QString blocker = QDir(m_dir->path()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Settings::setStoreDirectory(QDir(blocker).filePath(QStringLiteral("data")));

    // Nothing can be stored there, so nothing is: reads give the defaults.
    QVERIFY(Snapshot::read() == Snapshot {});
    QVERIFY(failsWith<SettingsError>(Settings::setFirstLaunchSeen()));
    QVERIFY(failsWith<SettingsError>(Settings::setLastUpdateCheck(QDateTime::currentDateTime())));
    QVERIFY(failsWith<SettingsError>(Settings::setDismissedUpdateVersion(QStringLiteral("1.0"))));
}

void TestSettings::loadFailureReachesCallerAndIsRetried()
{
    // A settings path that cannot be read is no parse failure: it is reported, not set aside.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("settings.json")));
    QVERIFY(failsWith<SettingsError>(Settings::getThemeMode()));
    QVERIFY(failsWith<SettingsError>(Settings::setThemeMode(ThemeMode::light)));
    QVERIFY(QFileInfo(filePath()).isDir());

    // Once the cause is gone, the next call loads afresh.
    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("settings.json")));
    writeRaw(R"({"theme_mode": "light"})");
    QCOMPARE(finish(Settings::getThemeMode()), ThemeMode::light);
}

namespace {

// The alert and overlay preferences, read at once.
struct AlertSnapshot
{
    bool alertsEnabled = false;
    bool soundEnabled = true;
    double volume = 0.8;
    bool notificationEnabled = true;
    double minimumAmount = 0;
    QString minimumCurrency = QStringLiteral("USD");
    bool overlayEnabled = false;
    int overlayPort = 8787;

    bool operator==(const AlertSnapshot &) const = default;

    static AlertSnapshot read()
    {
        AlertSnapshot s;
        s.alertsEnabled = finish(Settings::getAlertsEnabled());
        s.soundEnabled = finish(Settings::getAlertSoundEnabled());
        s.volume = finish(Settings::getAlertVolume());
        s.notificationEnabled = finish(Settings::getAlertNotificationEnabled());
        s.minimumAmount = finish(Settings::getAlertMinimumAmount());
        s.minimumCurrency = finish(Settings::getAlertMinimumCurrency());
        s.overlayEnabled = finish(Settings::getOverlayEnabled());
        s.overlayPort = finish(Settings::getOverlayPort());
        return s;
    }
};

} // namespace

void TestSettings::alertAndOverlayDefaults()
{
    QVERIFY(AlertSnapshot::read() == AlertSnapshot {});
    QVERIFY(!QFileInfo::exists(filePath()));
}

void TestSettings::alertAndOverlayRoundTrip()
{
    finish(Settings::setAlertsEnabled(true));
    finish(Settings::setAlertSoundEnabled(false));
    finish(Settings::setAlertVolume(0.35));
    finish(Settings::setAlertNotificationEnabled(false));
    finish(Settings::setAlertMinimumAmount(4.99));
    finish(Settings::setAlertMinimumCurrency(QStringLiteral(" eur ")));
    finish(Settings::setOverlayEnabled(true));
    finish(Settings::setOverlayPort(65535));

    const AlertSnapshot expected { true, false, 0.35, false, 4.99, QStringLiteral("EUR"), true, 65535 };
    QVERIFY(AlertSnapshot::read() == expected);
    restart();
    QVERIFY(AlertSnapshot::read() == expected);

    const QJsonObject file = stored();
    QCOMPARE(file.value(u"alerts_enabled"_s), QJsonValue(true));
    QCOMPARE(file.value(u"alert_sound_enabled"_s), QJsonValue(false));
    QCOMPARE(file.value(u"alert_volume"_s), QJsonValue(0.35));
    QCOMPARE(file.value(u"alert_notification_enabled"_s), QJsonValue(false));
    QCOMPARE(file.value(u"alert_minimum_amount"_s), QJsonValue(4.99));
    QCOMPARE(file.value(u"alert_minimum_currency"_s), QJsonValue(u"EUR"_s));
    QCOMPARE(file.value(u"overlay_enabled"_s), QJsonValue(true));
    QCOMPARE(file.value(u"overlay_port"_s), QJsonValue(QJsonObject { { u"int64"_s, u"65535"_s } }));

    // The volume's ends are kept, beyond them it is clamped.
    finish(Settings::setAlertVolume(1.7));
    QCOMPARE(finish(Settings::getAlertVolume()), 1.0);
    finish(Settings::setAlertVolume(-0.2));
    QCOMPARE(finish(Settings::getAlertVolume()), 0.0);
    finish(Settings::setOverlayPort(1024));
    restart();
    QCOMPARE(finish(Settings::getAlertVolume()), 0.0);
    QCOMPARE(finish(Settings::getOverlayPort()), 1024);
}

void TestSettings::alertAndOverlayStoredOddly_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<int>("port");
    // The stored port the default stands in for, as the file holds it; empty when none.
    QTest::addColumn<QString>("unusablePort");

    QTest::newRow("volume above 1") << QByteArray(R"({"alert_volume": 3})") << 1.0 << 0.0 << "USD" << 8787
                                    << "";
    QTest::newRow("volume below 0") << QByteArray(R"({"alert_volume": -1})") << 0.0 << 0.0 << "USD" << 8787
                                    << "";
    QTest::newRow("volume as text") << QByteArray(R"({"alert_volume": "0.5"})") << 0.8 << 0.0 << "USD" << 8787
                                    << "";
    QTest::newRow("negative minimum")
        << QByteArray(R"({"alert_minimum_amount": -5})") << 0.8 << 0.0 << "USD" << 8787 << "";
    QTest::newRow("minimum as integer")
        << QByteArray(R"({"alert_minimum_amount": {"int64": "5"}})") << 0.8 << 0.0 << "USD" << 8787 << "";
    QTest::newRow("lower-case currency")
        << QByteArray(R"({"alert_minimum_currency": "eur"})") << 0.8 << 0.0 << "USD" << 8787 << "";
    QTest::newRow("currency symbol") << QByteArray(R"({"alert_minimum_currency": "$"})") << 0.8 << 0.0
                                     << "USD" << 8787 << "";
    QTest::newRow("other currency kept")
        << QByteArray(R"({"alert_minimum_currency": "JPY", "alert_minimum_amount": 500})") << 0.8 << 500.0
        << "JPY" << 8787 << "";
    QTest::newRow("privileged port") << QByteArray(R"({"overlay_port": {"int64": "80"}})") << 0.8 << 0.0
                                     << "USD" << 8787 << "80";
    QTest::newRow("port beyond range")
        << QByteArray(R"({"overlay_port": {"int64": "70000"}})") << 0.8 << 0.0 << "USD" << 8787 << "70000";
    QTest::newRow("port as real") << QByteArray(R"({"overlay_port": 9000})") << 0.8 << 0.0 << "USD" << 8787
                                  << "9000";
    QTest::newRow("port as text") << QByteArray(R"({"overlay_port": "8080"})") << 0.8 << 0.0 << "USD" << 8787
                                  << R"("8080")";
    QTest::newRow("negative port") << QByteArray(R"({"overlay_port": {"int64": "-1"}})") << 0.8 << 0.0
                                   << "USD" << 8787 << "-1";
    QTest::newRow("port kept") << QByteArray(R"({"overlay_port": {"int64": "9000"}})") << 0.8 << 0.0 << "USD"
                               << 9000 << "";
}

void TestSettings::alertAndOverlayStoredOddly()
{
    QFETCH(QByteArray, json);
    QFETCH(double, volume);
    QFETCH(double, minimum);
    QFETCH(QString, currency);
    QFETCH(int, port);
    QFETCH(QString, unusablePort);

    TestSupport::LogCapture log({ "zellmark.settings" }, TestSupport::LogCapture::Forward::no);
    writeRaw(json);
    QCOMPARE(finish(Settings::getAlertVolume()), volume);
    QCOMPARE(finish(Settings::getAlertMinimumAmount()), minimum);
    QCOMPARE(finish(Settings::getAlertMinimumCurrency()), currency);
    QCOMPARE(finish(Settings::getOverlayPort()), port);

    // A stored port that cannot be used is said, once however often it is read, with the port used instead.
    const Settings::OverlayPortReading reading = finish(Settings::getOverlayPortReading());
    QCOMPARE(reading.port, port);
    QCOMPARE(reading.unusable.value_or(QString()), unusablePort);
    QCOMPARE(reading.unusable.has_value(), !unusablePort.isEmpty());
    const QStringList expected = unusablePort.isEmpty()
        ? QStringList()
        : QStringList { QStringLiteral("[Settings] the stored overlay port %1 cannot be used (ports 1024 to "
                                       "65535); using 8787")
                            .arg(unusablePort) };
    QCOMPARE(log.lines(), expected);

    // Once a port is set, nothing is left to say.
    finish(Settings::setOverlayPort(9001));
    QVERIFY(!finish(Settings::getOverlayPortReading()).unusable);
    QCOMPARE(log.lines(), expected);
}

void TestSettings::alertAndOverlayRejectedWrites_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("volume not a number") << 0 << std::nan("") << "";
    QTest::newRow("negative minimum") << 1 << -0.01 << "";
    QTest::newRow("infinite minimum") << 1 << std::numeric_limits<double>::infinity() << "";
    QTest::newRow("currency too long") << 2 << 0.0 << "EURO";
    QTest::newRow("currency empty") << 2 << 0.0 << "  ";
    QTest::newRow("currency with digit") << 2 << 0.0 << "US1";
    QTest::newRow("port 1023") << 3 << 1023.0 << "";
    QTest::newRow("port 0") << 3 << 0.0 << "";
    QTest::newRow("port 65536") << 3 << 65536.0 << "";
}

void TestSettings::alertAndOverlayRejectedWrites()
{
    QFETCH(int, which);
    QFETCH(double, number);
    QFETCH(QString, text);

    finish(Settings::setAlertVolume(0.5));
    finish(Settings::setAlertMinimumAmount(2));
    finish(Settings::setAlertMinimumCurrency(QStringLiteral("GBP")));
    finish(Settings::setOverlayPort(9001));
    switch (which) {
    case 0:
        QVERIFY(failsWith<std::invalid_argument>(Settings::setAlertVolume(number)));
        break;
    case 1:
        QVERIFY(failsWith<std::invalid_argument>(Settings::setAlertMinimumAmount(number)));
        break;
    case 2:
        QVERIFY(failsWith<std::invalid_argument>(Settings::setAlertMinimumCurrency(text)));
        break;
    default:
        QVERIFY(failsWith<std::invalid_argument>(Settings::setOverlayPort(int(number))));
        break;
    }
    // The earlier values stand.
    restart();
    QCOMPARE(finish(Settings::getAlertVolume()), 0.5);
    QCOMPARE(finish(Settings::getAlertMinimumAmount()), 2.0);
    QCOMPARE(finish(Settings::getAlertMinimumCurrency()), QStringLiteral("GBP"));
    QCOMPARE(finish(Settings::getOverlayPort()), 9001);
}

void TestSettings::overlayTokenCreatedOnceAndKept()
{
    // Two reads started together, before the store is loaded, get the same new token.
    std::optional<QString> first;
    std::optional<QString> second;
    auto read = [](std::optional<QString> *out) -> QCoro::Task<void> {
        *out = co_await Settings::getOverlayToken();
    };
    QCoro::Task<void> a = read(&first);
    QCoro::Task<void> b = read(&second);
    finish(std::move(a));
    finish(std::move(b));
    QVERIFY(first && second);
    QCOMPARE(*first, *second);
    QVERIFY(Settings::isWellFormedOverlayToken(*first));
    QCOMPARE(first->size(), 32);
    // On disk once the read completed, and the same after a restart.
    QCOMPARE(stored().value(u"overlay_token"_s), QJsonValue(*first));
    restart();
    QCOMPARE(finish(Settings::getOverlayToken()), *first);

    // Another settings folder gets another token: it is random, not derived from anything.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    Settings::setStoreDirectory(other.path());
    const QString otherToken = finish(Settings::getOverlayToken());
    QVERIFY(otherToken != *first);
    Settings::setStoreDirectory(m_dir->path());
}

void TestSettings::overlayTokenReplacedWhenMalformed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("kept");

    QTest::newRow("own shape") << QByteArray(R"({"overlay_token": "abcdefghijklmnopqrstuvwxyzABCD-_"})")
                               << true;
    QTest::newRow("shortest kept") << QByteArray(R"({"overlay_token": "abcdefghijklmnopqrstuv"})") << true;
    QTest::newRow("too short") << QByteArray(R"({"overlay_token": "abcdefghijklmnopqrstu"})") << false;
    QTest::newRow("empty") << QByteArray(R"({"overlay_token": ""})") << false;
    QTest::newRow("not URL-safe") << QByteArray(R"({"overlay_token": "abcdefghijklmnopqrstuvwxyz+/ABCD"})")
                                  << false;
    QTest::newRow("a number") << QByteArray(R"({"overlay_token": 12345})") << false;
}

void TestSettings::overlayTokenReplacedWhenMalformed()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, kept);

    writeRaw(json);
    const QJsonValue before = QJsonDocument::fromJson(json).object().value(u"overlay_token"_s);
    const QString token = finish(Settings::getOverlayToken());
    QVERIFY(Settings::isWellFormedOverlayToken(token));
    QCOMPARE(token == before.toString(), kept);
    QCOMPARE(stored().value(u"overlay_token"_s), QJsonValue(token));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
