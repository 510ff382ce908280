#include "HttpFetch.h"
#include "Sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString Video = QStringLiteral("abcDEF12345");
// Its chat page never has a chat: a failure for good.
const QString FailingVideo = QStringLiteral("zzzzzzzzzzz");
const QString RumblePage = QStringLiteral("https://rumble.com/v6fault-live-test.html");

// The ids of the complete JSON lines of a tracker's output; a line cut off by a kill is not one it printed.
QStringList printedIds(const QByteArray &out)
{
    QStringList ids;
    const qsizetype end = out.lastIndexOf('\n');
    if (end < 0)
        return ids;
    for (const QByteArray &line : out.left(end).split('\n')) {
        if (!line.isEmpty())
            ids.append(QJsonDocument::fromJson(line).object().value(QLatin1String("id")).toString());
    }
    return ids;
}

QSet<QString> storedIds(const QString &dataDir)
{
    SqliteHandle db
        = openSqlite(QDir(dataDir).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    SqliteStatement statement(db.get(), "SELECT id FROM superchats");
    QSet<QString> ids;
    while (statement.step())
        ids.insert(statement.columnText(0));
    return ids;
}

// Every id in the table, repeats included.
QStringList storedIdList(const QString &dataDir)
{
    SqliteHandle db
        = openSqlite(QDir(dataDir).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    SqliteStatement statement(db.get(), "SELECT id FROM superchats");
    QStringList ids;
    while (statement.step())
        ids.append(statement.columnText(0));
    return ids;
}

// The ids of the simulator's served log, in the order served.
QStringList servedIds(const QByteArray &log)
{
    QStringList ids;
    for (const QByteArray &line : log.split('\n')) {
        if (!line.trimmed().isEmpty())
            ids.append(QJsonDocument::fromJson(line).object().value(QLatin1String("id")).toString());
    }
    return ids;
}

// The connection the tracker last reported for the stream ("connected", "stale", ...), from its status
// lines on standard error ("ID: stale (API errors: HTTP 503)").
QString lastStatus(const QByteArray &err, const QString &streamId)
{
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(streamId)
            + QStringLiteral(": (connecting|connected|stale|reconnecting|ended|failed)( \\(.*\\))?$"),
        QRegularExpression::MultilineOption);
    QString last;
    QRegularExpressionMatchIterator matches = line.globalMatch(QString::fromUtf8(err));
    while (matches.hasNext())
        last = matches.next().captured(1);
    return last;
}

QStringList duplicates(const QStringList &ids)
{
    QSet<QString> seen;
    QStringList repeated;
    for (const QString &id : ids) {
        if (seen.contains(id))
            repeated.append(id);
        seen.insert(id);
    }
    return repeated;
}

// The tracker's intervals and time limits shortened, so that a fault's waits take a second or less.
const QStringList QuickTiming { QStringLiteral("ZELLMARK_RETRY_FIRST_MS=100"),
    QStringLiteral("ZELLMARK_RETRY_LONGEST_MS=400"), QStringLiteral("ZELLMARK_PAGE_TIMEOUT_MS=1500"),
    QStringLiteral("ZELLMARK_POLL_INTERVAL_MS=100"), QStringLiteral("ZELLMARK_POLL_TIMEOUT_MS=1500"),
    QStringLiteral("ZELLMARK_EVENTS_TIMEOUT_MS=1500"), QStringLiteral("ZELLMARK_EVENTS_SILENCE_MS=1500"),
    QStringLiteral("ZELLMARK_RECONNECT_MS=100"), QStringLiteral("ZELLMARK_VIEWERS_INTERVAL_MS=1000"),
    QStringLiteral("ZELLMARK_VIEWERS_TIMEOUT_MS=1500") };

QString integrity(const QString &dataDir)
{
    SqliteHandle db
        = openSqlite(QDir(dataDir).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    SqliteStatement statement(db.get(), "PRAGMA integrity_check");
    return statement.step() ? statement.columnText(0) : QString();
}

// The counts of the tracker's "N paid messages not saved yet" lines, in order.
QList<int> unsavedCounts(const QByteArray &err)
{
    static const QRegularExpression line(
        QStringLiteral("^zellmark-cli: (\\d+) paid messages? not saved yet: "),
        QRegularExpression::MultilineOption);
    QList<int> counts;
    QRegularExpressionMatchIterator matches = line.globalMatch(QString::fromUtf8(err));
    while (matches.hasNext())
        counts.append(matches.next().captured(1).toInt());
    return counts;
}

// What the tracker said last about the messages that waited: saved, or not.
bool saysSavedLast(const QByteArray &err)
{
    return err.lastIndexOf("every waiting paid message is saved") > err.lastIndexOf("not saved yet")
        && err.lastIndexOf("every waiting paid message is saved") > err.lastIndexOf("could not be saved");
}

int fileMode(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
#else
    Q_UNUSED(path);
    return -1;
#endif
}

} // namespace

// The real zellmark-cli against the real zellmark-sim, with the database made to fail under it: nothing
// the tracker printed is ever missing from the database, and what it could not store is said and kept. And
// with the network failing it in every way the simulator can: the tracker heals, and stores exactly what was
// served.
class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void killedTrackerKeepsEveryPrintedMessage();
    void lockedDatabaseDelaysButLosesNothing();
    void unsavedAtExitAreRescuedAndRestored();
    void fullDiskRescueIsFoundAndRestored();
    void streamRowSurvivesALockAtItsStart();
    void dataFolderIsTheUsersAlone();
    void everyStreamFailedExitsWithOne();
    void secondTrackerOnTheFolderIsRefused();
    void networkFaultLosesNothing_data();
    void networkFaultLosesNothing();
    void timingSettingsAreChecked_data();
    void timingSettingsAreChecked();
    void amountsAreStoredAsRead();
    void windowStoppedBySignalLosesNothing_data();
    void windowStoppedBySignalLosesNothing();
    void overlayCannotBeExhausted();

private:
    // A zellmark-sim on a free port; its origin in *origin.
    static std::unique_ptr<QProcess> startSimulator(const QStringList &arguments, QString *origin);
    std::unique_ptr<QProcess> startTracker(
        const QStringList &arguments, const QStringList &environment = {}, const QString &origin = {});
    // The real window on the test's data folder, under the offscreen platform, pointed at a simulator.
    std::unique_ptr<QProcess> startWindow(
        const QStringList &arguments, const QStringList &environment, const QString &origin);
    // Waits for the end; the exit code, or -1 for a crash.
    int finish(QProcess &process);

    std::unique_ptr<QProcess> m_sim;
    QString m_origin;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<std::shared_ptr<QProcess>> m_trackers;
};

