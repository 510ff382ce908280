#include "DbConnection.h"

#include "DbError.h"
#include "DbLogging.h"
#include "DbRow.h"
#include "PrivateFiles.h"
#include "RescueFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcDb, "zellmark.db")

namespace {

constexpr const char *createSuperchats = "CREATE TABLE superchats ("
                                         "id TEXT PRIMARY KEY, "
                                         "platform TEXT NOT NULL, "
                                         "stream_id TEXT NOT NULL, "
                                         "type TEXT NOT NULL, "
                                         "author TEXT NOT NULL, "
                                         "amount_raw TEXT NOT NULL, "
                                         "amount_value REAL NOT NULL, "
                                         "currency TEXT NOT NULL, "
                                         "message TEXT, "
                                         "sticker_url TEXT, "
                                         "primary_color TEXT, "
                                         "timestamp_label TEXT NOT NULL, "
                                         "received_at INTEGER NOT NULL, "
                                         "status TEXT NOT NULL, "
                                         "fulfilled_at INTEGER, "
                                         "notes TEXT)";
constexpr const char *createStreamIndex
    = "CREATE INDEX idx_superchats_stream ON superchats(stream_id, received_at DESC)";
constexpr const char *createStreams = "CREATE TABLE streams ("
                                      "id TEXT PRIMARY KEY, "
                                      "platform TEXT NOT NULL, "
                                      "title TEXT, "
                                      "author TEXT, "
                                      "thumbnail_url TEXT, "
                                      "first_seen_at INTEGER NOT NULL, "
                                      "last_seen_at INTEGER NOT NULL)";

// Only a message id already stored is skipped. "INSERT OR IGNORE" would also skip, and report as stored, a
// row that breaks a NOT NULL constraint (a NaN amount binds as NULL): a paid message lost without a word.
constexpr const char *insertSuperchatSql
    = "INSERT INTO superchats (id, platform, stream_id, type, author, amount_raw, amount_value, "
      "currency, message, sticker_url, primary_color, timestamp_label, received_at, status, fulfilled_at, "
      "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
      "ON CONFLICT (id) DO NOTHING";
constexpr const char *selectByStreamSql
    = "SELECT id, platform, stream_id, type, author, amount_raw, amount_value, currency, message, "
      "sticker_url, primary_color, timestamp_label, received_at, status, fulfilled_at, notes "
      "FROM superchats WHERE stream_id = ? ORDER BY received_at DESC";
constexpr const char *recentIdsSql
    = "SELECT id FROM superchats WHERE stream_id = ? ORDER BY received_at DESC LIMIT ?";
constexpr const char *countByStreamSql = "SELECT count(*) FROM superchats WHERE stream_id = ?";
// Equal times keep the order the rows were stored in.
constexpr const char *selectAllSql
    = "SELECT id, platform, stream_id, type, author, amount_raw, amount_value, currency, message, "
      "sticker_url, primary_color, timestamp_label, received_at, status, fulfilled_at, notes "
      "FROM superchats ORDER BY received_at ASC, rowid ASC";
constexpr const char *updateStatusSql = "UPDATE superchats SET status = ?, fulfilled_at = NULL WHERE id = ?";
constexpr const char *selectStreamSql
    = "SELECT id, platform, title, author, thumbnail_url, first_seen_at, last_seen_at FROM streams "
      "WHERE id = ? LIMIT 1";
constexpr const char *insertStreamSql
    = "INSERT INTO streams (id, platform, title, author, thumbnail_url, first_seen_at, last_seen_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)";
// A value not given is bound as NULL and keeps the stored one.
constexpr const char *refreshStreamSql
    = "UPDATE streams SET last_seen_at = ?1, title = COALESCE(?2, title), author = COALESCE(?3, author), "
      "thumbnail_url = COALESCE(?4, thumbnail_url) WHERE id = ?5";
// A message's stream has its row from its first message on, even when the stream's own write was lost.
constexpr const char *ensureStreamSql
    = "INSERT INTO streams (id, platform, first_seen_at, last_seen_at) VALUES (?1, ?2, ?3, ?3) "
      "ON CONFLICT (id) DO NOTHING";
constexpr const char *deleteStreamMessagesSql = "DELETE FROM superchats WHERE stream_id = ?";
constexpr const char *deleteStreamSql = "DELETE FROM streams WHERE id = ?";

std::int64_t toMillis(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

// Rolls back unless committed: a failed step leaves nothing half-written behind.
class Transaction
{
public:
    Transaction(sqlite3 *db, const char *begin)
        : m_db(db)
    {
        execSql(m_db, begin);
    }
    ~Transaction()
    {
        if (!m_committed)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        execSql(m_db, "COMMIT");
        m_committed = true;
    }

private:
    sqlite3 *m_db;
    bool m_committed = false;
};

} // namespace

DbConnection::DbConnection(const QString &directory, const DbOptions &options)
    : m_directory(directory)
    , m_options(options)
{ }

DbConnection::~DbConnection() = default;

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

QString messageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

void DbConnection::open()
{
    if (m_db)
        return;
    if (const int rc = sqlite3_initialize(); rc != SQLITE_OK)
        throwSqliteError(rc, sqlite3_errstr(rc));
    if (m_directory.isEmpty())
        throw DbError(SQLITE_CANTOPEN, "no per-user application data directory is known",
            DbError::Cause::folderUnusable);
    const QString path = QDir(m_directory).filePath(QString::fromLatin1(fileName));
    if (m_options.readOnly) {
        openReadOnly(path);
        return;
    }
    if (!PrivateFiles::makeFolder(m_directory))
        throw DbError(
            SQLITE_CANTOPEN, "cannot create the folder " + text(m_directory), DbError::Cause::folderUnusable);
    // Made readable by all by an earlier version: the paid messages and the overlay's token are the user's.
    PrivateFiles::tightenFolder(m_directory);
    // Said plainly here: SQLite would only find out at the first write, as "unable to open database file"
    // or "attempt to write a readonly database".
    if (!QFileInfo(m_directory).isWritable())
        throw DbError(SQLITE_READONLY, "the folder " + text(m_directory) + " is not writable",
            DbError::Cause::folderUnusable);
    if (QFileInfo::exists(path) && !QFileInfo(path).isWritable())
        throw DbError(
            SQLITE_READONLY, "the file " + text(path) + " is read-only", DbError::Cause::folderUnusable);

    // SQLite would create the file readable by all, and its -wal and -shm files take the file's mode.
    if (!QFileInfo::exists(path)) {
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            qCWarning(lcDb).noquote() << "cannot create" << QDir::toNativeSeparators(path)
                                      << "as the user's only:" << created.errorString();
    }
    // Until the schema is in place the connection is only held here: any failure closes it on the way out.
    SqliteHandle db = openSqlite(path);
    // Another program (or a second tracker) writing to the file holds its lock for a moment: wait for it
    // rather than fail at once.
    sqlite3_busy_timeout(db.get(), int(m_options.busyTimeout.count()));
    // Reading the schema finds a file that is not a database, or a damaged one, before anything is written.
    queryInt(db.get(), "SELECT count(*) FROM sqlite_master");
    if (const std::int64_t version = queryInt(db.get(), "PRAGMA user_version"); version > schemaVersion)
        throw DbError(SQLITE_ERROR,
            "the database was made by a newer version of Zellmark (schema version " + std::to_string(version)
                + "; this version knows up to " + std::to_string(schemaVersion) + ")",
            DbError::Cause::newerSchema);

    // A paid message whose insert has completed must survive a crash and a power cut: with WAL and
    // synchronous=FULL every commit syncs the log before it returns.
    {
        SqliteStatement journal(db.get(), "PRAGMA journal_mode=WAL");
        if (journal.step() && journal.columnText(0) != QLatin1String("wal"))
            qCWarning(lcDb) << "write-ahead log unavailable, journal mode" << journal.columnText(0);
    }
    execSql(db.get(), "PRAGMA synchronous=FULL");
    migrate(db.get());
    m_db = std::move(db);
    restoreRescued();
}

void DbConnection::restoreRescued()
{
    QStringList files = RescueFile::filesIn(m_directory);
    // Only a folder of this user's own is read: another user could have made one under its name.
    const QString fallback = RescueFile::fallbackFolder(m_directory);
    const bool fallbackUsable = QFileInfo(fallback).isDir() && PrivateFiles::makeOwnFolder(fallback);
    if (fallbackUsable)
        files += RescueFile::filesIn(fallback);
    for (const QString &path : std::as_const(files)) {
        // Never a reason not to start: a file that cannot be read back now stays for the next start.
        try {
            restoreRescued(path);
        } catch (const std::exception &error) {
            qCWarning(lcDb).noquote()
                << "cannot restore the paid messages in" << QDir::toNativeSeparators(path)
                << "now:" << error.what() << "- the file stays for the next start";
        }
    }
    // Emptied by the restore: nothing is left behind in the temporary folder.
    if (fallbackUsable && RescueFile::filesIn(fallback).isEmpty())
        QDir().rmdir(fallback);
}

void DbConnection::restoreRescued(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    int stored = 0;
    int present = 0;
    int kept = 0;
    sqlite3 *db = m_db.get();
    Transaction transaction(db, "BEGIN IMMEDIATE");
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const std::optional<RescueFile::Entry> entry = RescueFile::parse(line);
        if (!entry) {
            ++kept;
            continue;
        }
        execSql(db, "SAVEPOINT restore_row");
        try {
            insertRow({ entry->superchat, entry->streamId, {} });
            (sqlite3_changes(db) > 0 ? stored : present) += 1;
        } catch (const DbError &error) {
            // A row the table refused when it was written is refused again; it stays in the file.
            if (!error.isRowProblem() || sqlite3_get_autocommit(db))
                throw;
            execSql(db, "ROLLBACK TO restore_row");
            ++kept;
        }
        execSql(db, "RELEASE restore_row");
    }
    transaction.commit();
    file.close();

