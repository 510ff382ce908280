#pragma once

#include "CompactSuperchats.h"
#include "DbOptions.h"
#include "Sqlite.h"
#include "StorageStatus.h"
#include "StreamMeta.h"
#include "Superchat.h"

#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// What was left of the inserts when the database finished its writes.
struct DbFlush
{
    // Messages that could not be stored, even at the last try; they went to the rescue file.
    int unsaved = 0;
    // The rescue file, or empty when nothing needed one (or no folder took it: see the log).
    QString rescuePath;
    // Why the last try failed.
    QString reason;
};

// The database thread's side of Db: owns the SQLite connection and runs every statement. Only jobs of
// Db's worker touch it, one at a time, so it needs no lock. Every method that can fail throws DbError.
//
// Inserts never get lost to a passing failure: an insert whose group commit fails because of the
// database's condition (locked by another program, busy, disk full, I/O error) is kept, in order with every
// insert queued after it, and the whole queue is tried again after a growing pause until it is stored; its
// outcome is reported only then. A row the table refuses (a constraint failure: trying again cannot mend it)
// is taken out at once, written to the rescue file and reported as failed, so it never holds up the rest.
class DbConnection
{
public:
    static constexpr int schemaVersion = 2;
    static constexpr const char *fileName = "zellmark.db";

    DbConnection(const QString &directory, const DbOptions &options = {});
    ~DbConnection();

    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Called with the insert's outcome: a null failure once its row is durable (`added` tells whether the
    // row is new, or the message was stored before), else the failure.
    using InsertDone = std::function<void(std::exception_ptr failure, bool added)>;

    // What the connection needs from the thread it runs on; both are called on that thread.
    struct Hooks
    {
        // Runs the job on this thread after the delay, behind the jobs queued by then.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> job)> schedule;
        // The messages not stored yet changed.
        std::function<void(const StorageReport &report)> report;
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Adds an insert to the queue waiting for its commit. Returns true when it started a new group: the
    // caller then queues commitInserts() behind the jobs already waiting, so inserts queued meanwhile join.
    // While the queue waits for a retry it returns false: the retry takes the new insert along.
    bool queueInsert(const Superchat &superchat, const QString &streamId, InsertDone done);
    // Commits the waiting group in one transaction, one savepoint per insert, and reports each insert's
    // outcome in the order they were queued. Never throws. Every other operation runs it first, so it sees
    // the inserts queued before it; while the queue waits for a retry it does nothing.
    void commitInserts();
    // One last try for every insert still waiting; those that fail even then are written to the rescue file
    // and reported as failed. Never throws.
    DbFlush finishInserts();

    // Opens the file on first use, creating or upgrading the schema. Throws and stays closed on failure.
    // A file made by a newer version is refused before anything is written to it.
    void open();

    CompactSuperchats loadCompactByStream(const QString &streamId);
    QStringList loadRecentIds(const QString &streamId, int limit);
    QList<Superchat> loadByStream(const QString &streamId);
    QList<Superchat> loadAll();
    void updateStatus(const QString &messageId, Status status);
    // All in one transaction, rolled back whole on a failure.
    void updateStatuses(const QList<QString> &messageIds, Status status);
    // A write the database's condition fails (locked, busy, full) is kept, like an insert, and written with
    // the waiting inserts' retry; so is one made while they wait. Only a row problem throws.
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
        // Set by the try that stored it: the row was new.
        bool added = false;
    };

    struct StreamUpsert
    {
        QString streamId;
        Platform platform;
        std::optional<QString> title;
        std::optional<QString> author;
        std::optional<QString> thumbnailUrl;
        qint64 seenAt = 0;
    };

    enum class Attempt { group, retry, last };

    sqlite3 *connection();
    void openReadOnly(const QString &path);
    // Stores the messages of the rescue files an earlier run left in the data folder, and removes each file
    // once every message of it is stored. Logs what it did; never fails the open.
    void restoreRescued();
    void restoreRescued(const QString &path);
    // Prepared once per connection and reused; sql must be a string literal (its address is the key).
    SqliteStatement &statement(const char *sql);
    void insertRow(const PendingInsert &insert);
    // Inside a transaction.
    void writeStreamRow(const StreamUpsert &upsert);
    // Keeps the write for the retry, folded into one already kept for the stream.
    void keepStreamUpsert(const StreamUpsert &upsert);
    static void migrate(sqlite3 *db);

    // One try at storing every waiting insert; false when the database failed and they all still wait.
    bool tryInserts(Attempt attempt);
    void scheduleRetry();
    // Writes the inserts to the rescue file; its path, or empty when no folder took it.
    QString rescue(const std::vector<PendingInsert> &inserts, const QStringList &errors);
    // The inserts of a deleted stream (or of every stream) go with it: they count as stored, then deleted.
    void dropWaiting(const std::function<bool(const QString &streamId)> &deleted);
    void report();

    QString m_directory;
    DbOptions m_options;
    Hooks m_hooks;
    SqliteHandle m_db;
    // Declared after m_db: statements are finalized before the connection closes.
    std::unordered_map<const char *, SqliteStatement> m_statements;
    // In the order they were queued; only the front may be tried before the rest.
    std::vector<PendingInsert> m_pendingInserts;
    // Stream rows waiting with them, written first at each try.
    std::vector<StreamUpsert> m_pendingStreams;
    // The queue failed and waits for its retry.
    bool m_retrying = false;
    int m_failedTries = 0;
    // A retry runs only while this is the generation it was scheduled in.
    quint64 m_retryGeneration = 0;
    QString m_lastFailure;
    int m_rejected = 0;
    QString m_rejectedReason;
    QString m_rescuePath;
};