std::unique_ptr<QProcess> TestFaults::startSimulator(const QStringList &arguments, QString *origin)
{
    auto sim = std::make_unique<QProcess>();
    sim->start(QStringLiteral(ZELLMARK_SIM_PATH),
        QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
    if (!sim->waitForStarted(10000))
        return nullptr;
    QByteArray out;
    while (!out.contains('\n') && sim->waitForReadyRead(10000))
        out += sim->readAllStandardOutput();
    static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out).trimmed());
    if (!match.hasMatch()) {
        qWarning(
            "zellmark-sim did not start: %s %s", out.constData(), sim->readAllStandardError().constData());
        sim->kill();
        sim->waitForFinished(5000);
        return nullptr;
    }
    *origin = match.captured(1);
    return sim;
}

void TestFaults::initTestCase()
{
    m_sim = startSimulator({ QStringLiteral("--fast"), QStringLiteral("--fault"),
                               QStringLiteral("youtube.page/") + FailingVideo + QStringLiteral(":nodata") },
        &m_origin);
    QVERIFY(m_sim);
}

void TestFaults::cleanupTestCase()
{
    if (m_sim) {
        m_sim->terminate();
        if (!m_sim->waitForFinished(5000))
            m_sim->kill();
    }
}

void TestFaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFaults::cleanup()
{
    for (const std::shared_ptr<QProcess> &tracker : std::as_const(m_trackers)) {
        if (tracker->state() != QProcess::NotRunning) {
            tracker->kill();
            tracker->waitForFinished(5000);
        }
    }
    m_trackers.clear();
}

std::unique_ptr<QProcess> TestFaults::startTracker(
    const QStringList &arguments, const QStringList &environment, const QString &origin)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELLMARK_DATA_DIR"), m_dir->path());
    for (const char *name : { "ZELLMARK_YOUTUBE_ORIGIN", "ZELLMARK_RUMBLE_ORIGIN",
             "ZELLMARK_RUMBLE_CHAT_ORIGIN", "ZELLMARK_RUMBLE_WN_ORIGIN", "ZELLMARK_UPDATE_ORIGIN" })
        env.insert(QString::fromLatin1(name), origin.isEmpty() ? m_origin : origin);
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(ZELLMARK_CLI_PATH), arguments);
    return process;
}

std::unique_ptr<QProcess> TestFaults::startWindow(
    const QStringList &arguments, const QStringList &environment, const QString &origin)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZELLMARK_DATA_DIR"), m_dir->path());
    for (const char *name : { "ZELLMARK_YOUTUBE_ORIGIN", "ZELLMARK_RUMBLE_ORIGIN",
             "ZELLMARK_RUMBLE_CHAT_ORIGIN", "ZELLMARK_RUMBLE_WN_ORIGIN", "ZELLMARK_UPDATE_ORIGIN" })
        env.insert(QString::fromLatin1(name), origin);
    // A report of unsaved messages that waits for an answer answers by itself.
    env.insert(QStringLiteral("ZELLMARK_PROBLEM_ANSWER"), QStringLiteral("close"));
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(ZELLMARK_APP_PATH), arguments);
    return process;
}

int TestFaults::finish(QProcess &process)
{
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

void TestFaults::killedTrackerKeepsEveryPrintedMessage()
{
    QStringList printed;
    for (int round = 0; round < 10; ++round) {
        std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), Video, RumblePage });
        QVERIFY(tracker->waitForStarted(10000));
        // Killed the moment a new line is out: the line is all a user of the tracker could have seen.
        QByteArray out;
        const int before = int(printedIds(out).size());
        while (int(printedIds(out).size()) == before) {
            QVERIFY2(
                tracker->waitForReadyRead(30000), qPrintable(QStringLiteral("round %1: no line").arg(round)));
            out += tracker->readAllStandardOutput();
        }
        tracker->kill();
        tracker->waitForFinished(5000);
        out += tracker->readAllStandardOutput();
        printed += printedIds(out);
    }

    QVERIFY(printed.size() >= 10);
    QCOMPARE(integrity(m_dir->path()), QStringLiteral("ok"));
    const QSet<QString> stored = storedIds(m_dir->path());
    for (const QString &id : std::as_const(printed))
        QVERIFY2(stored.contains(id), qPrintable(id + QLatin1String(" printed but not stored")));
}