    const QString shown = QDir::toNativeSeparators(path);
    if (kept > 0) {
        qCWarning(lcDb).noquote() << "restored" << stored << "paid messages from" << shown << "(" << present
                                  << "were stored already);" << kept
                                  << "lines cannot be stored and stay in the file";
        return;
    }
    // Every message of the file is in the database now: the file has done its work.
    if (!QFile::remove(path))
        qCWarning(lcDb).noquote() << "cannot remove" << shown << "after restoring it";
    qCInfo(lcDb).noquote() << "restored" << stored << "paid messages from" << shown << "(" << present
                           << "were stored already); the file was removed";
}

void DbConnection::openReadOnly(const QString &path)
{
    if (!QFileInfo(m_directory).isDir())
        throw DbError(
            SQLITE_CANTOPEN, "there is no data folder " + text(m_directory), DbError::Cause::folderUnusable);
    if (!QFileInfo::exists(path)) {
        // Nothing has been stored in this folder yet: reads find an empty database, and no file is made.
        SqliteHandle db = openSqlite(QStringLiteral(":memory:"));
        execSql(db.get(), createSuperchats);
        execSql(db.get(), createStreams);
        m_db = std::move(db);
        return;
    }
    SqliteHandle db = openSqlite(path, SqliteAccess::readOnly);
    sqlite3_busy_timeout(db.get(), int(m_options.busyTimeout.count()));
    try {
        queryInt(db.get(), "SELECT count(*) FROM sqlite_master");
    } catch (const DbError &error) {
        // A folder that cannot be written to has no room for the shared-memory file that reading a
        // write-ahead-logged file needs. Without a log to read, the file alone is the whole database.
        const QFileInfo log(path + QStringLiteral("-wal"));
        if ((error.code() & 0xff) != SQLITE_CANTOPEN || (log.exists() && log.size() > 0))
            throw;
        db = openSqlite(path, SqliteAccess::immutable);
        queryInt(db.get(), "SELECT count(*) FROM sqlite_master");
    }
    m_db = std::move(db);
}

