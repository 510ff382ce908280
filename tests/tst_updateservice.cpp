/*
 * Checks the update checker against a simulated site, and its helpers directly: the version
 * comparison, the 24-hour rule and the reading of a manifest. Before each test function and data
 * row, init builds a new simulator and site, so request counts and faults start afresh. A test of
 * the whole check sets the manifest or a fault on the site, runs checkForUpdate to its end with
 * QCoro::waitFor, then looks at the result, the captured log or the requests received. The log
 * capture lives through the whole run and is only emptied in between.
 */
#include "Config.h"
#include "PlatformSimulator.h"
#include "TypeError.h"
#include "UpdateInfo.h"
#include "UpdateService.h"
#include "UpdateSim.h"
#include "Version.h"

#include "LogCapture.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QDateTime>)

class TestUpdateService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void manifestVersions_data();
    void manifestVersions();
    void offeredUpdateCarriesTheManifest();
    void invalidManifests_data();
    void invalidManifests();
    void statusOtherThan200();
    void timeLimitCoversASilentServer();
    void defaultsUseTheProductVersionAndConfiguredOrigin();

    void compareVersions_data();
    void compareVersions();
    void shouldAutoCheck_data();
    void shouldAutoCheck();
    void fromJson_data();
    void fromJson();

private:
    // Points the checker at the current simulator, so it has to be called after init has replaced
    // that. The 10 seconds are only a bound for a check that gets stuck;
    // timeLimitCoversASilentServer lowers them.
    UpdateCheckOptions options(const QString &running) const
    {
        return { .origin = m_simulator->origin(), .timeout = 10s, .runningVersion = running };
    }

    PlatformSimulator *m_simulator = nullptr;
    UpdateSim *m_site = nullptr;
    // The update checker's lines; they are the only trace a failed check leaves.
    std::unique_ptr<TestSupport::LogCapture> m_log;
};

void TestUpdateService::initTestCase()
{
    m_log = std::make_unique<TestSupport::LogCapture>(QByteArrayList { "zellmark.update" });
}

void TestUpdateService::cleanupTestCase()
{
    m_log.reset();
}

void TestUpdateService::init()
{
    // On the first call both pointers are null and delete does nothing. Later it removes the old
    // pair at once, instead of letting a pair for each test pile up under this parent.
    delete m_simulator;
    delete m_site;
    m_simulator = new PlatformSimulator(this);
    m_site = new UpdateSim(this);
    m_site->install(*m_simulator);
    QVERIFY(m_simulator->listen());
    // Comes last, so that lines written while the simulator was replaced do not count against the
    // test.
    m_log->clear();
}

// An update is offered only when the manifest's version is strictly newer, compared part by part
// as numbers: 1.0.10 beats 1.0.9 because 10 > 9, though as text it would sort before it.
void TestUpdateService::manifestVersions_data()
{
    QTest::addColumn<QJsonValue>("manifestVersion");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("offered");

    QTest::newRow("equal") << QJsonValue(u"1.0.9"_s) << u"1.0.9"_s << false;
    QTest::newRow("newer, tenth patch after ninth") << QJsonValue(u"1.0.10"_s) << u"1.0.9"_s << true;
    QTest::newRow("older") << QJsonValue(u"1.0.8"_s) << u"1.0.9"_s << false;
    QTest::newRow("trailing zero parts") << QJsonValue(u"1.0.9.0"_s) << u"1.0.9"_s << false;
    QTest::newRow("running has the trailing zero") << QJsonValue(u"1.1"_s) << u"1.1.0"_s << false;
    QTest::newRow("surrounding blanks trimmed") << QJsonValue(u"  1.0.10\n"_s) << u"1.0.9"_s << true;
    // Build metadata is not a version part: a rebuild of 1.0.1 is not newer than 1.0.2, nor than 1.0.1.
    QTest::newRow("build suffix against a newer patch") << QJsonValue(u"1.0.1+3"_s) << u"1.0.2"_s << false;
    QTest::newRow("build suffix against the same version") << QJsonValue(u"1.0.1+3"_s) << u"1.0.1"_s << false;
    QTest::newRow("build suffix on a newer version") << QJsonValue(u"1.0.3+1"_s) << u"1.0.2"_s << true;
    // With no usable version there is nothing to offer, whether the member is blank, empty, absent
    // or null. A number is an error instead, as invalidManifests shows.
    QTest::newRow("blank") << QJsonValue(u"   "_s) << u"1.0.1"_s << false;
    QTest::newRow("empty") << QJsonValue(u""_s) << u"1.0.1"_s << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "1.0.1" << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "1.0.1" << false;
}