void TestFaults::lockedDatabaseDelaysButLosesNothing()
{
    const QStringList quick { QStringLiteral("ZELLMARK_DB_BUSY_TIMEOUT_MS=200"),
        QStringLiteral("ZELLMARK_DB_RETRY_MS=50") };
    std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), Video, RumblePage }, quick);
    QVERIFY(tracker->waitForStarted(10000));
    QByteArray out;
    QByteArray err;
    const auto read = [&] {
        tracker->waitForReadyRead(100);
        out += tracker->readAllStandardOutput();
        err += tracker->readAllStandardError();
    };
    while (printedIds(out).isEmpty() && tracker->state() == QProcess::Running)
        read();

    // Another program holds the write lock for many times the busy timeout.
    SqliteHandle other = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")));
    // The tracker may be committing at this moment.
    sqlite3_busy_timeout(other.get(), 5000);
    execSql(other.get(), "BEGIN IMMEDIATE");
    QElapsedTimer held;
    held.start();
    // Until a message has come and waited through several tries.
    static const QRegularExpression waiting(
        QStringLiteral("paid messages? not saved yet: database is locked; trying again"));
    while (!waiting.match(QString::fromUtf8(err)).hasMatch() && held.elapsed() < 30000)
        read();
    QVERIFY2(waiting.match(QString::fromUtf8(err)).hasMatch(), err.constData());
    // Whatever was stored before the lock is out by now; nothing may be printed while it holds.
    read();
    const qsizetype printedBefore = printedIds(out).size();
    const qint64 waitedFrom = held.elapsed();
    while (held.elapsed() < waitedFrom + 2500)
        read();
    // Nothing that is not stored is printed.
    QCOMPARE(printedIds(out).size(), printedBefore);
    // The waiting count is kept current as messages join the wait, at most once a second.
    const QList<int> counts = unsavedCounts(err);
    QVERIFY2(counts.size() >= 2, err.constData());
    QVERIFY2(
        std::is_sorted(counts.cbegin(), counts.cend()) && counts.last() > counts.first(), err.constData());
    QVERIFY2(counts.size() <= held.elapsed() / 1000 + 2, err.constData());
    execSql(other.get(), "COMMIT");
    other.reset();

    while (!err.contains("every waiting paid message is saved") && tracker->state() == QProcess::Running)
        read();
    QVERIFY(printedIds(out).size() > printedBefore);
    tracker->terminate();
    QCOMPARE(finish(*tracker), 0);
    out += tracker->readAllStandardOutput();
    err += tracker->readAllStandardError();
    QVERIFY2(saysSavedLast(err), err.constData());

    const QSet<QString> stored = storedIds(m_dir->path());
    const QStringList printed = printedIds(out);
    for (const QString &id : printed)
        QVERIFY2(stored.contains(id), qPrintable(id));
    QCOMPARE(stored.size(), printed.size());
}

void TestFaults::unsavedAtExitAreRescuedAndRestored()
{
    const QStringList quick { QStringLiteral("ZELLMARK_DB_BUSY_TIMEOUT_MS=100"),
        QStringLiteral("ZELLMARK_DB_RETRY_MS=50") };
    {
        // The file exists before the lock is taken.
        std::unique_ptr<QProcess> first = startTracker(
            { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1"), Video }, quick);
        QCOMPARE(finish(*first), 0);
    }
    const int storedBefore = int(storedIds(m_dir->path()).size());

    SqliteHandle other = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")));
    sqlite3_busy_timeout(other.get(), 5000);
    execSql(other.get(), "BEGIN IMMEDIATE");
    std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), Video }, quick);
    QByteArray err;
    while (!err.contains("not saved yet") && tracker->waitForReadyRead(10000))
        err += tracker->readAllStandardError();
    QTest::qWait(500);
    tracker->terminate();
    QCOMPARE(finish(*tracker), 3);
    err += tracker->readAllStandardError();
    QCOMPARE(tracker->readAllStandardOutput(), QByteArray());
    static const QRegularExpression rescued(
        QStringLiteral("could not be saved \\(database is locked\\); written to (\\S+\\.jsonl)"));
    const QRegularExpressionMatch match = rescued.match(QString::fromUtf8(err));
    QVERIFY2(match.hasMatch(), err.constData());
    const QString rescuePath = match.captured(1);
    QVERIFY(rescuePath.startsWith(QDir::toNativeSeparators(m_dir->path())));
    // The last word on the waiting messages is that they were not saved.
    QVERIFY2(!saysSavedLast(err), err.constData());
#ifdef Q_OS_UNIX
    QCOMPARE(fileMode(rescuePath), 0600);