void DbConnection::migrate(sqlite3 *db)
{
    if (queryInt(db, "PRAGMA user_version") == schemaVersion)
        return;

    Transaction transaction(db, "BEGIN EXCLUSIVE");
    // Read again under the lock: the version decides what runs.
    const std::int64_t version = queryInt(db, "PRAGMA user_version");
    if (version == 0) {
        execSql(db, createSuperchats);
        execSql(db, createStreamIndex);
        execSql(db, createStreams);
        execSql(db, "PRAGMA user_version = 2");
        qCInfo(lcDb) << "created schema version" << schemaVersion;
    } else if (version == 1) {
        execSql(db, createStreams);
        execSql(db, "PRAGMA user_version = 2");
        qCInfo(lcDb) << "upgraded schema from version 1 to" << schemaVersion;
    } else if (version > schemaVersion) {
        // A newer build upgraded the file meanwhile; marking it version 2 would make that build skip its
        // own upgrades.
        throw DbError(SQLITE_ERROR,
            "the database was made by a newer version of Zellmark (schema version " + std::to_string(version)
                + ")",
            DbError::Cause::newerSchema);
    }
    transaction.commit();
}

sqlite3 *DbConnection::connection()
{
    open();
    return m_db.get();
}

SqliteStatement &DbConnection::statement(const char *sql)
{
    sqlite3 *db = connection();
    auto found = m_statements.find(sql);
    if (found == m_statements.end())
        found = m_statements.emplace(sql, SqliteStatement(db, sql, true)).first;
    return found->second;
}

