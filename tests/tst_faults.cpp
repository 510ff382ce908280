#include "Sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

QString integrity(const QString &dataDir)
{
    SqliteHandle db
        = openSqlite(QDir(dataDir).filePath(QStringLiteral("zellmark.db")), SqliteAccess::readOnly);
    SqliteStatement statement(db.get(), "PRAGMA integrity_check");
    return statement.step() ? statement.columnText(0) : QString();
}

} // namespace

// The real zellmark-cli against the real zellmark-sim, with the database made to fail under it: nothing
// the tracker printed is ever missing from the database, and what it could not store is said and kept.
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
    void everyStreamFailedExitsWithOne();
    void secondTrackerOnTheFolderIsRefused();

private:
    std::unique_ptr<QProcess> startTracker(const QStringList &arguments, const QStringList &environment = {});
    // Waits for the end; the exit code, or -1 for a crash.
    int finish(QProcess &process);

    std::unique_ptr<QProcess> m_sim;
    QString m_origin;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<std::shared_ptr<QProcess>> m_trackers;
};

void TestFaults::initTestCase()
{
    m_sim = std::make_unique<QProcess>();
    m_sim->start(QStringLiteral(ZELLMARK_SIM_PATH),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fast"), QStringLiteral("--fault"),
            QStringLiteral("youtube.page/") + FailingVideo + QStringLiteral(":nodata") });
    QVERIFY(m_sim->waitForStarted(10000));
    QByteArray out;
    while (!out.contains('\n') && m_sim->waitForReadyRead(10000))
        out += m_sim->readAllStandardOutput();
    static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out).trimmed());
    QVERIFY2(match.hasMatch(), out.constData());
    m_origin = match.captured(1);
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
    const QStringList &arguments, const QStringList &environment)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELLMARK_DATA_DIR"), m_dir->path());
    for (const char *name : { "ZELLMARK_YOUTUBE_ORIGIN", "ZELLMARK_RUMBLE_ORIGIN",
             "ZELLMARK_RUMBLE_CHAT_ORIGIN", "ZELLMARK_RUMBLE_WN_ORIGIN", "ZELLMARK_UPDATE_ORIGIN" })
        env.insert(QString::fromLatin1(name), m_origin);
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(ZELLMARK_CLI_PATH), arguments);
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
    while (held.elapsed() < waitedFrom + 1000)
        read();
    // Nothing that is not stored is printed.
    QCOMPARE(printedIds(out).size(), printedBefore);
    execSql(other.get(), "COMMIT");
    other.reset();

    while (!err.contains("every waiting paid message is saved") && tracker->state() == QProcess::Running)
        read();
    QVERIFY(printedIds(out).size() > printedBefore);
    tracker->terminate();
    QCOMPARE(finish(*tracker), 0);
    out += tracker->readAllStandardOutput();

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

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