#endif
    QFile rescueFile(rescuePath);
    QVERIFY(rescueFile.open(QIODevice::ReadOnly));
    const QStringList rescuedIds = printedIds(rescueFile.readAll());
    rescueFile.close();
    QVERIFY(!rescuedIds.isEmpty());
    execSql(other.get(), "ROLLBACK");
    other.reset();

    // The next start stores them and the file goes.
    std::unique_ptr<QProcess> next = startTracker(
        { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1"), Video }, quick);
    QCOMPARE(finish(*next), 0);
    QVERIFY2(next->readAllStandardError().contains("restored"), "the restore is logged");
    QVERIFY(!QFile::exists(rescuePath));
    const QSet<QString> stored = storedIds(m_dir->path());
    for (const QString &id : rescuedIds)
        QVERIFY2(stored.contains(id), qPrintable(id));
    QVERIFY(stored.size() >= storedBefore + rescuedIds.size());
}

void TestFaults::fullDiskRescueIsFoundAndRestored()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a small file system as on Linux");
#else
    // The data folder on a file system of its own, a quarter of a megabyte: busy streams fill it in seconds.
    const QString data = m_dir->path();
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("mount"),
               { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=256k,mode=0700"), QStringLiteral("zellmark-full"), data })
            != 0)
        QSKIP("mounting a small file system needs root");
    auto unmount = qScopeGuard([&data] { QProcess::execute(QStringLiteral("umount"), { data }); });
    // The temporary folder, where the rescue file goes when the data folder is full, is the test's own.
    QTemporaryDir temporary;
    const QStringList environment { QStringLiteral("TMPDIR=") + temporary.path(),
        QStringLiteral("ZELLMARK_DB_BUSY_TIMEOUT_MS=100"), QStringLiteral("ZELLMARK_DB_RETRY_MS=50") };

    std::unique_ptr<QProcess> tracker
        = startTracker({ QStringLiteral("track"), Video, RumblePage }, environment);
    QVERIFY(tracker->waitForStarted(10000));
    QByteArray out;
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while ((unsavedCounts(err).isEmpty() || unsavedCounts(err).last() < 20) && waited.elapsed() < 60000
        && tracker->state() == QProcess::Running) {
        tracker->waitForReadyRead(200);
        out += tracker->readAllStandardOutput();
        err += tracker->readAllStandardError();
    }
    QVERIFY2(err.contains("not saved yet: database or disk is full"), err.constData());
    tracker->terminate();
    QCOMPARE(finish(*tracker), 3);
    out += tracker->readAllStandardOutput();
    err += tracker->readAllStandardError();
    static const QRegularExpression rescued(
        QStringLiteral("(\\d+) paid messages? could not be saved \\(database or disk is full\\); written to "
                       "(\\S+\\.jsonl)"));
    const QRegularExpressionMatch match = rescued.match(QString::fromUtf8(err));
    QVERIFY2(match.hasMatch(), err.constData());
    QVERIFY2(!saysSavedLast(err), err.constData());
    const QString rescuePath = match.captured(2);
    QVERIFY2(rescuePath.startsWith(QDir::toNativeSeparators(temporary.path())), qPrintable(rescuePath));
    QCOMPARE(fileMode(rescuePath), 0600);
    QCOMPARE(fileMode(QFileInfo(rescuePath).absolutePath()), 0700);
    // Nothing half-written stays in the full folder.
    QCOMPARE(QDir(data).entryList({ QStringLiteral("zellmark-unsaved-*") }), QStringList());
    QFile rescueFile(rescuePath);
    QVERIFY(rescueFile.open(QIODevice::ReadOnly));
    const QStringList rescuedIds = printedIds(rescueFile.readAll());
    rescueFile.close();
    QCOMPARE(rescuedIds.size(), match.captured(1).toInt());

    // Room again; the next start on the data folder finds the file in the temporary folder.
    QCOMPARE(QProcess::execute(
                 QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,size=64m"), data }),
        0);
    std::unique_ptr<QProcess> next = startTracker(
        { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1"), Video }, environment);
    QCOMPARE(finish(*next), 0);
    QVERIFY2(next->readAllStandardError().contains("restored"), "the restore is logged");
    QVERIFY(!QFile::exists(rescuePath));
    QVERIFY(!QFileInfo::exists(QFileInfo(rescuePath).absolutePath()));
    const QSet<QString> stored = storedIds(data);
    for (const QString &id : rescuedIds + printedIds(out))
        QVERIFY2(stored.contains(id), qPrintable(id));
    QCOMPARE(integrity(data), QStringLiteral("ok"));
#endif
}

void TestFaults::streamRowSurvivesALockAtItsStart()
{
    const QString otherVideo = QStringLiteral("abcDEF12346");
    const QStringList quick { QStringLiteral("ZELLMARK_DB_BUSY_TIMEOUT_MS=100"),
        QStringLiteral("ZELLMARK_DB_RETRY_MS=50") };
    {
        std::unique_ptr<QProcess> first = startTracker(
            { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1"), Video }, quick);
        QCOMPARE(finish(*first), 0);
    }
    // The lock is there before the streams start, and outlasts every write of their start.
    SqliteHandle other = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")));
    sqlite3_busy_timeout(other.get(), 5000);
    execSql(other.get(), "BEGIN IMMEDIATE");
    std::unique_ptr<QProcess> tracker
        = startTracker({ QStringLiteral("track"), otherVideo, RumblePage }, quick);
    QByteArray err;
    while (!err.contains("not saved yet") && tracker->waitForReadyRead(10000))
        err += tracker->readAllStandardError();
    QTest::qWait(1000);
    execSql(other.get(), "COMMIT");
    other.reset();
    while (!err.contains("every waiting paid message is saved") && tracker->waitForReadyRead(10000))
        err += tracker->readAllStandardError();
    QVERIFY2(err.contains("every waiting paid message is saved"), err.constData());
    tracker->terminate();
    QCOMPARE(finish(*tracker), 0);

    SqliteHandle db
        = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    QCOMPARE(
        queryInt(db.get(), "SELECT count(*) FROM superchats WHERE stream_id NOT IN (SELECT id FROM streams)"),
        std::int64_t(0));
    QCOMPARE(queryInt(db.get(), "SELECT count(*) FROM streams WHERE id IN ('abcDEF12346', 'v6fault')"),
        std::int64_t(2));
    // The title found while the lock held was kept and written after it.
    QCOMPARE(
        queryInt(db.get(), "SELECT count(*) FROM streams WHERE id = 'abcDEF12346' AND title IS NOT NULL"),
        std::int64_t(1));
}

void TestFaults::dataFolderIsTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are a Unix facility");
#else
    // As an earlier version left it: the folder and the settings (with the overlay's token) readable by all.
    const QString data = m_dir->path();
    QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
    const QString settings = QDir(data).filePath(QStringLiteral("settings.json"));
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"overlay_token\": \"abc\"}");
    }
    QVERIFY(::chmod(QFile::encodeName(settings).constData(), 0644) == 0);
    std::unique_ptr<QProcess> tracker
        = startTracker({ QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1"), Video });
    QCOMPARE(finish(*tracker), 0);
    QCOMPARE(fileMode(data), 0700);
    const QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(files.contains(QStringLiteral("zellmark.db")));
    for (const QString &name : files)
        QVERIFY2(fileMode(QDir(data).filePath(name)) == 0600, qPrintable(name));
#endif
}

void TestFaults::everyStreamFailedExitsWithOne()
{
    std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), FailingVideo });
    QCOMPARE(finish(*tracker), 1);
    const QByteArray err = tracker->readAllStandardError();
    QVERIFY2(err.contains("zellmark-cli: every stream failed"), err.constData());
}

void TestFaults::secondTrackerOnTheFolderIsRefused()
{
    std::unique_ptr<QProcess> first = startTracker({ QStringLiteral("track"), Video });
    QVERIFY(first->waitForStarted(10000));
    QByteArray out;
    while (printedIds(out).isEmpty() && first->waitForReadyRead(30000))
        out += first->readAllStandardOutput();

    std::unique_ptr<QProcess> second = startTracker({ QStringLiteral("track"), Video });
    QCOMPARE(finish(*second), 1);
    const QByteArray err = second->readAllStandardError();
    QVERIFY2(err.contains("zellmark-cli: another zellmark-cli (process ") && err.contains("is tracking in"),
        err.constData());
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QCOMPARE(finish(*first), 0);
}

void TestFaults::networkFaultLosesNothing_data()
{
    QTest::addColumn<QString>("address");
    // The stream as the tracker's status lines and the simulator's served log name it.
    QTest::addColumn<QString>("streamId");
    // Faults in force from the simulator's start, and faults added once the stream is connected. Each is
    // counted (xN), so that the test knows when it is over: the simulator drops a fault once used up.
    QTest::addColumn<QStringList>("atStart");
    QTest::addColumn<QStringList>("whileConnected");
    QTest::addColumn<QStringList>("environment");

    const QString rumbleId = QStringLiteral("v6fault");
    // Without the consent cookie the application sends, YouTube's consent wall is met.
    const QStringList noConsent { QStringLiteral("ZELLMARK_YOUTUBE_CONSENT_COOKIE=PREF=hl=en") };
    const auto youtube = [&](const char *name, const QStringList &atStart, const QStringList &whileConnected,
                             const QStringList &environment = {}) {
        QTest::newRow(name) << Video << Video << atStart << whileConnected << environment;
    };
    const auto rumble = [&](const char *name, const QStringList &atStart, const QStringList &whileConnected) {
        QTest::newRow(name) << RumblePage << rumbleId << atStart << whileConnected << QStringList();
    };

    // The chat page, while the stream starts.
    youtube("youtube page 503 once", { QStringLiteral("youtube.page:status=503x1") }, {});
    youtube("youtube page 503 several times", { QStringLiteral("youtube.page:status=503x4") }, {});
    youtube("youtube page 429", { QStringLiteral("youtube.page:status=429x2") }, {});
    youtube("youtube page never answers", { QStringLiteral("youtube.page:hangx1") }, {});
    youtube("youtube page connection dropped", { QStringLiteral("youtube.page:dropx2") }, {});
    youtube("youtube page cut short", { QStringLiteral("youtube.page:truncatedx1") }, {});
    // Six requests are one start's redirects; the seventh sends the next start to the page.
    youtube("youtube page redirect loop", { QStringLiteral("youtube.page:redirectx7") }, {});
    youtube("youtube consent redirect", { QStringLiteral("youtube.page:consent=redirectx2") }, {}, noConsent);
    youtube("youtube consent page", { QStringLiteral("youtube.page:consent=pagex2") }, {}, noConsent);
    rumble("rumble page 503 once", { QStringLiteral("rumble.page:status=503x1") }, {});
    rumble("rumble page 503 several times", { QStringLiteral("rumble.page:status=503x4") }, {});
    rumble("rumble page never answers", { QStringLiteral("rumble.page:hangx1") }, {});
    rumble("rumble page connection dropped", { QStringLiteral("rumble.page:dropx2") }, {});
    rumble("rumble page cut short", { QStringLiteral("rumble.page:truncatedx1") }, {});
    // Qt's network stack follows this page's redirects itself, up to 50 of them.
    rumble("rumble page redirect loop", { QStringLiteral("rumble.page:redirectx60") }, {});
    rumble("rumble event stream 503", { QStringLiteral("rumble.events:status=503x3") }, {});
    rumble("rumble event stream never answers", { QStringLiteral("rumble.events:hangx1") }, {});

    // The chat itself, while messages flow.
    youtube("youtube poll 503 several times", {}, { QStringLiteral("youtube.poll:status=503x5") });
    youtube("youtube poll never answers", {}, { QStringLiteral("youtube.poll:hangx2") });
    youtube("youtube poll connection dropped", {}, { QStringLiteral("youtube.poll:dropx4") });
    youtube("youtube poll reset mid-answer", {}, { QStringLiteral("youtube.poll:truncatedx3") });
    youtube("youtube poll malformed", {}, { QStringLiteral("youtube.poll:malformedx3") });
    rumble("rumble event stream silent while open", {}, { QStringLiteral("rumble.events:stall=3x1") });
    rumble("rumble event stream silent from the start", {}, { QStringLiteral("rumble.events:stallx1") });
    rumble("rumble event stream reset mid-stream", {}, { QStringLiteral("rumble.events:truncatedx2") });
    rumble("rumble event stream dropped", {}, { QStringLiteral("rumble.events:dropx2") });
    rumble("rumble event stream 503", {}, { QStringLiteral("rumble.events:status=503x2") });
    rumble("rumble oversized event", {}, { QStringLiteral("rumble.events:oversizedx1") });
    rumble("rumble event in pieces", {}, { QStringLiteral("rumble.events:splitx1") });
    rumble("rumble malformed event", {}, { QStringLiteral("rumble.events:malformedx1") });
    rumble("rumble line that never ends", {}, { QStringLiteral("rumble.events:endlessx1") });
}

// The real tracker follows one stream of a simulator of its own while a network fault plays out. What it
// stored is then exactly what the simulator served: nothing lost, nothing twice; and the stream is
// connected again with messages flowing.
void TestFaults::networkFaultLosesNothing()
{
    QFETCH(QString, address);
    QFETCH(QString, streamId);
    QFETCH(QStringList, atStart);
    QFETCH(QStringList, whileConnected);
    QFETCH(QStringList, environment);

    // A Rumble event stream ends after ten events (two seconds), so a fault of the next one comes soon.
    QStringList simArguments { QStringLiteral("--fast"), QStringLiteral("--rumble-events-per-connection"),
        QStringLiteral("10") };
    for (const QString &spec : std::as_const(atStart))
        simArguments << QStringLiteral("--fault") << spec;
    QString origin;
    std::unique_ptr<QProcess> sim = startSimulator(simArguments, &origin);
    QVERIFY(sim);
    QNetworkAccessManager network;
    const auto control = [&](const QByteArray &method, const QString &path, const QByteArray &body = {}) {
        TestSupport::Request request;
        request.url = origin + path;
        request.method = method;
        request.body = body;
        return TestSupport::fetch(network, request);
    };

    std::unique_ptr<QProcess> tracker
        = startTracker({ QStringLiteral("track"), address }, QuickTiming + environment, origin);
    QVERIFY(tracker->waitForStarted(10000));
    QByteArray out;
    QByteArray err;
    const auto waitFor = [&](const std::function<bool()> &done, int millis) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < millis && tracker->state() == QProcess::Running) {
            QTest::qWait(50);
            out += tracker->readAllStandardOutput();
            err += tracker->readAllStandardError();
        }
        return done();
    };
    const auto connected = [&] { return lastStatus(err, streamId) == QLatin1String("connected"); };
    const auto faultsOver
        = [&] { return control("GET", QStringLiteral("/_sim/faults")).body.trimmed() == "[]"; };

    // Requests of the fault's endpoint that took no fault. Each row's faults are of one endpoint, and
    // counted: once they are used up, every request of it goes through.
    const QStringList specs = atStart + whileConnected;
    const QString endpoint = specs.constFirst().section(QLatin1Char(':'), 0, 0);
    const auto unfaulted = [&] {
        const QJsonObject stats
            = QJsonDocument::fromJson(control("GET", QStringLiteral("/_sim/stats")).body).object();
        return stats.value(QLatin1String("requests")).toObject().value(endpoint).toInt()
            - stats.value(QLatin1String("faultsApplied")).toObject().value(endpoint).toInt();
    };

    QVERIFY2(waitFor(connected, 30000), err.constData());
    int before = 0;
    if (!whileConnected.isEmpty()) {
        before = unfaulted();
        QCOMPARE(
            control("POST", QStringLiteral("/_sim/faults"), whileConnected.join(QLatin1Char('\n')).toUtf8())
                .status,
            201);
    }
    // Every fault used up: each took its requests.
    QVERIFY2(waitFor(faultsOver, 30000),
        (control("GET", QStringLiteral("/_sim/faults")).body + '\n' + err).constData());
    // The client asked again and got through: a stalled stream was noticed, a hung request timed out.
    QVERIFY2(waitFor([&] { return unfaulted() > before; }, 30000), err.constData());
    // Back to connected, and messages flowing again after the fault.
    const qsizetype printedAfterFault = printedIds(out).size();
    QVERIFY2(waitFor([&] { return connected() && printedIds(out).size() >= printedAfterFault + 3; }, 30000),
        err.constData());

    // No new paid messages; once the tracker has printed all that was served (they are stored by then), it
    // stops.
    QCOMPARE(control("POST", QStringLiteral("/_sim/paid/pause")).status, 200);
    const auto caughtUp = [&] {
        const QStringList printedList = printedIds(out);
        const QSet<QString> printed(printedList.cbegin(), printedList.cend());
        const QStringList served = servedIds(control("GET", QStringLiteral("/_sim/served")).body);
        return std::all_of(
            served.cbegin(), served.cend(), [&](const QString &id) { return printed.contains(id); });
    };
    QTest::qWait(300);
    QVERIFY2(waitFor(caughtUp, 15000), err.constData());
    // A Rumble event stream that ended as streams do is reopened within a moment.
    QVERIFY2(waitFor(connected, 10000), err.constData());
    tracker->terminate();
    QCOMPARE(finish(*tracker), 0);
    out += tracker->readAllStandardOutput();

    const QStringList served = servedIds(control("GET", QStringLiteral("/_sim/served")).body);
    QVERIFY(served.size() >= 3);
    const QStringList stored = storedIdList(m_dir->path());
    QCOMPARE(duplicates(stored), QStringList());
    QCOMPARE(duplicates(printedIds(out)), QStringList());
    const QSet<QString> storedSet(stored.cbegin(), stored.cend());
    const QSet<QString> servedSet(served.cbegin(), served.cend());
    QStringList lost = (servedSet - storedSet).values();
    lost.sort();
    QStringList unknown = (storedSet - servedSet).values();
    unknown.sort();
    QCOMPARE(lost, QStringList());
    QCOMPARE(unknown, QStringList());
}

