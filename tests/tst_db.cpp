/*
 * Runs Db against real SQLite files in temporary folders and checks what it stores, refuses,
 * retries and recovers. Db's operations return coroutine tasks: a test either waits for one with
 * finish or queues many and lets recordCompletion note the order and the errors. Where Db's own
 * reading would prove too little, a second connection from raw prepares or inspects the same file.
 * The later tests bring on trouble from outside, with a held write lock, a file size limit or
 * overwritten bytes, and follow the messages through retries, rescue files and the moving aside of
 * a damaged database. Some of them change the environment or limits of the whole process, so they
 * use scope guards to undo this even when a check returns early.
 */
#include "Db.h"
#include "DbError.h"
#include "DbFiles.h"
#include "ProblemReport.h"
#include "RescueFile.h"
#include "SampleMessages.h"
#include "Sqlite.h"
#include "TaskWait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cmath>
#include <csignal>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

using TestSupport::failureText;
using TestSupport::finish;
using TestSupport::ids;

namespace {

// Appends index to order once the operation is done; a failure is noted in failures.
template<typename T>
QCoro::Task<> recordCompletion(
    QCoro::Task<T> task, int index, QList<int> *order, QMap<int, QString> *failures)
{
    // The tests drop the task this returns: a QCoro task starts at once and runs on without an
    // awaiter, so order and failures must outlive it. An exception other than DbError skips the
    // append, and the test's wait on order.size() then times out.
    try {
        co_await std::move(task);
    } catch (const DbError &error) {
        failures->insert(index, QString::fromUtf8(error.what()));
    }
    // Reached after success and failure alike, so order.size() counts the operations that are over
    // and tests can wait on it.
    order->append(index);
}

QDateTime at(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis);
}

// Fills in the texts a row must have and leaves status and the other optional fields at their
// defaults. The stream id "stream" differs from the ids the tests insert under, so a row filed
// under the wrong one is noticed. The default time is 2023-11-14 22:13:20 UTC.
Superchat message(const QString &id, qint64 receivedAt = 1'700'000'000'000)
{
    Superchat s;
    s.id = id;
    s.platform = Platform::youtube;
    s.streamId = QStringLiteral("stream");
    s.type = MessageType::superchat;
    s.author = QStringLiteral("Ada");
    s.amountRaw = QStringLiteral("$5.00");
    s.amountValue = 5.0;
    s.currency = QStringLiteral("USD");
    s.message = QStringLiteral("hello");
    s.timestampLabel = QStringLiteral("12:00 PM");
    s.receivedAt = at(receivedAt);
    return s;
}

// A second, plain connection to the test's file, for setting up and inspecting what Db cannot.
SqliteHandle raw(const QTemporaryDir &dir)
{
    // The name has to be the one Db uses in its folder. If the file does not exist yet it is
    // created, which lets a test lay out a file before Db first opens it.
    return openSqlite(dir.filePath(QStringLiteral("zellmark.db")));
}

QString queryText(sqlite3 *db, const char *sql)
{
    // The first column of the first row; a query without rows gives a null QString.
    SqliteStatement statement(db, sql);
    return statement.step() ? statement.columnText(0) : QString();
}

QStringList schemaObjects(sqlite3 *db)
{
    QStringList names;
    // Names beginning with sqlite_ are SQLite's own, such as the automatic index behind a TEXT
    // primary key, and would otherwise turn up in the lists compared.
    SqliteStatement statement(
        db, "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (statement.step())
        names.append(statement.columnText(0));
    return names;
}

// "name type notnull pk" per column, in table order.
QStringList columns(sqlite3 *db, const char *table)
{
    QStringList result;
    SqliteStatement statement(db, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (statement.step()) {
        // table_info gives name, type, notnull and pk in columns 1, 2, 3 and 5. The key shows as
        // "id TEXT 0 1" because SQLite does not imply NOT NULL for a TEXT primary key.
        result.append(QStringLiteral("%1 %2 %3 %4")
                          .arg(statement.columnText(1), statement.columnText(2))
                          .arg(statement.columnInt(3))
                          .arg(statement.columnInt(5)));
    }
    return result;
}

// The layout before the streams table existed, which is what the upgrade has to add.
// amountStoredAsIntegerReadsAsReal replaces the exact text "amount_value REAL" in it, so that
// spelling must stay.
const char *version1Schema
    = "CREATE TABLE superchats (id TEXT PRIMARY KEY, platform TEXT NOT NULL, "
      "stream_id TEXT NOT NULL, type TEXT NOT NULL, author TEXT NOT NULL, "
      "amount_raw TEXT NOT NULL, amount_value REAL NOT NULL, currency TEXT NOT NULL, "
      "message TEXT, sticker_url TEXT, primary_color TEXT, timestamp_label TEXT NOT NULL, "
      "received_at INTEGER NOT NULL, status TEXT NOT NULL, fulfilled_at INTEGER, "
      "notes TEXT);"
      "CREATE INDEX idx_superchats_stream ON superchats(stream_id, received_at DESC);";

// Names the 16 columns and stops before VALUES; callers append their values in this order.
const char *rawRowColumns = "INSERT INTO superchats (id, platform, stream_id, type, author, amount_raw, "
                            "amount_value, currency, message, sticker_url, primary_color, timestamp_label, "
                            "received_at, status, fulfilled_at, notes) ";

} // namespace

// Has no fields: each test makes its own folder and Db, so the tests can run alone or in another
// order. Declare the QTemporaryDir before the Db that uses it, since locals are destroyed in
// reverse and the connection has to close before the folder is removed.
class TestDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsNewFile();
    void upgradesVersion1File();
    void leavesNewerFileAlone();
    void openFailureIsPassedOn();
    void roundTrip_data();
    void roundTrip();
    void duplicateInsertKeepsFirstRow();
    void loadsNewestFirst();
    void compactLoadHoldsEachTextOnce();
    void readsWallClockAcrossZoneTransitions();
    void loadAllOldestFirstAcrossStreams();
    void updateStatusClearsFulfilled();
    void updateStatusesIsOneTransaction();
    void amountStoredAsIntegerReadsAsReal();
    void malformedRowFailsLoad_data();
    void malformedRowFailsLoad();
    void upsertStreamKeepsStoredValues();
    void getStream();
    void malformedStreamRowFailsGet();
    void deleteStreamWithoutStreamsRow();
    void clearEverythingThenInsert();
    void completesInSubmissionOrder();
    void failingInsertSparesItsGroup();
    void lockedDatabaseKeepsInsertsUntilFree();
    void fullDiskKeepsInsertsUntilRoom();
    void unsavedAtTheEndGoToRescueFile();
    void rescueFileIsRestoredOnOpen();
    void rescueFileInTheTemporaryFolderIsRestored();
    void dataFolderIsTheUsersAlone();
    void damagedFileIsReportedAndMovedAside();
    void readOnlyOpenReadsWithoutWriting();
};