// None of these is a failure, so none writes a log line.
void TestUpdateService::manifestVersions()
{
    QFETCH(QJsonValue, manifestVersion);
    QFETCH(QString, running);
    QFETCH(bool, offered);

    m_site->setVersion(manifestVersion);
    // waitFor runs an event loop until the task has finished, which lets the simulator in this
    // same process answer the request.
    const std::optional<UpdateInfo> found = QCoro::waitFor(UpdateService::checkForUpdate(options(running)));
    QCOMPARE(found.has_value(), offered);
    if (found)
        QCOMPARE(found->version, manifestVersion.toString().trimmed());
    QCOMPARE(m_log->lines(), QStringList());
    QCOMPARE(m_simulator->server().requestCount(u"/version.json"_s), 1);
}

// An offered update hands on the Windows address and the release notes exactly as the manifest has
// them: the blanks around the notes stay, unlike those around the version. The second check shows
// that the update is still offered when both are missing, with empty optionals in their place.
void TestUpdateService::offeredUpdateCarriesTheManifest()
{
    m_site->setVersion(QStringLiteral("2.0.0"));
    m_site->setWindowsUrl(QStringLiteral("https://example.invalid/Zellmark-2.0.0-setup.exe"));
    m_site->setReleaseNotes(QStringLiteral("  Faster lists.\nFewer clicks.  "));
    std::optional<UpdateInfo> found = QCoro::waitFor(UpdateService::checkForUpdate(options(u"1.0.1"_s)));
    QVERIFY(found);
    QCOMPARE(
        found->downloadUrl, std::optional<QString>(u"https://example.invalid/Zellmark-2.0.0-setup.exe"_s));
    QCOMPARE(found->whatsNew, std::optional<QString>(u"  Faster lists.\nFewer clicks.  "_s));

    m_site->setWindowsUrl(std::nullopt);
    m_site->setReleaseNotes(std::nullopt);
    found = QCoro::waitFor(UpdateService::checkForUpdate(options(u"1.0.1"_s)));
    QVERIFY(found);
    QCOMPARE(found->downloadUrl, std::nullopt);
    QCOMPARE(found->whatsNew, std::nullopt);

    const HttpRequest request = m_simulator->server().requests().constLast();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/version.json"));
    QVERIFY(request.body.isEmpty());
}

void TestUpdateService::invalidManifests_data()
{
    QTest::addColumn<UpdateSim::Fault>("fault");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("version as a number") << UpdateSim::Fault::versionAsNumber << "\"version\" is not a text";
    QTest::newRow("not JSON") << UpdateSim::Fault::notJson << "manifest is not JSON";
    QTest::newRow("not an object") << UpdateSim::Fault::notObject << "manifest is not a JSON object";
}

void TestUpdateService::invalidManifests()
{
    QFETCH(UpdateSim::Fault, fault);
    QFETCH(QString, errorText);

    // Even a manifest naming a far newer version is no update once it is invalid.
    m_site->setVersion(QStringLiteral("99.0"));
    m_site->setFault(fault);
    // The failure must not leave checkForUpdate as an exception, which waitFor would pass on here.
    // The caller sees the same empty result as for no update, so the single log line is what tells
    // the two apart.
    QCOMPARE(QCoro::waitFor(UpdateService::checkForUpdate(options(u"1.0.1"_s))), std::nullopt);
    QCOMPARE(m_log->lines().size(), 1);
    QVERIFY2(m_log->lines().constFirst().startsWith(u"[UpdateService] error: "_s),
        qPrintable(m_log->lines().constFirst()));
    QVERIFY2(m_log->lines().constFirst().contains(errorText), qPrintable(m_log->lines().constFirst()));
}

void TestUpdateService::statusOtherThan200()
{
    m_site->setVersion(QStringLiteral("99.0"));
    m_site->setFault(UpdateSim::Fault::serviceUnavailable);
    QCOMPARE(QCoro::waitFor(UpdateService::checkForUpdate(options(u"1.0.1"_s))), std::nullopt);
    // Another status has a line of its own, without the "error: " that broken manifests and the
    // time limit get, so the whole line can be compared.
    QCOMPARE(m_log->lines(), QStringList { u"[UpdateService] manifest HTTP 503"_s });
}