void TestFaults::timingSettingsAreChecked_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("not a number") << QStringLiteral("ZELLMARK_POLL_INTERVAL_MS=5s")
                                  << QByteArray(
                                         "zellmark-cli: ZELLMARK_POLL_INTERVAL_MS takes a whole number of "
                                         "milliseconds from 10 to 86400000, not \"5s\"");
    QTest::newRow("too short") << QStringLiteral("ZELLMARK_EVENTS_SILENCE_MS=0")
                               << QByteArray("zellmark-cli: ZELLMARK_EVENTS_SILENCE_MS takes a whole number");
    QTest::newRow("too long") << QStringLiteral("ZELLMARK_PAGE_TIMEOUT_MS=86400001")
                              << QByteArray("zellmark-cli: ZELLMARK_PAGE_TIMEOUT_MS takes a whole number");
    QTest::newRow("first retry beyond the longest")
        << QStringLiteral("ZELLMARK_RETRY_FIRST_MS=90000")
        << QByteArray("zellmark-cli: the first retry (90000 ms) is longer than the longest (60000 ms)");
}

// A test or diagnostic setting out of range stops the tracker before it touches anything.
void TestFaults::timingSettingsAreChecked()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, reason);
    std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), Video }, { setting });
    QCOMPARE(finish(*tracker), 2);
    const QByteArray err = tracker->readAllStandardError();
    // After the overrides that were fine, each logged.
    QVERIFY2(err.contains(reason), err.constData());
    QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db"))));
}