void TestDb::createsNewFile()
{
    QTemporaryDir dir;
    // Two levels that do not exist yet, so init has to create the whole path.
    const QString nested = dir.filePath(QStringLiteral("a/b"));
    {
        Db db(nested);
        finish(db.init());
    }
    // Opened after the Db is gone, so what follows is what really reached the disk. WAL mode is
    // recorded in the file itself, which is why another connection can see it.
    auto file = openSqlite(QDir(nested).filePath(QStringLiteral("zellmark.db")));
    QCOMPARE(queryInt(file.get(), "PRAGMA user_version"), 2);
    QCOMPARE(queryText(file.get(), "PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(schemaObjects(file.get()),
        QStringList({ QStringLiteral("index idx_superchats_stream"), QStringLiteral("table streams"),
            QStringLiteral("table superchats") }));
    // sqlite_master keeps the text of the CREATE statement, so this also pins the column order and
    // the DESC of the index, which the list of names above cannot show.
    QCOMPARE(queryText(file.get(), "SELECT sql FROM sqlite_master WHERE name = 'idx_superchats_stream'"),
        QStringLiteral("CREATE INDEX idx_superchats_stream ON superchats(stream_id, received_at DESC)"));
    QCOMPARE(columns(file.get(), "superchats"),
        QStringList({ QStringLiteral("id TEXT 0 1"), QStringLiteral("platform TEXT 1 0"),
            QStringLiteral("stream_id TEXT 1 0"), QStringLiteral("type TEXT 1 0"),
            QStringLiteral("author TEXT 1 0"), QStringLiteral("amount_raw TEXT 1 0"),
            QStringLiteral("amount_value REAL 1 0"), QStringLiteral("currency TEXT 1 0"),
            QStringLiteral("message TEXT 0 0"), QStringLiteral("sticker_url TEXT 0 0"),
            QStringLiteral("primary_color TEXT 0 0"), QStringLiteral("timestamp_label TEXT 1 0"),
            QStringLiteral("received_at INTEGER 1 0"), QStringLiteral("status TEXT 1 0"),
            QStringLiteral("fulfilled_at INTEGER 0 0"), QStringLiteral("notes TEXT 0 0") }));
    QCOMPARE(columns(file.get(), "streams"),
        QStringList({ QStringLiteral("id TEXT 0 1"), QStringLiteral("platform TEXT 1 0"),
            QStringLiteral("title TEXT 0 0"), QStringLiteral("author TEXT 0 0"),
            QStringLiteral("thumbnail_url TEXT 0 0"), QStringLiteral("first_seen_at INTEGER 1 0"),
            QStringLiteral("last_seen_at INTEGER 1 0") }));
}

void TestDb::upgradesVersion1File()
{
    QTemporaryDir dir;
    {
        auto file = raw(dir);
        execSql(file.get(), version1Schema);
        // A row whose status is not the default, so that an upgrade which lost or reset the data
        // would show.
        execSql(file.get(),
            (std::string(rawRowColumns)
                + "VALUES ('old', 'rumble', 's1', 'superchat', 'Bo', '$1', 1.0, 'USD', NULL, NULL, NULL, "
                  "'', 1000, 'acknowledged', NULL, NULL)")
                .c_str());
        // Marks the file as version 1. A new file has user_version 0, so without this Db would not
        // meet an upgrade from 1 to 2.
        execSql(file.get(), "PRAGMA user_version = 1");
    }
    Db db(dir.path());
    finish(db.init());

    const QList<Superchat> kept = finish(db.loadByStream(QStringLiteral("s1")));
    QCOMPARE(ids(kept), QList<QString>({ QStringLiteral("old") }));
    QCOMPARE(kept.first().status, Status::acknowledged);
    // Version 1 has no streams table, so this works only if the upgrade has created it.
    finish(db.upsertStream(QStringLiteral("s1"), Platform::rumble, QStringLiteral("Title")));
    QCOMPARE(finish(db.getStream(QStringLiteral("s1"))), StreamMeta { QStringLiteral("Title") });

    auto file = raw(dir);
    QCOMPARE(queryInt(file.get(), "PRAGMA user_version"), 2);
    QCOMPARE(schemaObjects(file.get()),
        QStringList({ QStringLiteral("index idx_superchats_stream"), QStringLiteral("table streams"),
            QStringLiteral("table superchats") }));
}

void TestDb::leavesNewerFileAlone()
{
    QTemporaryDir dir;
    {
        auto file = raw(dir);
        // One above the version 2 that Db writes.
        execSql(file.get(), "CREATE TABLE future (x INTEGER); PRAGMA user_version = 3");
    }
    {
        // Refused before anything is written: not even the journal mode changes.
        Db db(dir.path());
        // Taken as an exception_ptr rather than as text because the cause is checked too.
        const std::exception_ptr failure = TestSupport::failureOf(db.init());
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const DbError &error) {
            QCOMPARE(error.cause(), DbError::Cause::newerSchema);
            QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String("newer version")), error.what());
        }
        // A later operation must not get past the refusal either.
        QVERIFY(!failureText(db.loadAll()).isEmpty());
    }

    auto file = raw(dir);
    // A plain SQLite file starts in the rollback mode "delete". Had Db switched it to WAL before
    // looking at the version, the change would have stayed in the file and be seen here.
    QCOMPARE(queryText(file.get(), "PRAGMA journal_mode"), QStringLiteral("delete"));
    QCOMPARE(queryInt(file.get(), "PRAGMA user_version"), 3);
    QCOMPARE(schemaObjects(file.get()), QStringList({ QStringLiteral("table future") }));
}

void TestDb::openFailureIsPassedOn()
{
    QTemporaryDir dir;
    // An ordinary file where a folder is wanted; it is closed at once, as its existence is enough.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The directory cannot be created below a plain file.
    Db db(dir.filePath(QStringLiteral("file/sub")));
    QVERIFY(!failureText(db.init()).isEmpty());
    // Not kept half-open: the next operation tries again and fails the same way.
    QVERIFY(!failureText(db.loadByStream(QStringLiteral("s"))).isEmpty());

    // A file that is not a database: SQLite's message reaches the caller.
    QTemporaryDir other;
    QFile garbage(other.filePath(QStringLiteral("zellmark.db")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes without the header that SQLite looks for at the start of a file, so it reports
    // the whole file as no database, not a damaged one.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    Db broken(other.path());
    QCOMPARE(failureText(broken.init()), QStringLiteral("file is not a database"));
}

void TestDb::roundTrip_data()
{
    QTest::addColumn<Superchat>("superchat");

    // With the message reset as well, no optional field has a value, and each must come back as
    // none, not as empty text.
    Superchat bare = message(QStringLiteral("bare"));
    bare.message.reset();
    QTest::newRow("optional fields none") << bare;

    Superchat full = message(QStringLiteral("full"), 1'712'345'678'901);
    full.platform = Platform::rumble;
    full.type = MessageType::sticker;
    full.author = QStringLiteral("Zoë 🎉");
    full.amountRaw = QStringLiteral("CA$10.50");
    full.amountValue = 10.5;
    full.currency = QStringLiteral("CAD");
    // Quotes and SQL inside a message must come back letter for letter, as they do when values are
    // bound and not pasted into the statement.
    full.message = QStringLiteral("'; DROP TABLE superchats; --");
    full.stickerUrl = QStringLiteral("https://example.invalid/sticker.png");
    full.primaryColor = QStringLiteral("#ff1e88e5");
    full.status = Status::fulfilled;
    full.fulfilledAt = at(1'712'345'999'000);
    // Empty but present: it must not be read back as none.
    full.notes = QStringLiteral("");
    QTest::newRow("every field set") << full;

    Superchat acknowledged = message(QStringLiteral("ack"));
    acknowledged.status = Status::acknowledged;
    // author is NOT NULL, so a null QString has to be stored as empty text instead of being bound
    // as NULL, which the insert would refuse.
    acknowledged.author = QString();
    QTest::newRow("acknowledged, empty author") << acknowledged;

    // An amount whose sign was unknown: the raw text and no currency, stored as the empty text.
    Superchat unknownSign = message(QStringLiteral("unknown-sign"));
    unknownSign.amountRaw = QStringLiteral("ZZ 5.00");
    unknownSign.amountValue = 5.0;
    unknownSign.currency = QString();
    QTest::newRow("no currency") << unknownSign;

    // Decoded as they were stored, each on its own: a leading byte-order mark is text like any other.
    Superchat marked = message(QStringLiteral("bom"));
    marked.author = QStringLiteral("\uFEFFAda");
    marked.amountRaw = QStringLiteral("\uFEFF");
    marked.notes = QStringLiteral("\uFEFF\uFEFFnote");
    QTest::newRow("leading byte-order marks") << marked;
}

void TestDb::roundTrip()
{
    QFETCH(Superchat, superchat);
    QTemporaryDir dir;
    Db db(dir.path());

    // Stored under the stream id given, not the record's own.
    finish(db.insertSuperchat(superchat, QStringLiteral("given")));
    // No init beforehand: the first operation opens the database by itself.
    const QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("given")));
    QCOMPARE(loaded.size(), 1);

    Superchat expected = superchat;
    expected.streamId = QStringLiteral("given");
    if (expected.author.isNull())
        expected.author = QStringLiteral("");
    // The instant and the wall clock are checked separately, because QDateTime's equality looks at
    // the instant and would accept the same moment expressed in another zone.
    QCOMPARE(loaded.first().receivedAt.toMSecsSinceEpoch(), superchat.receivedAt.toMSecsSinceEpoch());
    // Read back as a local date-time: the wall clock of this system's zone at that instant.
    QCOMPARE(loaded.first().receivedAt.date(), superchat.receivedAt.toLocalTime().date());
    QCOMPARE(loaded.first().receivedAt.time(), superchat.receivedAt.toLocalTime().time());
    QCOMPARE(loaded.first(), expected);
    // The record's own stream id must have received nothing.
    QVERIFY(finish(db.loadByStream(superchat.streamId)).isEmpty());
}

