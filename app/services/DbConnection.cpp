#include "DbConnection.h"

#include "DbError.h"
#include "DbRow.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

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

DbConnection::DbConnection(const QString &directory)
    : m_directory(directory)
{ }

DbConnection::~DbConnection() = default;

void DbConnection::open()
{
    if (m_db)
        return;
    if (const int rc = sqlite3_initialize(); rc != SQLITE_OK)
        throwSqliteError(rc, sqlite3_errstr(rc));
    if (m_directory.isEmpty())
        throw DbError(SQLITE_CANTOPEN, "no per-user application data directory is known");
    if (!QDir().mkpath(m_directory))
        throw DbError(SQLITE_CANTOPEN, "cannot create the directory " + m_directory.toStdString());

    // Until the schema is in place the connection is only held here: any failure closes it on the way out.
    SqliteHandle db = openSqlite(QDir(m_directory).filePath(QString::fromLatin1(fileName)));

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
    } else if (version != schemaVersion) {
        // A newer build wrote this file; marking it version 2 would make that build skip its own upgrades.
        qCWarning(lcDb) << "schema version" << version << "is not one this build knows; file left as it is";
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
    return startsGroup;
}

void DbConnection::insertRow(const PendingInsert &insert)
{
    const Superchat &s = insert.superchat;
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
    if (m_pendingInserts.empty())
        return;
    std::vector<PendingInsert> group = std::exchange(m_pendingInserts, {});
    std::vector<std::exception_ptr> failures(group.size());

    try {
        sqlite3 *db = connection();
        Transaction transaction(db, "BEGIN IMMEDIATE");
        for (std::size_t i = 0; i < group.size(); ++i) {
            // A savepoint per row: a row that fails is undone alone and the rest of the group commits.
            execSql(db, "SAVEPOINT insert_row");
            try {
                insertRow(group[i]);
            } catch (...) {
                failures[i] = std::current_exception();
                // Some failures (disk full, I/O) make SQLite roll the whole transaction back; then no
                // row of the group is stored, and the outer handler reports that to all of them.
                if (sqlite3_get_autocommit(db))
                    throw;
                execSql(db, "ROLLBACK TO insert_row");
            }
            execSql(db, "RELEASE insert_row");
        }
        transaction.commit();
    } catch (...) {
        const std::exception_ptr groupFailure = std::current_exception();
        for (std::exception_ptr &failure : failures) {
            if (!failure)
                failure = groupFailure;
        }
    }

    if (group.size() > 1)
        qCDebug(lcDb) << "committed a group of" << group.size() << "inserts";
    for (std::size_t i = 0; i < group.size(); ++i)
        group[i].done(failures[i]);
}

QList<Superchat> DbConnection::loadByStream(const QString &streamId)
{
    SqliteStatementUse use(statement(selectByStreamSql));
    use->bind(1, streamId);
    DbRow::SuperchatReader reader;
    QList<Superchat> superchats;
    // Counting on the index is cheap next to growing a list of large records step by step.
    {
        SqliteStatementUse count(statement(countByStreamSql));
        count->bind(1, streamId);
        if (count->step())
            superchats.reserve(qsizetype(count->columnInt(0)));
    }
    while (use->step())
        superchats.append(reader.read(*use));
    return superchats;
}

QList<Superchat> DbConnection::loadAll()
{
    SqliteStatementUse use(statement(selectAllSql));
    DbRow::SuperchatReader reader;
    QList<Superchat> superchats;
    while (use->step())
        superchats.append(reader.read(*use));
    return superchats;
}

void DbConnection::updateStatus(const QString &messageId, Status status)
{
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
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    bool exists = false;
    {
        SqliteStatementUse use(statement(selectStreamSql));
        use->bind(1, streamId);
        exists = use->step();
    }
    if (!exists) {
        SqliteStatementUse use(statement(insertStreamSql));
        use->bind(1, streamId);
        use->bind(2, toName(platform));
        use->bind(3, title);
        use->bind(4, author);
        use->bind(5, thumbnailUrl);
        use->bind(6, now);
        use->bind(7, now);
        use->run();
        return;
    }
    SqliteStatementUse use(statement(refreshStreamSql));
    use->bind(1, now);
    use->bind(2, title);
    use->bind(3, author);
    use->bind(4, thumbnailUrl);
    use->bind(5, streamId);
    use->run();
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
}

void DbConnection::clearEverything()
{
    sqlite3 *db = connection();
    Transaction transaction(db, "BEGIN IMMEDIATE");
    execSql(db, "DELETE FROM superchats");
    execSql(db, "DELETE FROM streams");
    transaction.commit();
}