// Amounts as YouTube writes them in other regions, served by the real simulator and stored by the real
// tracker: each with the value and currency of its own currency's decimals, and a sign nobody knows with
// its raw text and no currency (never as dollars).
void TestFaults::amountsAreStoredAsRead()
{
    struct Expected
    {
        double value;
        QString currency;
    };
    const QHash<QString, Expected> expected {
        { QStringLiteral("KD 1.500"), { 1.5, QStringLiteral("KWD") } },
        { QStringLiteral("\u062F.\u0643.\u200F 1.500"), { 1.5, QStringLiteral("KWD") } },
        { QStringLiteral("IQD 1,000"), { 1000.0, QStringLiteral("IQD") } },
        { QStringLiteral("ZZ 5.00"), { 5.0, QString() } },
    };
    QStringList simArguments { QStringLiteral("--fast") };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        simArguments << QStringLiteral("--youtube-amount") << it.key();
    QString origin;
    std::unique_ptr<QProcess> sim = startSimulator(simArguments, &origin);
    QVERIFY(sim);

    std::unique_ptr<QProcess> tracker = startTracker({ QStringLiteral("track"), Video }, QuickTiming, origin);
    QVERIFY(tracker->waitForStarted(10000));
    // Every amount served at least once: they come in turn.
    QByteArray out;
    while (printedIds(out).size() < 2 * expected.size()) {
        QVERIFY2(tracker->waitForReadyRead(30000), tracker->readAllStandardError().constData());
        out += tracker->readAllStandardOutput();
    }
    tracker->terminate();
    QCOMPARE(finish(*tracker), 0);
    sim->terminate();
    if (!sim->waitForFinished(5000))
        sim->kill();

    SqliteHandle db
        = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    SqliteStatement rows(
        db.get(), "SELECT amount_raw, amount_value, currency, typeof(currency) FROM superchats");
    QSet<QString> seen;
    while (rows.step()) {
        const QString raw = rows.columnText(0);
        QVERIFY2(expected.contains(raw), qPrintable(raw));
        QCOMPARE(rows.columnDouble(1), expected.value(raw).value);
        QCOMPARE(rows.columnText(2), expected.value(raw).currency);
        QCOMPARE(rows.columnText(3), QStringLiteral("text"));
        seen.insert(raw);
    }
    QCOMPARE(seen.size(), expected.size());
}