void TestDb::duplicateInsertKeepsFirstRow()
{
    QTemporaryDir dir;
    Db db(dir.path());
    finish(db.insertSuperchat(message(QStringLiteral("m1")), QStringLiteral("s")));
    finish(db.updateStatus(QStringLiteral("m1"), Status::acknowledged));

    // The same id with another time and author, as when a message is received twice. The insert
    // succeeds but changes nothing, so the status set in between is not reset to new.
    Superchat again = message(QStringLiteral("m1"), 1'800'000'000'000);
    again.author = QStringLiteral("Somebody else");
    finish(db.insertSuperchat(again, QStringLiteral("s")));

    const QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().author, QStringLiteral("Ada"));
    QCOMPARE(loaded.first().status, Status::acknowledged);
}

void TestDb::loadsNewestFirst()
{
    QTemporaryDir dir;
    Db db(dir.path());
    QVERIFY(finish(db.loadByStream(QStringLiteral("s"))).isEmpty());

    // Inserted neither in rising nor in falling order, so the order of the result cannot come from
    // the order of insertion. The row of stream t lies between the others in time and must still
    // be left out.
    finish(db.insertSuperchat(message(QStringLiteral("middle"), 2000), QStringLiteral("s")));
    finish(db.insertSuperchat(message(QStringLiteral("newest"), 3000), QStringLiteral("s")));
    finish(db.insertSuperchat(message(QStringLiteral("other stream"), 2500), QStringLiteral("t")));
    finish(db.insertSuperchat(message(QStringLiteral("oldest"), 1000), QStringLiteral("s")));

    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("s")))),
        QList<QString>({ QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("oldest") }));
}

void TestDb::compactLoadHoldsEachTextOnce()
{
    QTemporaryDir dir;
    Db db(dir.path());
    // Two authors over five rows, one sticker; everything else the same in every row.
    for (int i = 0; i < 5; ++i) {
        Superchat row = message(QStringLiteral("m%1").arg(i), 1000 + i);
        // m0, m2 and m4 are by Ada, m1 and m3 by Bo.
        row.author = i % 2 ? QStringLiteral("Bo") : QStringLiteral("Ada");
        if (i == 2)
            row.stickerUrl = QStringLiteral("https://example.invalid/s.png");
        finish(db.insertSuperchat(row, QStringLiteral("s")));
    }

    const CompactSuperchats loaded = finish(db.loadCompactByStream(QStringLiteral("s")));
    // Counted out: s, Ada, Bo, $5.00, USD, 12:00 PM and the sticker's address make seven. The
    // message text "hello" and the ids are not part of this count.
    QCOMPARE(loaded.size(), 5);
    // The stream id, two authors, the amount, the currency, the time label and the sticker.
    QCOMPARE(loaded.textCount(), 7);
    QCOMPARE(loaded.superchats(), finish(db.loadByStream(QStringLiteral("s"))));
    // Rows are newest first, so index 0 is m4 (Ada), index 1 is m3 without a sticker, and index 2
    // is m2, the one with it.
    QCOMPARE(loaded.author(0), QStringLiteral("Ada"));
    QCOMPARE(loaded.stickerUrl(2), std::optional<QString>(QStringLiteral("https://example.invalid/s.png")));
    QCOMPARE(loaded.stickerUrl(1), std::nullopt);
}

void TestDb::readsWallClockAcrossZoneTransitions()
{
    // One load holding times on both sides of daylight-saving changes, and exactly at them.
    const QByteArray savedZone = qgetenv("TZ");
    // TZ belongs to the whole process, so it is put back even when a comparison below returns
    // early. A null savedZone means it was unset, which is not the same as set to empty.
    const auto restoreZone = qScopeGuard([&] {
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
    });
    qputenv("TZ", "Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());

    // 2023-03-26 01:00 UTC (clocks forward) and 2023-10-29 01:00 UTC (clocks back).
    const qint64 spring = 1'679'792'400'000;
    const qint64 autumn = 1'698'541'200'000;
    QList<qint64> times;
    for (const qint64 change : { spring, autumn }) {
        // An hour before, a millisecond before, exactly at, a millisecond after and an hour after
        // each change. In spring the wall clock goes from 01:59:59.999 to 03:00 within one
        // millisecond.
        for (const qint64 delta : { -3'600'000LL, -1LL, 0LL, 1LL, 3'600'000LL })
            times.append(change + delta);
    }
    times.append(-86'400'000); // before 1970

    QTemporaryDir dir;
    Db db(dir.path());
    // The index serves as the id, which leads back to the time when the rows return in another
    // order. The inserts are not awaited; the load queued behind them sees them.
    for (qsizetype i = 0; i < times.size(); ++i)
        db.insertSuperchat(message(QString::number(i), times[i]), QStringLiteral("s"));
    const QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.size(), times.size());
    for (const Superchat &s : loaded) {
        const qint64 millis = times[s.id.toInt()];
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(millis, berlin);
        QCOMPARE(s.receivedAt.toMSecsSinceEpoch(), millis);
        QCOMPARE(s.receivedAt.date(), expected.date());
        QCOMPARE(s.receivedAt.time(), expected.time());
        // In autumn the wall clock cannot tell two of the times apart: an hour before the change
        // and the change itself both read 02:00, first at +2 hours from UTC and then at +1. The
        // offset separates them.
        QCOMPARE(s.receivedAt.offsetFromUtc(), expected.offsetFromUtc());
    }
}

void TestDb::loadAllOldestFirstAcrossStreams()
{
    QTemporaryDir dir;
    Db db(dir.path());
    QVERIFY(finish(db.loadAll()).isEmpty());

    finish(db.insertSuperchat(message(QStringLiteral("middle"), 2000), QStringLiteral("s")));
    finish(db.insertSuperchat(message(QStringLiteral("newest"), 3000), QStringLiteral("t")));
    // Two rows with the same time, stored first under t and then under s. Ties must come out in
    // the order stored, not by stream or id.
    finish(db.insertSuperchat(message(QStringLiteral("tie stored first"), 1000), QStringLiteral("t")));
    finish(db.insertSuperchat(message(QStringLiteral("tie stored second"), 1000), QStringLiteral("s")));

    const QList<Superchat> all = finish(db.loadAll());
    QCOMPARE(ids(all),
        QList<QString>({ QStringLiteral("tie stored first"), QStringLiteral("tie stored second"),
            QStringLiteral("middle"), QStringLiteral("newest") }));
    QCOMPARE(all.at(1).streamId, QStringLiteral("s"));
    QCOMPARE(all.at(0).streamId, QStringLiteral("t"));
}