bool DbConnection::queueInsert(const Superchat &superchat, const QString &streamId, InsertDone done)
{
    const bool startsGroup = m_pendingInserts.empty();
    m_pendingInserts.push_back({ superchat, streamId, std::move(done) });
    if (m_retrying) {
        report();
        return false;
    }
    return startsGroup;
}

void DbConnection::insertRow(const PendingInsert &insert)
{
    const Superchat &s = insert.superchat;
    {
        SqliteStatementUse ensure(statement(ensureStreamSql));
        ensure->bind(1, insert.streamId);
        ensure->bind(2, toName(s.platform));
        ensure->bind(3, toMillis(s.receivedAt));
        ensure->run();
    }
    // Last, so that sqlite3_changes() tells whether the message's row is new.
    SqliteStatementUse use(statement(insertSuperchatSql));
    use->bind(1, s.id);
    use->bind(2, toName(s.platform));
    use->bind(3, insert.streamId);
    use->bind(4, toName(s.type));
    use->bind(5, s.author);
    use->bind(6, s.amountRaw);
    use->bind(7, s.amountValue);
    use->bind(8, s.currency);
    use->bind(9, s.message);
    use->bind(10, s.stickerUrl);
    use->bind(11, s.primaryColor);
    use->bind(12, s.timestampLabel);
    use->bind(13, toMillis(s.receivedAt));
    use->bind(14, toName(s.status));
    use->bind(15, s.fulfilledAt ? std::optional<std::int64_t>(toMillis(*s.fulfilledAt)) : std::nullopt);
    use->bind(16, s.notes);
    use->run();
}

void DbConnection::commitInserts()
{
    tryInserts(Attempt::group);
}

bool DbConnection::tryInserts(Attempt attempt)
{
    if (m_pendingInserts.empty() && m_pendingStreams.empty())
        return true;
    // A waiting queue keeps its order: nothing queued after it is tried before its retry.
    if (attempt == Attempt::group && m_retrying)
        return false;

    const std::size_t count = m_pendingInserts.size();
    std::vector<std::exception_ptr> refused(count);
    std::exception_ptr failure;
    try {
        sqlite3 *db = connection();
        Transaction transaction(db, "BEGIN IMMEDIATE");
        for (const StreamUpsert &upsert : m_pendingStreams)
            writeStreamRow(upsert);
        for (std::size_t i = 0; i < count; ++i) {
            // A savepoint per row: a row the table refuses is undone alone and the rest of the group commits.
            execSql(db, "SAVEPOINT insert_row");
            try {
                insertRow(m_pendingInserts[i]);
                m_pendingInserts[i].added = sqlite3_changes(db) > 0;
            } catch (const DbError &error) {
                if (!error.isRowProblem())
                    throw;
                refused[i] = std::current_exception();
                // Had SQLite rolled the whole transaction back, the rows before this one would be gone too:
                // they wait for the retry, this one does not.
                if (sqlite3_get_autocommit(db))
                    throw;
                execSql(db, "ROLLBACK TO insert_row");
            }
            execSql(db, "RELEASE insert_row");
        }
        transaction.commit();
    } catch (...) {
        failure = std::current_exception();
    }

    // Refused rows leave the queue either way: trying them again cannot help.
    std::vector<PendingInsert> group;
    std::vector<PendingInsert> rejected;
    QStringList rejectedErrors;
    std::vector<std::exception_ptr> rejectedFailures;
    for (std::size_t i = 0; i < count; ++i) {
        if (refused[i]) {
            rejected.push_back(std::move(m_pendingInserts[i]));
            rejectedErrors.append(messageOf(refused[i]));
            rejectedFailures.push_back(refused[i]);
        } else {
            group.push_back(std::move(m_pendingInserts[i]));
        }
    }
    m_pendingInserts.clear();

    if (!rejected.empty()) {
        const QString path = rescue(rejected, rejectedErrors);
        m_rejected += int(rejected.size());
        m_rejectedReason = rejectedErrors.last();
        for (std::size_t i = 0; i < rejected.size(); ++i) {
            qCWarning(lcDb).noquote()
                << "paid message" << rejected[i].superchat.id
                << "cannot be stored:" << rejectedErrors.at(qsizetype(i)) << "- written to"
                << (path.isEmpty() ? QStringLiteral("(no folder took it)") : path);
            rejected[i].done(rejectedFailures[i], false);
        }
    }

    if (failure) {
        // Every row of the group waits, in order, and inserts queued later join behind them.
        m_pendingInserts = std::move(group);
        m_lastFailure = messageOf(failure);
        if (m_pendingInserts.empty() && m_pendingStreams.empty()) {
            m_retrying = false;
            report();
            return true;
        }
        if (attempt != Attempt::last) {
            ++m_failedTries;
            if (m_failedTries == 1 || m_failedTries % 10 == 0)
                qCWarning(lcDb).noquote()
                    << m_pendingInserts.size() << "paid messages not saved yet:" << m_lastFailure
                    << "- trying again";
            m_retrying = true;
            scheduleRetry();
            report();
        }
        return false;
    }

    m_pendingStreams.clear();
    if (group.size() > 1)
        qCDebug(lcDb) << "committed a group of" << group.size() << "inserts";
    const bool recovered = std::exchange(m_retrying, false);
    if (recovered)
        qCInfo(lcDb).noquote() << "stored" << group.size() << "waiting paid messages after" << m_failedTries
                               << "failed tries";
    m_failedTries = 0;
    ++m_retryGeneration;
    for (PendingInsert &insert : group)
        insert.done(nullptr, insert.added);
    if (recovered || !rejected.empty())
        report();
    return true;
}