void TestFaults::windowStoppedBySignalLosesNothing_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<int>("stop");
    // Sent right after the first, as a logout sends SIGHUP after SIGTERM; 0 for none.
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
    QTest::newRow("SIGINT") << int(SIGINT) << 0;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
    QTest::newRow("SIGTERM, then SIGHUP") << int(SIGTERM) << int(SIGHUP);
#endif
}

// The real window tracks a stream named on its command line while another program holds the database
// locked; a stop signal (a shutdown, a logout, Ctrl+C, a closed terminal) closes it as its close button
// does: it ends with 0, and every paid message served is in the database once the lock is gone, or in the
// rescue file that the next start stores.
void TestFaults::windowStoppedBySignalLosesNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("Stop signals are POSIX signals");
#else
    QFETCH(int, stop);
    QFETCH(int, second);

    // A simulator of its own: what it served is this window's stream alone.
    QString origin;
    std::unique_ptr<QProcess> sim = startSimulator({ QStringLiteral("--fast") }, &origin);
    QVERIFY(sim);
    QNetworkAccessManager network;
    const auto control = [&](const QByteArray &method, const QString &path) {
        TestSupport::Request request;
        request.url = origin + path;
        request.method = method;
        return TestSupport::fetch(network, request);
    };
    const auto served = [&] { return servedIds(control("GET", QStringLiteral("/_sim/served")).body); };

    // The Rumble client names each paid message it hands on ("[RB-API] emit ID ..."): the window has it
    // in hand from then on.
    const QStringList environment { QStringLiteral("QT_LOGGING_RULES=zellmark.rumble.debug=true"),
        QStringLiteral("ZELLMARK_AFTER_FIRST_FRAME=stay"), QStringLiteral("ZELLMARK_DB_BUSY_TIMEOUT_MS=100"),
        QStringLiteral("ZELLMARK_DB_RETRY_MS=50") };
    std::unique_ptr<QProcess> window = startWindow({ RumblePage }, environment, origin);
    QVERIFY2(window->waitForStarted(10000), qPrintable(window->errorString()));
    QByteArray err;
    const auto handedOn = [&] {
        static const QRegularExpression emitLine(QStringLiteral("\\[RB-API\\] emit (\\S+) "));
        QSet<QString> ids;
        QRegularExpressionMatchIterator matches = emitLine.globalMatch(QString::fromUtf8(err));
        while (matches.hasNext())
            ids.insert(matches.next().captured(1));
        return ids;
    };
    const auto waitFor = [&](const std::function<bool()> &done, int millis) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < millis && window->state() == QProcess::Running) {
            window->waitForReadyRead(50);
            err += window->readAllStandardError();
        }
        return done();
    };

    // Tracking, with its first messages stored.
    QVERIFY2(waitFor([&] { return !handedOn().isEmpty(); }, 60000), err.constData());
    SqliteHandle other = openSqlite(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")));
    // The window may be committing at this moment.
    sqlite3_busy_timeout(other.get(), 5000);
    execSql(other.get(), "BEGIN IMMEDIATE");
    const qsizetype beforeLock = handedOn().size();
    // Several messages come while the lock holds, and their inserts wait.
    QVERIFY2(waitFor(
                 [&] {
                     return handedOn().size() >= beforeLock + 3
                         && err.contains("paid messages not saved yet: database is locked");
                 },
                 30000),
        err.constData());
    // No new paid messages, and every one served is in the window's hands.
    QCOMPARE(control("POST", QStringLiteral("/_sim/paid/pause")).status, 200);
    const auto allHandedOn = [&] {
        const QSet<QString> inHand = handedOn();
        const QStringList ids = served();
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return inHand.contains(id); });
    };
    QVERIFY2(waitFor(allHandedOn, 30000), err.constData());

    QCOMPARE(::kill(pid_t(window->processId()), stop), 0);
    if (second != 0)
        QCOMPARE(::kill(pid_t(window->processId()), second), 0);
    QVERIFY2(window->waitForFinished(60000), err.constData());
    err += window->readAllStandardError();
    QVERIFY2(window->exitStatus() == QProcess::NormalExit, err.constData());
    QVERIFY2(window->exitCode() == 0, err.constData());
    const auto name = [](int number) {
        return QByteArray(number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "SIGHUP");
    };
    const auto closedBy
        = [&](int number) { return err.contains("zellmark: " + name(number) + ": closing the window"); };
    const auto ignored = [&](int number) {
        return err.contains("zellmark: " + name(number) + " while closing: the last writes go on");
    };
    if (second == 0) {
        QVERIFY2(closedBy(stop), err.constData());
    } else {
        // Two signals pending at once are delivered lowest number first: either closes the window, and the
        // other comes while the last writes run and leaves them alone.
        QVERIFY2((closedBy(stop) && ignored(second)) || (closedBy(second) && ignored(stop)), err.constData());
    }
    // Those still waiting at the end were said to be rescued.
    QVERIFY2(err.contains("could not be stored in the database (database is locked)"), err.constData());

    execSql(other.get(), "ROLLBACK");
    other.reset();
    const QStringList servedList = served();
    const QSet<QString> servedSet(servedList.cbegin(), servedList.cend());
    QVERIFY(servedSet.size() >= beforeLock + 3);
    // Some were not in the database when the window ended: the rescue file holds them.
    QVERIFY(!(servedSet - storedIds(m_dir->path())).isEmpty());

    // The next start stores what was rescued.
    std::unique_ptr<QProcess> next
        = startWindow({}, { QStringLiteral("ZELLMARK_AFTER_FIRST_FRAME=quit") }, origin);
    QCOMPARE(finish(*next), 0);
    const QByteArray nextErr = next->readAllStandardError();
    QVERIFY2(nextErr.contains("restored"), nextErr.constData());
    const QStringList stored = storedIdList(m_dir->path());
    QCOMPARE(duplicates(stored), QStringList());
    const QSet<QString> storedSet(stored.cbegin(), stored.cend());
    QStringList lost = (servedSet - storedSet).values();
    lost.sort();
    QCOMPARE(lost, QStringList());
    QCOMPARE(integrity(m_dir->path()), QStringLiteral("ok"));