void TestDb::updateStatusClearsFulfilled()
{
    QTemporaryDir dir;
    Db db(dir.path());
    Superchat fulfilled = message(QStringLiteral("m1"));
    fulfilled.status = Status::fulfilled;
    fulfilled.fulfilledAt = at(1'700'000'100'000);
    finish(db.insertSuperchat(fulfilled, QStringLiteral("s")));

    // Leaving the fulfilled status has to remove the time of fulfilment too, or the row would
    // contradict itself.
    finish(db.updateStatus(QStringLiteral("m1"), Status::newMsg));
    // An unknown id matches no row and counts as success.
    finish(db.updateStatus(QStringLiteral("unknown"), Status::acknowledged));

    const QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.first().status, Status::newMsg);
    QCOMPARE(loaded.first().fulfilledAt, std::nullopt);
}

void TestDb::updateStatusesIsOneTransaction()
{
    QTemporaryDir dir;
    Db db(dir.path());
    Superchat fulfilled = message(QStringLiteral("m2"), 2000);
    fulfilled.status = Status::fulfilled;
    fulfilled.fulfilledAt = at(1'700'000'100'000);
    finish(db.insertSuperchat(message(QStringLiteral("m1"), 1000), QStringLiteral("s")));
    finish(db.insertSuperchat(fulfilled, QStringLiteral("s")));
    finish(db.insertSuperchat(message(QStringLiteral("m3"), 3000), QStringLiteral("s")));
    finish(db.insertSuperchat(message(QStringLiteral("m4"), 4000), QStringLiteral("s")));

    // Listed ones change (an unknown id is skipped), the rest stay as they were.
    finish(db.updateStatuses(
        { QStringLiteral("m1"), QStringLiteral("unknown"), QStringLiteral("m2") }, Status::acknowledged));
    // Newest first, so indexes 0 to 3 are m4, m3, m2 and m1.
    QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.at(3).status, Status::acknowledged);
    QCOMPARE(loaded.at(2).status, Status::acknowledged);
    // m2 had been fulfilled; a batch clears the time just as a single update does.
    QCOMPARE(loaded.at(2).fulfilledAt, std::nullopt);
    QCOMPARE(loaded.at(1).status, Status::newMsg);
    QCOMPARE(loaded.at(0).status, Status::newMsg);

    // A row that refuses the change takes the whole batch back: none of them is marked.
    execSql(raw(dir).get(),
        "CREATE TRIGGER refuse_m4 BEFORE UPDATE ON superchats WHEN NEW.id = 'm4' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QCOMPARE(
        failureText(db.updateStatuses({ QStringLiteral("m3"), QStringLiteral("m4") }, Status::acknowledged)),
        QStringLiteral("refused"));
    // m3 comes before m4 in the batch and nothing refuses it by itself. RAISE(ABORT) undoes just
    // the statement that set it off, so m3 staying new depends on the transaction being rolled
    // back when the ids are updated one by one.
    loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.at(1).status, Status::newMsg);
    QCOMPARE(loaded.at(0).status, Status::newMsg);

    // An empty batch touches nothing and does not fail.
    finish(db.updateStatuses({}, Status::newMsg));
}

void TestDb::amountStoredAsIntegerReadsAsReal()
{
    // A column declared without REAL affinity keeps integers as integers, as files written elsewhere may.
    QTemporaryDir dir;
    {
        auto file = raw(dir);
        QByteArray schema(version1Schema);
        // In an ordinary table the type name ANY gives numeric affinity, which leaves 500 an
        // integer; REAL would have turned it into 500.0 on insertion.
        schema.replace("amount_value REAL", "amount_value ANY");
        execSql(file.get(), schema.constData());
        // With the streams table and version 2 in place Db takes the file as current and leaves
        // the altered column alone.
        execSql(file.get(),
            "CREATE TABLE streams (id TEXT PRIMARY KEY, platform TEXT NOT NULL, title TEXT, "
            "author TEXT, thumbnail_url TEXT, first_seen_at INTEGER NOT NULL, "
            "last_seen_at INTEGER NOT NULL); PRAGMA user_version = 2");
        execSql(file.get(),
            (std::string(rawRowColumns)
                + "VALUES ('m1', 'youtube', 's', 'superchat', 'Ada', '¥500', 500, 'JPY', NULL, "
                  "NULL, NULL, '', 1000, 'newMsg', NULL, NULL)")
                .c_str());
        // Checks the setup itself: if the value were stored as a real, the test would pass without
        // testing anything.
        QCOMPARE(
            queryText(file.get(), "SELECT typeof(amount_value) FROM superchats"), QStringLiteral("integer"));
    }
    Db db(dir.path());
    const QList<Superchat> loaded = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().amountValue, 500.0);
}

// Each row gives the VALUES for one raw insert and the end of the error expected, which names
// table, column and what was found. SQLite's column types are preferences, not limits, so such
// rows can be written without complaint.
void TestDb::malformedRowFailsLoad_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("failure");

    // Columns: id, platform, stream_id, type, author, amount_raw, amount_value, currency, message,
    // sticker_url, primary_color, timestamp_label, received_at, status, fulfilled_at, notes.
    QTest::newRow("unknown platform") << "'bad', 'twitch', 's', 'superchat', 'A', '$1', 1.0, 'USD', NULL, "
                                         "NULL, NULL, '', 1000, 'newMsg', NULL, "
                                         "NULL"
                                      << "superchats.platform: \"twitch\" is not a platform";
    QTest::newRow("unknown type") << "'bad', 'youtube', 's', 'gift', 'A', '$1', 1.0, 'USD', NULL, NULL, "
                                     "NULL, '', 1000, 'newMsg', NULL, "
                                     "NULL"
                                  << "superchats.type: \"gift\" is not a message type";
    QTest::newRow("unknown status") << "'bad', 'youtube', 's', 'superchat', 'A', '$1', 1.0, 'USD', NULL, "
                                       "NULL, NULL, '', 1000, 'read', NULL, "
                                       "NULL"
                                    << "superchats.status: \"read\" is not a status";
    // An INTEGER column converts only text that looks like a number, so 'noon' is kept as text.
    QTest::newRow("received_at as text") << "'bad', 'youtube', 's', 'superchat', 'A', '$1', 1.0, 'USD', "
                                            "NULL, NULL, NULL, '', 'noon', 'newMsg', "
                                            "NULL, NULL"
                                         << "superchats.received_at: expected an integer, found text";
    // 1000.5 has no exact integer form and stays a real, whereas 1000.0 would have been stored as
    // the integer 1000 and accepted.
    QTest::newRow("received_at as real") << "'bad', 'youtube', 's', 'superchat', 'A', '$1', 1.0, 'USD', "
                                            "NULL, NULL, NULL, '', 1000.5, 'newMsg', "
                                            "NULL, NULL"
                                         << "superchats.received_at: expected an integer, found a real";
    QTest::newRow("amount_value as text") << "'bad', 'youtube', 's', 'superchat', 'A', '$1', 'five', 'USD', "
                                             "NULL, NULL, NULL, '', 1000, 'newMsg', "
                                             "NULL, NULL"
                                          << "superchats.amount_value: expected a number, found text";
    // Column affinity does not convert blobs, so this one reaches the reader as it is.
    QTest::newRow("author as blob") << "'bad', 'youtube', 's', 'superchat', X'00', '$1', 1.0, 'USD', NULL, "
                                       "NULL, NULL, '', 1000, 'newMsg', "
                                       "NULL, NULL"
                                    << "superchats.author: expected text, found a blob";
    QTest::newRow("fulfilled_at as text") << "'bad', 'youtube', 's', 'superchat', 'A', '$1', 1.0, 'USD', "
                                             "NULL, NULL, NULL, '', 1000, 'fulfilled', "
                                             "'yesterday', NULL"
                                          << "superchats.fulfilled_at: expected an integer, found text";
}