void TestUpdateService::timeLimitCoversASilentServer()
{
    m_site->setFault(UpdateSim::Fault::hang);
    UpdateCheckOptions shortLimit = options(u"1.0.1"_s);
    shortLimit.timeout = 200ms;
    QCOMPARE(QCoro::waitFor(UpdateService::checkForUpdate(shortLimit)), std::nullopt);
    QCOMPARE(m_log->lines().size(), 1);
    QVERIFY2(m_log->lines().constFirst().startsWith(u"[UpdateService] error: "_s),
        qPrintable(m_log->lines().constFirst()));
    QVERIFY2(m_log->lines().constFirst().contains(u"timed out"_s), qPrintable(m_log->lines().constFirst()));
}

void TestUpdateService::defaultsUseTheProductVersionAndConfiguredOrigin()
{
    QCOMPARE(UpdateService::currentVersion(), QStringLiteral(ZELLMARK_VERSION_TEXT).section(u'+', 0, 0));
    QVERIFY(!UpdateService::currentVersion().contains(u'+'));
    QVERIFY(!UpdateService::currentVersion().isEmpty());

    // Config::current is shared by the whole process. The old value goes back before the
    // comparisons below, because a failing QCOMPARE returns from the function at once and would
    // leave the simulator's origin set for later tests.
    const Config saved = Config::current();
    Config local = saved;
    local.updateOrigin = m_simulator->origin();
    Config::setCurrent(local);
    m_site->setVersion(UpdateService::currentVersion() + QStringLiteral("+7"));
    const auto sameVersion = QCoro::waitFor(UpdateService::checkForUpdate());
    m_site->setVersion(UpdateService::currentVersion() + QStringLiteral(".1"));
    const auto newerVersion = QCoro::waitFor(UpdateService::checkForUpdate());
    Config::setCurrent(saved);

    QCOMPARE(sameVersion, std::nullopt);
    QVERIFY(newerVersion);
    QCOMPARE(m_simulator->server().requestCount(u"/version.json"_s), 2);
}

// sign is 1 if a is newer than b, -1 if older, 0 if equal. A version is cut at the plus sign, then
// split at the dots; each part keeps only its digits 0 to 9, and a part left empty counts as 0.
void TestUpdateService::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("equal") << "1.2.3"
                           << "1.2.3" << 0;
    QTest::newRow("tenth after ninth") << "1.0.10"
                                       << "1.0.9" << 1;
    QTest::newRow("ninth before tenth") << "1.0.9"
                                        << "1.0.10" << -1;
    QTest::newRow("missing parts are 0") << "1.0"
                                         << "1.0.0" << 0;
    QTest::newRow("longer and newer") << "1.0.0.1"
                                      << "1.0" << 1;
    QTest::newRow("major wins") << "2"
                                << "1.99.99" << 1;
    QTest::newRow("non-digit part is 0") << "1.x"
                                         << "1.0" << 0;
    QTest::newRow("digits kept from a mixed part") << "1.0.3-beta"
                                                   << "1.0.3" << 0;
    QTest::newRow("rc2 reads as 2") << "1.0.rc2"
                                    << "1.0.1" << 1;
    QTest::newRow("build metadata ignored") << "1.0.1+3"
                                            << "1.0.2" << -1;
    QTest::newRow("build metadata only") << "1.0.1+3"
                                         << "1.0.1+9" << 0;
    // The cut at the plus sign has to come before the split at the dots; otherwise the 5 would
    // count as a fourth part and make this version newer.
    QTest::newRow("metadata with dots ignored") << "1.0.1+build.5"
                                                << "1.0.1" << 0;
    QTest::newRow("empty equals zero") << ""
                                       << "0.0" << 0;
    QTest::newRow("empty older than any") << ""
                                          << "0.0.1" << -1;
    // Twenty digits do not fit a 64-bit integer; such a part counts as 0 and raises no error.
    QTest::newRow("overflowing part is 0") << "1.99999999999999999999"
                                           << "1.0" << 0;
    QTest::newRow("largest 64-bit part") << "1.9223372036854775807"
                                         << "1.9223372036854775806" << 1;
    QTest::newRow("leading zeros") << "1.010"
                                   << "1.10" << 0;
    // U+0663 is a digit in Unicode but not one of 0 to 9. Were it read as 3, 1.3 would be newer
    // than 1.0.
    QTest::newRow("non-ASCII digits removed") << "1.\u0663"
                                              << "1.0" << 0;
}

void TestUpdateService::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);

    // Only the sign of the result is relied on, not its size: 5 gives 1 - 0 and -5 gives 0 - 1.
    const auto signOf = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(signOf(UpdateService::_compareVersions(a, b)), sign);
    QCOMPARE(signOf(UpdateService::_compareVersions(b, a)), -sign);
}