#endif
}

// Local programs without the token against the real window's overlay: a huge body and a crowd of idle
// connections cost it neither memory nor its platform connections.
void TestFaults::overlayCannotBeExhausted()
{
#ifndef Q_OS_LINUX
    QSKIP("reads the window's resident memory from /proc");
#else
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    {
        QFile settings(QDir(m_dir->path()).filePath(QStringLiteral("settings.json")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral(R"({"overlay_enabled": true, "overlay_port": {"int64": "%1"},)"
                                      R"( "overlay_token": "faultsuitetoken0123456789"})")
                           .arg(port)
                           .toUtf8());
    }
    const QStringList environment { QStringLiteral("ZELLMARK_AFTER_FIRST_FRAME=stay"),
        QStringLiteral("ZELLMARK_OVERLAY_HEAD_TIMEOUT_MS=500") };
    std::unique_ptr<QProcess> window = startWindow({ RumblePage }, environment, m_origin);
    QVERIFY2(window->waitForStarted(10000), qPrintable(window->errorString()));
    auto stopWindow = qScopeGuard([&window] {
        window->terminate();
        window->waitForFinished(30000);
    });
    const auto residentKb = [&window] {
        QFile status(QStringLiteral("/proc/%1/status").arg(window->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
    };
    const auto stored = [this] {
        return QFileInfo::exists(QDir(m_dir->path()).filePath(QStringLiteral("zellmark.db")))
            ? storedIds(m_dir->path()).size()
            : 0;
    };
    // Serving, and tracking.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }(),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(stored() > 0, 60000);
    QTest::qWait(1000);
    const qint64 before = residentKb();

    // A 64 MiB body without the token, sent as fast as the connection takes it.
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(
            QStringLiteral("POST /overlay HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nContent-Length: %2\r\n\r\n")
                .arg(port)
                .arg(64 * 1024 * 1024)
                .toLatin1());
        const QByteArray chunk(1024 * 1024, 'x');
        for (int sent = 0; sent < 64 && socket.state() == QAbstractSocket::ConnectedState; ++sent) {
            socket.write(chunk);
            while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForBytesWritten(1000);
        }
    }
    QTest::qWait(500);
    const qint64 afterBody = residentKb();
    QVERIFY2(afterBody - before < 8 * 1024,
        qPrintable(QStringLiteral("resident memory went from %1 kB to %2 kB").arg(before).arg(afterBody)));

    // Two hundred connections that send nothing: refused or closed, while paid messages still arrive.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        // In tens, as programs open them: not one burst past what the system queues for accepting.
        if (i % 10 == 9)
            QTest::qWait(20);
    }
    const qsizetype storedWhileHeld = stored();
    // The sockets still open, counted by state ("3 in state 3"); empty once every one has ended.
    const auto stillOpen = [&idle] {
        QMap<int, int> byState;
        for (const std::unique_ptr<QTcpSocket> &socket : idle) {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                ++byState[int(socket->state())];
        }
        QStringList counts;
        for (auto it = byState.cbegin(); it != byState.cend(); ++it)
            counts.append(QStringLiteral("%1 in state %2").arg(it.value()).arg(it.key()));
        return counts.join(QStringLiteral(", "));
    };
    QTRY_COMPARE_WITH_TIMEOUT(stillOpen(), QString(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(stored() > storedWhileHeld, 30000);
    QCOMPARE(window->state(), QProcess::Running);
    stopWindow.dismiss();
    window->terminate();
    QCOMPARE(finish(*window), 0);
#endif
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