void TestDb::malformedRowFailsLoad()
{
    QFETCH(QString, values);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    Db db(dir.path());
    // Also creates the tables for the raw insert below. At 5000 it is newer than the bad row at
    // 1000, so the load meets a good row first and must still fail.
    finish(db.insertSuperchat(message(QStringLiteral("good"), 5000), QStringLiteral("s")));
    {
        auto file = raw(dir);
        execSql(file.get(), (std::string(rawRowColumns) + "VALUES (" + values.toStdString() + ")").c_str());
    }

    // One bad row fails the whole load rather than dropping messages silently.
    QCOMPARE(
        failureText(db.loadByStream(QStringLiteral("s"))), QStringLiteral("malformed row in ") + failure);
    // The database stays usable.
    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("other")))), QList<QString>());
}

void TestDb::upsertStreamKeepsStoredValues()
{
    QTemporaryDir dir;
    Db db(dir.path());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, QStringLiteral("Title")));

    auto file = raw(dir);
    // Reads the row afresh at each call, and its statement ends with the call, so no open read
    // lingers during the next upsert. ifnull makes a stored NULL distinguishable from empty text.
    const auto row = [&] {
        SqliteStatement statement(file.get(),
            "SELECT platform, ifnull(title, '<null>'), ifnull(author, '<null>'), "
            "ifnull(thumbnail_url, '<null>'), first_seen_at, last_seen_at "
            "FROM streams WHERE id = 's'");
        // QVERIFY expands to a bare return, which would not compile in a lambda that returns a
        // tuple; the inner lambda returns nothing. A failure is therefore recorded, but row()
        // carries on.
        [&] { QVERIFY(statement.step()); }();
        return std::tuple(QStringList({ statement.columnText(0), statement.columnText(1),
                              statement.columnText(2), statement.columnText(3) }),
            statement.columnInt(4), statement.columnInt(5));
    };
    const auto [created, firstSeen, lastSeen] = row();
    QCOMPARE(created,
        QStringList({ QStringLiteral("youtube"), QStringLiteral("Title"), QStringLiteral("<null>"),
            QStringLiteral("<null>") }));
    QCOMPARE(firstSeen, lastSeen);
    QVERIFY(firstSeen >= before);

    // Values not given never clear stored ones; the platform of the first upsert stays.
    finish(db.upsertStream(QStringLiteral("s"), Platform::rumble));
    // This upsert named another platform and no title; platform, title and first_seen_at must be
    // as before, and last_seen_at alone may move.
    const auto [refreshed, firstSeen2, lastSeen2] = row();
    QCOMPARE(refreshed, created);
    QCOMPARE(firstSeen2, firstSeen);
    // Not strictly greater, because both upserts can fall within the same millisecond.
    QVERIFY(lastSeen2 >= lastSeen);

    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, std::nullopt, QStringLiteral("Channel"),
        QStringLiteral("https://example.invalid/t.jpg")));
    QCOMPARE(std::get<0>(row()),
        QStringList({ QStringLiteral("youtube"), QStringLiteral("Title"), QStringLiteral("Channel"),
            QStringLiteral("https://example.invalid/t.jpg") }));
    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, QStringLiteral("New title")));
    QCOMPARE(std::get<0>(row()),
        QStringList({ QStringLiteral("youtube"), QStringLiteral("New title"), QStringLiteral("Channel"),
            QStringLiteral("https://example.invalid/t.jpg") }));
}

void TestDb::getStream()
{
    QTemporaryDir dir;
    Db db(dir.path());
    // A stream that is not stored gives no value at all, while one stored without a title gives a
    // StreamMeta whose title is empty. Callers can tell the two apart.
    QCOMPARE(finish(db.getStream(QStringLiteral("none"))), std::nullopt);

    finish(db.upsertStream(
        QStringLiteral("untitled"), Platform::rumble, std::nullopt, QStringLiteral("Author")));
    QCOMPARE(finish(db.getStream(QStringLiteral("untitled"))), StreamMeta {});

    finish(db.upsertStream(QStringLiteral("titled"), Platform::youtube, QStringLiteral("Live!")));
    QCOMPARE(finish(db.getStream(QStringLiteral("titled"))), StreamMeta { QStringLiteral("Live!") });
}

void TestDb::malformedStreamRowFailsGet()
{
    QTemporaryDir dir;
    Db db(dir.path());
    // The raw inserts need the streams table, so Db has to create it first.
    finish(db.init());
    {
        auto file = raw(dir);
        // The values follow the table's column order: id, platform, title, author, thumbnail_url,
        // first_seen_at, last_seen_at.
        execSql(file.get(),
            "INSERT INTO streams VALUES ('p', 'twitch', NULL, NULL, NULL, 1, 1);"
            "INSERT INTO streams VALUES ('t', 'youtube', 'T', NULL, NULL, 1, 'later')");
    }
    QCOMPARE(failureText(db.getStream(QStringLiteral("p"))),
        QStringLiteral("malformed row in streams.platform: \"twitch\" is not a platform"));
    // The title of this row is readable, yet the bad last_seen_at fails the whole read, just as
    // one bad column fails a load of messages.
    QCOMPARE(failureText(db.getStream(QStringLiteral("t"))),
        QStringLiteral("malformed row in streams.last_seen_at: expected an integer, found text"));
}

void TestDb::deleteStreamWithoutStreamsRow()
{
    QTemporaryDir dir;
    Db db(dir.path());
    finish(db.insertSuperchat(message(QStringLiteral("a1")), QStringLiteral("a")));
    finish(db.insertSuperchat(message(QStringLiteral("a2")), QStringLiteral("a")));
    finish(db.insertSuperchat(message(QStringLiteral("b1")), QStringLiteral("b")));
    finish(db.upsertStream(QStringLiteral("b"), Platform::youtube, QStringLiteral("B")));

    // Stream a has messages but no upsert was made for it, so deleting must not depend on finding
    // it in streams. Stream b, deleted next, has both, and both have to go.
    finish(db.deleteStream(QStringLiteral("a")));
    QVERIFY(finish(db.loadByStream(QStringLiteral("a"))).isEmpty());
    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("b")))), QList<QString>({ QStringLiteral("b1") }));

    finish(db.deleteStream(QStringLiteral("b")));
    QVERIFY(finish(db.loadByStream(QStringLiteral("b"))).isEmpty());
    QCOMPARE(finish(db.getStream(QStringLiteral("b"))), std::nullopt);
}