void TestUpdateService::shouldAutoCheck_data()
{
    QTest::addColumn<std::optional<QDateTime>>("lastCheck");
    QTest::addColumn<bool>("due");

    // A fixed time keeps the rows independent of the clock. shouldAutoCheck repeats it, and the
    // two must stay the same, or the rows lose their meaning.
    const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0));
    const auto before
        = [now](qint64 minutes) { return std::optional<QDateTime>(now.addSecs(-minutes * 60)); };

    QTest::newRow("never checked") << std::optional<QDateTime>() << true;
    QTest::newRow("just now") << before(0) << false;
    QTest::newRow("23 h 59 min ago") << before(23 * 60 + 59) << false;
    // The limit itself is already due: 1440 minutes are 86400 seconds, while the row above stops
    // at 86340.
    QTest::newRow("exactly 24 h ago") << before(24 * 60) << true;
    QTest::newRow("three days ago") << before(3 * 24 * 60) << true;
    QTest::newRow("30 min in the future") << before(-30) << false;
    QTest::newRow("24 h in the future") << before(-24 * 60) << false;
}

void TestUpdateService::shouldAutoCheck()
{
    QFETCH(std::optional<QDateTime>, lastCheck);
    QFETCH(bool, due);

    const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0));
    QCOMPARE(UpdateService::shouldAutoCheck(lastCheck, now), due);

    // A last check in the future holds off until 24 hours after it.
    if (lastCheck && *lastCheck > now) {
        QCOMPARE(UpdateService::shouldAutoCheck(lastCheck, lastCheck->addSecs(23 * 3600 + 59 * 60)), false);
        QCOMPARE(UpdateService::shouldAutoCheck(lastCheck, lastCheck->addSecs(24 * 3600)), true);
    }
}

// For a row that throws, the three expected members are fillers that fromJson does not reach.
void TestUpdateService::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("version");
    QTest::addColumn<std::optional<QString>>("downloadUrl");
    QTest::addColumn<std::optional<QString>>("whatsNew");

    const std::optional<QString> none;
    // Only the version is trimmed; the address and the notes keep their blanks. The line break
    // inside the raw string is white space between JSON members.
    QTest::newRow("full") << QByteArray(R"({"version":" 1.2.0 ","release_date":"2025-01-01",
        "macos_url":"https://m","windows_url":" https://w ","release_notes":" notes ","extra":[1]})")
                          << false << u"1.2.0"_s << std::optional<QString>(u" https://w "_s)
                          << std::optional<QString>(u" notes "_s);
    QTest::newRow("empty object") << QByteArray("{}") << false << "" << none << none;
    QTest::newRow("nulls") << QByteArray(R"({"version":null,"windows_url":null,"release_notes":null,
        "release_date":null,"macos_url":null})")
                           << false << "" << none << none;
    QTest::newRow("unknown keys of any kind")
        << QByteArray(R"({"version":"1","size":12,"beta":true})") << false << "1" << none << none;
    QTest::newRow("version number") << QByteArray(R"({"version":1.2})") << true << "" << none << none;
    QTest::newRow("windows_url object")
        << QByteArray(R"({"version":"1","windows_url":{}})") << true << "" << none << none;
    QTest::newRow("release_notes list")
        << QByteArray(R"({"version":"1","release_notes":["a"]})") << true << "" << none << none;
    // The test compares neither release_date nor macos_url, yet a wrong type in them is refused
    // just like one in a member that is compared.
    QTest::newRow("release_date number")
        << QByteArray(R"({"version":"1","release_date":20250101})") << true << "" << none << none;
    QTest::newRow("macos_url false") << QByteArray(R"({"version":"1","macos_url":false})") << true << ""
                                     << none << none;
}

void TestUpdateService::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, throws);
    QFETCH(QString, version);
    QFETCH(std::optional<QString>, downloadUrl);
    QFETCH(std::optional<QString>, whatsNew);

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Text that does not parse also yields an empty object. This stops a mistyped row from passing
    // as the empty manifest.
    QVERIFY(!object.isEmpty() || json == "{}");
    if (throws) {
        QVERIFY_THROWS_EXCEPTION(TypeError, UpdateInfo::fromJson(object));
        return;
    }
    const UpdateInfo info = UpdateInfo::fromJson(object);
    QCOMPARE(info.version, version);
    QCOMPARE(info.downloadUrl, downloadUrl);
    QCOMPARE(info.whatsNew, whatsNew);
}

QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