void DbConnection::scheduleRetry()
{
    if (!m_hooks.schedule)
        return;
    using std::chrono::milliseconds;
    // 1, 2, 4, ... times the first pause, at most the longest.
    const int doublings = std::min(m_failedTries - 1, 20);
    const milliseconds delay = std::min(milliseconds(m_options.firstRetry.count() << doublings),
        std::max(m_options.longestRetry, m_options.firstRetry));
    const quint64 generation = ++m_retryGeneration;
    m_hooks.schedule(delay, [this, generation] {
        if (generation == m_retryGeneration)
            tryInserts(Attempt::retry);
    });
}

DbFlush DbConnection::finishInserts()
{
    ++m_retryGeneration;
    DbFlush flush;
    if (tryInserts(Attempt::last))
        return flush;

    // Their messages' rows bring the streams' rows back when the rescue file is restored.
    if (!m_pendingStreams.empty())
        qCWarning(lcDb).noquote() << m_pendingStreams.size()
                                  << QStringLiteral("stream rows could not be stored (") + m_lastFailure
                + QStringLiteral(")");
    m_pendingStreams.clear();
    std::vector<PendingInsert> unsaved = std::exchange(m_pendingInserts, {});
    m_retrying = false;
    m_failedTries = 0;
    QStringList errors;
    for (std::size_t i = 0; i < unsaved.size(); ++i)
        errors.append(m_lastFailure);
    flush.unsaved = int(unsaved.size());
    flush.reason = m_lastFailure;
    flush.rescuePath = rescue(unsaved, errors);
    qCWarning(lcDb).noquote() << flush.unsaved
                              << QStringLiteral("paid messages could not be stored (") + m_lastFailure
            + QStringLiteral(");")
                              << "written to"
                              << (flush.rescuePath.isEmpty() ? QStringLiteral("(no folder took them)")
                                                             : flush.rescuePath);
    const std::string because = "not stored (" + text(m_lastFailure) + "); "
        + (flush.rescuePath.isEmpty() ? std::string("no folder took the rescue file")
                                      : "written to " + text(flush.rescuePath));
    for (PendingInsert &insert : unsaved)
        insert.done(std::make_exception_ptr(DbError(SQLITE_IOERR, because)), false);
    report();
    return flush;
}