void TestDb::clearEverythingThenInsert()
{
    QTemporaryDir dir;
    Db db(dir.path());
    finish(db.insertSuperchat(message(QStringLiteral("m1")), QStringLiteral("s")));
    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, QStringLiteral("T")));

    // Empties both tables but leaves a usable database: the inserts below need no new init, and
    // version and schema are checked at the end.
    finish(db.clearEverything());
    QVERIFY(finish(db.loadByStream(QStringLiteral("s"))).isEmpty());
    QCOMPARE(finish(db.getStream(QStringLiteral("s"))), std::nullopt);

    // The same id is accepted again at once.
    finish(db.insertSuperchat(message(QStringLiteral("m1")), QStringLiteral("s")));
    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, QStringLiteral("T2")));
    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("s")))), QList<QString>({ QStringLiteral("m1") }));
    QCOMPARE(finish(db.getStream(QStringLiteral("s"))), StreamMeta { QStringLiteral("T2") });

    auto file = raw(dir);
    QCOMPARE(queryInt(file.get(), "PRAGMA user_version"), 2);
    QCOMPARE(schemaObjects(file.get()),
        QStringList({ QStringLiteral("index idx_superchats_stream"), QStringLiteral("table streams"),
            QStringLiteral("table superchats") }));
}

void TestDb::completesInSubmissionOrder()
{
    QTemporaryDir dir;
    Db db(dir.path());
    QList<int> order;
    QMap<int, QString> failures;
    auto loaded = std::make_shared<QList<int>>();

    // Nothing is awaited until everything is queued; reads see the writes queued before them.
    int index = 0;
    // Five operations per round and one getStream at the end make 201 entries to wait for.
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        const QString id = QStringLiteral("m%1").arg(round);
        recordCompletion(
            db.insertSuperchat(message(id, 1000 + round), QStringLiteral("s")), index++, &order, &failures);
        recordCompletion(
            db.insertSuperchat(message(id + QStringLiteral("b"), 1000 + round), QStringLiteral("s")), index++,
            &order, &failures);
        recordCompletion(db.updateStatus(id, Status::acknowledged), index++, &order, &failures);
        recordCompletion(
            db.upsertStream(QStringLiteral("s"), Platform::youtube, id), index++, &order, &failures);
        // A coroutine lambda without captures: these would live in the lambda object, which is
        // gone at the end of this statement, while the coroutine is still suspended. Parameters
        // are kept in the coroutine's own frame, so the shared pointer stays valid; db is a
        // reference and has to outlive the task.
        recordCompletion(
            [](Db &db, std::shared_ptr<QList<int>> loaded) -> QCoro::Task<> {
                loaded->append(int((co_await db.loadByStream(QStringLiteral("s"))).size()));
            }(db, loaded),
            index++, &order, &failures);
    }
    recordCompletion(db.getStream(QStringLiteral("s")), index++, &order, &failures);

    // Waits for the number of completions first, so that a lost operation shows as a timeout and
    // not as a list of the wrong length.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), index, 30000);
    QList<int> expected;
    for (int i = 0; i < index; ++i)
        expected.append(i);
    QCOMPARE(order, expected);
    QCOMPARE(failures, (QMap<int, QString>()));
    // Each round adds two rows before its load, so the first load sees 2 and the last one 80. A
    // smaller number would mean a read overtook a write, a larger one that it saw writes queued
    // after it.
    for (int round = 0; round < rounds; ++round)
        QCOMPARE(loaded->at(round), 2 * (round + 1));
    const QList<Superchat> all = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(all.size(), 2 * rounds);
    // Only the first message of each round was acknowledged; the one whose id ends in b keeps its
    // initial status.
    for (const Superchat &s : all)
        QCOMPARE(s.status, s.id.endsWith(QLatin1Char('b')) ? Status::newMsg : Status::acknowledged);
}

void TestDb::failingInsertSparesItsGroup()
{
    QTemporaryDir dir;
    Db db(dir.path());
    finish(db.init());
    QList<int> order;
    QMap<int, QString> failures;

    // Queued without waiting, so they commit in shared groups. NaN is bound as NULL, which the NOT NULL
    // constraint on amount_value rejects: a real per-row failure.
    constexpr int count = 60;
    for (int i = 0; i < count; ++i) {
        Superchat s = message(QStringLiteral("m%1").arg(i), 1000 + i);
        // Hits 7, 27 and 47, so the failing rows sit among good ones instead of at the edge of the
        // queue. Three of 60 are lost and 57 must be stored, even if a group has to be written
        // again without its bad row.
        if (i % 20 == 7)
            s.amountValue = std::numeric_limits<double>::quiet_NaN();
        recordCompletion(db.insertSuperchat(s, QStringLiteral("s")), i, &order, &failures);
    }
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), count, 30000);

    const QString constraint = QStringLiteral("NOT NULL constraint failed: superchats.amount_value");
    QCOMPARE(failures, (QMap<int, QString>({ { 7, constraint }, { 27, constraint }, { 47, constraint } })));
    const QList<Superchat> stored = finish(db.loadByStream(QStringLiteral("s")));
    QCOMPARE(stored.size(), count - 3);
    QVERIFY(!ids(stored).contains(QStringLiteral("m27")));
}

namespace {

// Short times for the tests that keep a database unwritable. A try waits up to 100 ms for the lock
// and the pause after it is at most 100 ms, so tests see repeated tries within a few hundred
// milliseconds.
DbOptions quickRetries()
{
    DbOptions options;
    options.busyTimeout = std::chrono::milliseconds(100);
    options.firstRetry = std::chrono::milliseconds(20);
    options.longestRetry = std::chrono::milliseconds(100);
    return options;
}

// Joins the lines of the rescue files in the folder, in the order filesIn lists them. The closing
// newline is trimmed first, as split would otherwise add an empty last entry.
QList<QByteArray> rescueLines(const QString &folder)
{
    QList<QByteArray> lines;
    for (const QString &path : RescueFile::filesIn(folder)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().trimmed().split('\n');
    }
    return lines;
}

} // namespace

void TestDb::lockedDatabaseKeepsInsertsUntilFree()
{
    QTemporaryDir dir;
    Db db(dir.path(), quickRetries());
    finish(db.init());
    finish(db.insertSuperchat(message(QStringLiteral("before"), 1), QStringLiteral("s")));

    // Another program holds the write lock far longer than the busy timeout.
    auto other = raw(dir);
    // IMMEDIATE takes the write lock at once, without having to write anything.
    execSql(other.get(), "BEGIN IMMEDIATE");
    QList<int> order;
    QMap<int, QString> failures;
    constexpr int count = 30;
    for (int i = 0; i < count; ++i)
        recordCompletion(
            db.insertSuperchat(message(QStringLiteral("m%1").arg(i), 100 + i), QStringLiteral("s")), i,
            &order, &failures);

    // The inserts are counted as unsaved while their tasks stay pending: order is still empty
    // further down although the count is already 30.
    QTRY_COMPARE_WITH_TIMEOUT(db.status()->unsavedCount(), count, 10000);
    QCOMPARE(db.status()->text(), QStringLiteral("30 paid messages not saved yet: database is locked"));
    // A stream's row written meanwhile (its title found) waits with them rather than fail.
    finish(db.upsertStream(QStringLiteral("s"), Platform::youtube, QStringLiteral("Live now")));
    // Several tries have failed meanwhile; none of them completed an insert, nor reported one failed.
    QTest::qWait(400);
    QVERIFY(order.isEmpty());

    // Releases the lock. Nothing is asked of db here, so its own retry has to notice.
    execSql(other.get(), "COMMIT");
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), count, 10000);
    QCOMPARE(failures, (QMap<int, QString>()));
    QList<int> expected;
    for (int i = 0; i < count; ++i)
        expected.append(i);
    QCOMPARE(order, expected);
    // Waited for rather than compared at once, since the status may change a moment after the last
    // insert completes.
    QTRY_COMPARE(db.status()->unsavedCount(), 0);
    QVERIFY(!db.status()->shown());
    // The 30 messages and the one stored before the lock, counted on the other connection.
    QCOMPARE(queryInt(other.get(), "SELECT count(*) FROM superchats"), count + 1);
    // The upsert had reported success while the lock was held; this shows that its row was really
    // written later.
    QCOMPARE(
        finish(db.getStream(QStringLiteral("s")))->title, std::optional<QString>(QStringLiteral("Live now")));
}

