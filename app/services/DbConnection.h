#pragma once

#include "Sqlite.h"
#include "StreamMeta.h"
#include "Superchat.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The database thread's side of Db: owns the SQLite connection and runs every statement. Only jobs of
// Db's worker touch it, one at a time, so it needs no lock. Every method that can fail throws DbError.
class DbConnection
{
public:
    static constexpr int schemaVersion = 2;
    static constexpr const char *fileName = "zellmark.db";

    explicit DbConnection(const QString &directory);
    ~DbConnection();

    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Called with the insert's outcome: null once its row is durable, else the failure.
    using InsertDone = std::function<void(std::exception_ptr)>;

    // Adds an insert to the group waiting for its commit. Returns true when it started a new group: the
    // caller then queues commitInserts() behind the jobs already waiting, so inserts queued meanwhile join.
    bool queueInsert(const Superchat &superchat, const QString &streamId, InsertDone done);
    // Commits the waiting group in one transaction, one savepoint per insert, and reports each insert's
    // outcome in the order they were queued. Never throws. Every other operation runs it first, so it sees
    // the inserts queued before it.
    void commitInserts();

    // Opens the file on first use, creating or upgrading the schema. Throws and stays closed on failure.
    void open();

    QList<Superchat> loadByStream(const QString &streamId);
    QList<Superchat> loadAll();
    void updateStatus(const QString &messageId, Status status);
    // All in one transaction, rolled back whole on a failure.
    void updateStatuses(const QList<QString> &messageIds, Status status);
    void upsertStream(const QString &streamId, Platform platform, const std::optional<QString> &title,
        const std::optional<QString> &author, const std::optional<QString> &thumbnailUrl);
    std::optional<StreamMeta> getStream(const QString &streamId);
    void deleteStream(const QString &streamId);
    void clearEverything();

private:
    struct PendingInsert
    {
        Superchat superchat;
        QString streamId;
        InsertDone done;
    };

    sqlite3 *connection();
    // Prepared once per connection and reused; sql must be a string literal (its address is the key).
    SqliteStatement &statement(const char *sql);
    void insertRow(const PendingInsert &insert);
    static void migrate(sqlite3 *db);

    QString m_directory;
    SqliteHandle m_db;
    // Declared after m_db: statements are finalized before the connection closes.
    std::unordered_map<const char *, SqliteStatement> m_statements;
    std::vector<PendingInsert> m_pendingInserts;
};