QString DbConnection::rescue(const std::vector<PendingInsert> &inserts, const QStringList &errors)
{
    QList<QByteArray> lines;
    for (std::size_t i = 0; i < inserts.size(); ++i)
        lines.append(RescueFile::line(inserts[i].superchat, inserts[i].streamId, errors.at(qsizetype(i))));
    // Beside the database where possible; the temporary folder takes them when the data folder cannot (a
    // full disk), in a folder the next start on this data folder looks in.
    const QList<RescueFile::Folder> folders { { .path = m_directory },
        { .path = RescueFile::fallbackFolder(m_directory), .sharedParent = true } };
    const QString path = RescueFile::append(m_rescuePath, folders, lines);
    if (path.isEmpty()) {
        // The last place left: the log, so that the messages are at least on record somewhere.
        for (const QByteArray &line : std::as_const(lines))
            qCCritical(lcDb).noquote() << "unsaved paid message:" << QString::fromUtf8(line);
        return {};
    }
    m_rescuePath = path;
    return path;
}

void DbConnection::dropWaiting(const std::function<bool(const QString &streamId)> &deleted)
{
    std::erase_if(
        m_pendingStreams, [&deleted](const StreamUpsert &upsert) { return deleted(upsert.streamId); });
    if (m_pendingInserts.empty() && m_pendingStreams.empty() && m_retrying) {
        m_retrying = false;
        m_failedTries = 0;
        ++m_retryGeneration;
    }
    if (m_pendingInserts.empty())
        return;
    std::vector<PendingInsert> gone;
    std::vector<PendingInsert> kept;
    for (PendingInsert &insert : m_pendingInserts)
        (deleted(insert.streamId) ? gone : kept).push_back(std::move(insert));
    m_pendingInserts = std::move(kept);
    if (m_pendingInserts.empty() && m_pendingStreams.empty() && m_retrying) {
        m_retrying = false;
        m_failedTries = 0;
        ++m_retryGeneration;
    }
    for (PendingInsert &insert : gone)
        insert.done(nullptr, false);
    if (!gone.empty())
        report();
}

void DbConnection::report()
{
    if (!m_hooks.report)
        return;
    StorageReport report;
    report.unsaved = m_retrying ? int(m_pendingInserts.size()) : 0;
    report.reason = m_lastFailure;
    report.rejected = m_rejected;
    report.rejectedReason = m_rejectedReason;
    report.rescuePath = m_rescuePath;
    m_hooks.report(report);
}

CompactSuperchats DbConnection::loadCompactByStream(const QString &streamId)
{
    SqliteStatementUse use(statement(selectByStreamSql));
    use->bind(1, streamId);
    CompactSuperchats superchats;
    // Counting on the index is cheap next to growing the list step by step.
    {
        SqliteStatementUse count(statement(countByStreamSql));
        count->bind(1, streamId);
        if (count->step())
            superchats.reserve(qsizetype(count->columnInt(0)));
    }
    DbRow::SuperchatReader reader(superchats);
    while (use->step())
        reader.read(*use);
    // The table's key.
    superchats.setIdsDistinct();
    return superchats;
}

QStringList DbConnection::loadRecentIds(const QString &streamId, int limit)
{
    SqliteStatementUse use(statement(recentIdsSql));
    use->bind(1, streamId);
    use->bind(2, std::int64_t(limit));
    QStringList ids;
    while (use->step())
        ids.append(use->columnText(0));
    return ids;
}

QList<Superchat> DbConnection::loadByStream(const QString &streamId)
{
    return loadCompactByStream(streamId).superchats();
}

QList<Superchat> DbConnection::loadAll()
{
    SqliteStatementUse use(statement(selectAllSql));
    CompactSuperchats superchats;
    DbRow::SuperchatReader reader(superchats);
    while (use->step())
        reader.read(*use);
    return superchats.superchats();
}

void DbConnection::updateStatus(const QString &messageId, Status status)
{
    // A message still waiting to be stored takes the new state along.
    for (PendingInsert &insert : m_pendingInserts) {
        if (insert.superchat.id == messageId) {
            insert.superchat.status = status;
            insert.superchat.fulfilledAt.reset();
        }
    }
    SqliteStatementUse use(statement(updateStatusSql));
    use->bind(1, toName(status));
    use->bind(2, messageId);
    use->run();
}