void TestDb::fullDiskKeepsInsertsUntilRoom()
{
#ifndef Q_OS_UNIX
    QSKIP("the file size limit is a Unix facility");
#else
    QTemporaryDir dir;
    Db db(dir.path(), quickRetries());
    finish(db.init());
    finish(db.insertSuperchat(message(QStringLiteral("before"), 1), QStringLiteral("s")));

    // No file of this process may grow: every write beyond a file's end fails as on a full disk.
    // (SIGXFSZ would end the process: the write is to fail, not the test.)
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit original {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &original) == 0);
    // With WAL, new pages go to the end of this file first, so its size is the limit that stops
    // the next commit.
    const QFileInfo log(dir.filePath(QStringLiteral("zellmark.db-wal")));
    rlimit tight = original;
    // Only the soft limit is lowered; the hard one keeps its value, which is what allows an
    // ordinary process to raise the limit again.
    tight.rlim_cur = rlim_t(log.size());
    QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
    // Limit and signal handler hold for the whole process, so an early return from a check below
    // must not leave them in place for later tests.
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);
    });

    QList<int> order;
    QMap<int, QString> failures;
    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        Superchat s = message(QStringLiteral("m%1").arg(i), 100 + i);
        s.message = QString(500, QLatin1Char('x'));
        recordCompletion(db.insertSuperchat(s, QStringLiteral("s")), i, &order, &failures);
    }
    QTRY_COMPARE_WITH_TIMEOUT(db.status()->unsavedCount(), count, 10000);
    // Only the start is compared, because the reason that follows is the text of whatever error
    // the write ran into.
    QVERIFY2(db.status()->text().startsWith(QLatin1String("40 paid messages not saved yet: ")),
        qPrintable(db.status()->text()));
    QTest::qWait(200);
    QVERIFY(order.isEmpty());

    // Room again.
    restore.dismiss();
    // Restored by hand because the rest of the test needs the room; the guard is dismissed just
    // before so that it does not do the same again.
    QVERIFY(setrlimit(RLIMIT_FSIZE, &original) == 0);
    std::signal(SIGXFSZ, previousHandler);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), count, 10000);
    QCOMPARE(failures, (QMap<int, QString>()));
    QTRY_VERIFY(!db.status()->shown());
    QCOMPARE(finish(db.loadByStream(QStringLiteral("s"))).size(), count + 1);
    auto file = raw(dir);
    // Shows that the writes cut off by the limit left no damage behind.
    QCOMPARE(queryText(file.get(), "PRAGMA integrity_check"), QStringLiteral("ok"));
#endif
}

void TestDb::unsavedAtTheEndGoToRescueFile()
{
    QTemporaryDir dir;
    Db db(dir.path(), quickRetries());
    finish(db.init());
    auto other = raw(dir);
    execSql(other.get(), "BEGIN IMMEDIATE");

    QMap<int, QString> failures;
    QList<int> order;
    for (int i = 0; i < 3; ++i)
        recordCompletion(
            db.insertSuperchat(message(QStringLiteral("m%1").arg(i), 100 + i), QStringLiteral("s")), i,
            &order, &failures);
    QTRY_COMPARE_WITH_TIMEOUT(db.status()->unsavedCount(), 3, 10000);

    // The lock is still held, so finishWrites cannot store the rows. It writes them to a rescue
    // file and returns how many there were, why, and where they went.
    const DbFlush flush = finish(db.finishWrites());
    QCOMPARE(flush.unsaved, 3);
    QCOMPARE(flush.reason, QStringLiteral("database is locked"));
    QVERIFY(flush.rescuePath.startsWith(QDir::toNativeSeparators(dir.path())));
    QTRY_COMPARE(order.size(), 3);
    // Pending inserts end as failures now, since the rows are not in the database, and the error
    // names the file that holds them.
    QCOMPARE(failures.size(), 3);
    QVERIFY(failures.value(0).contains(flush.rescuePath));

    // The rows as they would have been stored, in the order they came.
    const QList<QByteArray> lines = rescueLines(dir.path());
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Parsing what was written checks both directions of the format at once; a line that
        // cannot be read gives no value.
        const std::optional<RescueFile::Entry> entry = RescueFile::parse(lines.at(i));
        QVERIFY(entry);
        QCOMPARE(entry->superchat.id, QStringLiteral("m%1").arg(i));
        QCOMPARE(entry->streamId, QStringLiteral("s"));
        QCOMPARE(entry->superchat.receivedAt, at(100 + i));
        QCOMPARE(entry->superchat.message, std::optional<QString>(QStringLiteral("hello")));
    }
    execSql(other.get(), "ROLLBACK");
}

void TestDb::rescueFileIsRestoredOnOpen()
{
    QTemporaryDir dir;
    {
        Db db(dir.path());
        finish(db.insertSuperchat(message(QStringLiteral("stored"), 1), QStringLiteral("s")));
    }
    Superchat sticker = message(QStringLiteral("sticker"), 2);
    sticker.type = MessageType::sticker;
    sticker.message.reset();
    sticker.stickerUrl = QStringLiteral("https://example.com/s.png");
    sticker.status = Status::acknowledged;
    sticker.amountRaw = QStringLiteral("\u00A45");
    sticker.currency = QString();
    // A NaN amount stands for a row that cannot be stored.
    Superchat refused = message(QStringLiteral("refused"), 3);
    refused.amountValue = std::numeric_limits<double>::quiet_NaN();
    // A QVERIFY that fails in here leaves just the lambda; the test itself goes on.
    const auto write = [&dir](const QString &name, const QList<QByteArray> &lines) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QByteArray &line : lines)
            file.write(line + '\n');
    };
    // A clean file goes once stored; one with lines that cannot be stored stays, and its good lines are
    // stored all the same.
    write(QStringLiteral("zellmark-unsaved-20250101-120000.jsonl"),
        { RescueFile::line(sticker, QStringLiteral("s"), QStringLiteral("database is locked")),
            RescueFile::line(message(QStringLiteral("stored"), 1), QStringLiteral("s"), QString()) });
    // One good line, one that is refused and one that is not JSON. The message "other" must be
    // stored despite its neighbours, and because of them the file must remain.
    write(QStringLiteral("zellmark-unsaved-20250102-120000.jsonl"),
        { RescueFile::line(message(QStringLiteral("other"), 4), QStringLiteral("t"), QString()),
            RescueFile::line(refused, QStringLiteral("t"), QString()), QByteArrayLiteral("{not json") });

    Db db(dir.path());
    finish(db.init());
    const QList<Superchat> s = finish(db.loadByStream(QStringLiteral("s")));
    // "stored" was in the database already and also in the first file. It appears once, and the
    // duplicate counts as dealt with, or that file would not have been removed.
    QCOMPARE(ids(s), QStringList({ QStringLiteral("sticker"), QStringLiteral("stored") }));
    QCOMPARE(s.at(0).status, Status::acknowledged);
    QCOMPARE(s.at(0).stickerUrl, std::optional<QString>(QStringLiteral("https://example.com/s.png")));
    QCOMPARE(s.at(0).message, std::optional<QString>());
    QCOMPARE(s.at(0).amountRaw, QStringLiteral("\u00A45"));
    QVERIFY(s.at(0).currency.isEmpty());
    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("t")))), QStringList({ QStringLiteral("other") }));
    QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral("*.jsonl") }),
        QStringList({ QStringLiteral("zellmark-unsaved-20250102-120000.jsonl") }));
}

void TestDb::rescueFileInTheTemporaryFolderIsRestored()
{
    // Written there because the data folder was full; found by the next start on the same data folder.
    QTemporaryDir dir;
    QTemporaryDir temporary;
    // On Unix, Qt takes the temporary folder from TMPDIR, so the fallback lands in a folder of
    // this test and not in the system's.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    auto restoreTemp = qScopeGuard([] { qunsetenv("TMPDIR"); });
    const QString fallback = RescueFile::fallbackFolder(dir.path());
    QVERIFY(fallback.startsWith(temporary.path()));
    // The fallback folder depends on the data folder, so two of them do not pick up each other's
    // messages.
    QVERIFY(RescueFile::fallbackFolder(dir.path() + QStringLiteral("/other")) != fallback);
    const QList<RescueFile::Folder> folders { { .path = fallback, .sharedParent = true } };
    // Written directly through RescueFile, before a Db exists for this data folder; the database
    // has to find the file from the folder's path alone.
    const QString path = RescueFile::append({}, folders,
        { RescueFile::line(
            message(QStringLiteral("r1"), 1), QStringLiteral("v6full"), QStringLiteral("full")) });
    QVERIFY(path.startsWith(QDir::toNativeSeparators(fallback)));

    Db db(dir.path());
    finish(db.init());
    QCOMPARE(ids(finish(db.loadByStream(QStringLiteral("v6full")))), QStringList({ QStringLiteral("r1") }));
    // Its stream's row comes with it: the stream is listed with its messages.
    QVERIFY(finish(db.getStream(QStringLiteral("v6full"))));
    // Once restored, the file goes, and so does the folder that was made for it.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFileInfo::exists(fallback));
}

void TestDb::dataFolderIsTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are a Unix facility");
#else
    // Returns the nine permission bits, or -1 when the file does not exist, so that a missing file
    // fails the comparison too.
    const auto mode = [](const QString &path) {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    QTemporaryDir dir;
    // As an earlier version left it: readable by everyone.
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    // Set explicitly, because the mode mkpath gives depends on the process's umask.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const QString settings = QDir(folder).filePath(QStringLiteral("settings.json"));
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    QVERIFY(::chmod(QFile::encodeName(settings).constData(), 0644) == 0);

    {
        Db db(folder);
        finish(db.insertSuperchat(message(QStringLiteral("m1"), 1), QStringLiteral("s")));
        // Checked while the Db is open: the -wal and -shm files exist for as long as a connection
        // does and normally vanish with the last one. settings.json is not a database file, yet
        // opening the folder has to tighten it as well.
        QCOMPARE(mode(folder), 0700);
        for (const char *name : { "zellmark.db", "zellmark.db-wal", "zellmark.db-shm", "settings.json" })
            QCOMPARE(mode(QDir(folder).filePath(QLatin1String(name))), 0600);
    }
    // A new folder, and a rescue file, are the user's alone from the start.
    const QString fresh = dir.filePath(QStringLiteral("fresh/data"));
    {
        Db db(fresh);
        finish(db.init());
    }
    QCOMPARE(mode(fresh), 0700);
    QCOMPARE(mode(QDir(fresh).filePath(QStringLiteral("zellmark.db"))), 0600);
    const QString rescued = RescueFile::append({}, { { .path = fresh } }, { QByteArrayLiteral("{}") });
    QCOMPARE(mode(rescued), 0600);
#endif
}

void TestDb::damagedFileIsReportedAndMovedAside()
{
    QTemporaryDir dir;
    {
        Db db(dir.path());
        for (int i = 0; i < 200; ++i)
            db.insertSuperchat(message(QStringLiteral("m%1").arg(i), i), QStringLiteral("s"));
        // Waits for the 200 queued inserts. Closing the Db then moves the log into the main file;
        // pages left in the log would be read in place of the ones damaged below.
        finish(db.finishWrites());
    }
    {
        // The header stays, the schema page is overwritten.
        QFile file(dir.filePath(QStringLiteral("zellmark.db")));
        // ReadWrite, because WriteOnly would truncate the file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The database header takes the first 100 bytes and the schema table begins right behind
        // it. The file is still recognised as a database but cannot be read, unlike the garbage
        // file in openFailureIsPassedOn.
        QVERIFY(file.seek(100));
        file.write(QByteArray(3000, '\x5a'));
    }
    {
        Db db(dir.path());
        const std::exception_ptr failure = TestSupport::failureOf(db.init());
        QVERIFY(failure);
        // Built from the exception of init alone, as at startup. The report must recognise the
        // damage, offer to move the file and say where it is.
        const std::unique_ptr<ProblemReport> report = ProblemReport::forStartupFailure(failure, dir.path());
        QCOMPARE(report->kind(), ProblemReport::Kind::damaged);
        QVERIFY(report->offersMoveAside());
        QVERIFY(report->plainText().contains(QDir::toNativeSeparators(dir.path())));
    }
    // Puts an empty log beside the damaged file, to check that it is moved along: a log left
    // behind would lie next to the new database.
    QFile(dir.filePath(QStringLiteral("zellmark.db-wal"))).open(QIODevice::WriteOnly);

    // A fixed time makes the new name predictable: 2025-03-04 05:06:07 becomes the ending
    // 20250304-050607.
    const QDateTime now(QDate(2025, 3, 4), QTime(5, 6, 7));
    const QString moved = DbFiles::moveAside(dir.path(), now);
    QCOMPARE(
        moved, QDir::toNativeSeparators(dir.filePath(QStringLiteral("zellmark.db.damaged-20250304-050607"))));
    QVERIFY(QFile::exists(moved));
    QVERIFY(QFile::exists(moved + QStringLiteral("-wal")));
    // A second move in the same second keeps both.
    {
        // Creates a new database under the usual name, so that there is something to move a second
        // time.
        Db db(dir.path());
        finish(db.init());
    }
    // The name for this second is taken, so a counter starting at 2 is added instead of
    // overwriting the first copy.
    QCOMPARE(DbFiles::moveAside(dir.path(), now), moved + QStringLiteral("-2"));

    Db fresh(dir.path());
    finish(fresh.init());
    QVERIFY(finish(fresh.loadByStream(QStringLiteral("s"))).isEmpty());
}

void TestDb::readOnlyOpenReadsWithoutWriting()
{
    QTemporaryDir dir;
    {
        Db db(dir.path());
        finish(db.insertSuperchat(message(QStringLiteral("m"), 1), QStringLiteral("s")));
    }
    // Used for the three cases below: beside a writer, without a database, and with a newer one.
    DbOptions options;
    options.readOnly = true;
    {
        // Beside a writer that holds the write lock.
        auto other = raw(dir);
        // In WAL mode readers go on while another connection holds the write lock, so the load
        // succeeds as long as opening does not try to write.
        execSql(other.get(), "BEGIN IMMEDIATE");
        Db db(dir.path(), options);
        QCOMPARE(ids(finish(db.loadAll())), QStringList({ QStringLiteral("m") }));
    }
    {
        // An empty folder stays empty.
        QTemporaryDir empty;
        Db db(empty.path(), options);
        // Without a database file the answer is an empty list, not an error, and no file is made
        // for it.
        QVERIFY(finish(db.loadAll()).isEmpty());
        QVERIFY(QDir(empty.path()).isEmpty());
    }
    {
        // A newer version's file is read, never written.
        auto file = raw(dir);
        // The version that an ordinary open refuses in leavesNewerFileAlone; read-only it is
        // accepted as long as its rows can be read.
        execSql(file.get(), "PRAGMA user_version = 3");
    }
    Db db(dir.path(), options);
    QCOMPARE(ids(finish(db.loadAll())), QStringList({ QStringLiteral("m") }));
}

// Needs no display, but does need the application object, since the tasks and the QTRY waits rely
// on an event loop.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