void DbConnection::updateStatuses(const QList<QString> &messageIds, Status status)
{
    if (messageIds.isEmpty())
        return;
    Transaction transaction(connection(), "BEGIN IMMEDIATE");
    const QString name = toName(status);
    for (const QString &messageId : messageIds) {
        SqliteStatementUse use(statement(updateStatusSql));
        use->bind(1, name);
        use->bind(2, messageId);
        use->run();
    }
    transaction.commit();
}

void DbConnection::upsertStream(const QString &streamId, Platform platform,
    const std::optional<QString> &title, const std::optional<QString> &author,
    const std::optional<QString> &thumbnailUrl)
{
    const StreamUpsert upsert { .streamId = streamId,
        .platform = platform,
        .title = title,
        .author = author,
        .thumbnailUrl = thumbnailUrl,
        .seenAt = QDateTime::currentMSecsSinceEpoch() };
    // Behind the waiting inserts: trying now would only wait out the busy timeout again.
    if (m_retrying) {
        keepStreamUpsert(upsert);
        return;
    }
    try {
        // The read and the write in one transaction: another process (a second tracker) may add the same
        // row in between.
        Transaction transaction(connection(), "BEGIN IMMEDIATE");
        writeStreamRow(upsert);
        transaction.commit();
    } catch (const DbError &error) {
        if (error.isRowProblem())
            throw;
        keepStreamUpsert(upsert);
        m_lastFailure = QString::fromUtf8(error.what());
        ++m_failedTries;
        qCWarning(lcDb).noquote() << "the row of stream" << streamId << "is not stored yet:" << m_lastFailure
                                  << "- trying again";
        m_retrying = true;
        scheduleRetry();
        report();
    }
}

void DbConnection::keepStreamUpsert(const StreamUpsert &upsert)
{
    for (StreamUpsert &kept : m_pendingStreams) {
        if (kept.streamId != upsert.streamId)
            continue;
        // The later write wins where it knows something, as it would have in the table.
        kept.title = upsert.title ? upsert.title : kept.title;
        kept.author = upsert.author ? upsert.author : kept.author;
        kept.thumbnailUrl = upsert.thumbnailUrl ? upsert.thumbnailUrl : kept.thumbnailUrl;
        kept.seenAt = upsert.seenAt;
        return;
    }
    m_pendingStreams.push_back(upsert);
}

void DbConnection::writeStreamRow(const StreamUpsert &upsert)
{
    bool exists = false;
    {
        SqliteStatementUse use(statement(selectStreamSql));
        use->bind(1, upsert.streamId);
        exists = use->step();
    }
    if (!exists) {
        SqliteStatementUse use(statement(insertStreamSql));
        use->bind(1, upsert.streamId);
        use->bind(2, toName(upsert.platform));
        use->bind(3, upsert.title);
        use->bind(4, upsert.author);
        use->bind(5, upsert.thumbnailUrl);
        use->bind(6, std::int64_t(upsert.seenAt));
        use->bind(7, std::int64_t(upsert.seenAt));
        use->run();
    } else {
        SqliteStatementUse use(statement(refreshStreamSql));
        use->bind(1, std::int64_t(upsert.seenAt));
        use->bind(2, upsert.title);
        use->bind(3, upsert.author);
        use->bind(4, upsert.thumbnailUrl);
        use->bind(5, upsert.streamId);
        use->run();
    }
}

std::optional<StreamMeta> DbConnection::getStream(const QString &streamId)
{
    SqliteStatementUse use(statement(selectStreamSql));
    use->bind(1, streamId);
    if (!use->step())
        return std::nullopt;
    return DbRow::streamMeta(*use);
}

void DbConnection::deleteStream(const QString &streamId)
{
    Transaction transaction(connection(), "BEGIN IMMEDIATE");
    {
        SqliteStatementUse use(statement(deleteStreamMessagesSql));
        use->bind(1, streamId);
        use->run();
    }
    {
        SqliteStatementUse use(statement(deleteStreamSql));
        use->bind(1, streamId);
        use->run();
    }
    transaction.commit();
    dropWaiting([&streamId](const QString &waiting) { return waiting == streamId; });
}

void DbConnection::clearEverything()
{
    sqlite3 *db = connection();
    Transaction transaction(db, "BEGIN IMMEDIATE");
    execSql(db, "DELETE FROM superchats");
    execSql(db, "DELETE FROM streams");
    transaction.commit();
    dropWaiting([](const QString &) { return true; });
}
