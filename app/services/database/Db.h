#pragma once

#include "CompactSuperchats.h"
#include "DbConnection.h"
#include "DbOptions.h"
#include "DbReply.h"
#include "SerialExecutor.h"
#include "StorageStatus.h"
#include "StreamMeta.h"
#include "Superchat.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The local database of paid messages and tracked streams ("zellmark.db").
//
// Called from the UI thread only. Every operation queues its job on the database thread at the moment it is
// called, so it may be started without being awaited; jobs run, and their results and failures arrive
// back on the calling thread, in the order the operations were called. Failures are DbError (SQLite's
// message) and are never caught here.
//
// An insert completes only once its row is durable. One that fails for a passing reason (the file locked by
// another program, disk full, an I/O error) is not reported as failed: it waits, in order, and is tried
// again until it is stored, while status() tells the window how many messages wait and why. Only a row the
// table refuses, or one still unsaved when the database finishes (finishWrites, or the destructor), fails;
// such rows are written to a rescue file beside the database (or in the temporary folder) first.
class Db
{
public:
    // The process-wide database in the application's data folder (AppPaths); opened by init() at start-up.
    // Its options come from the environment (DbOptions::fromEnvironment).
    static Db &instance();

    // A database in the given directory (created with its parents when opened, unless read only).
    explicit Db(const QString &directory, const DbOptions &options = {});
    // Finishes every queued job and gives every insert still waiting one last try (then the rescue file),
    // then closes the file.
    ~Db();

    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // Opens the file, creating or upgrading the schema. Every other operation opens it too when needed.
    QCoro::Task<> init();
    // A row with the same message id already stored stays as it is; that is not a failure. Answers whether
    // the row is new (false: the message was stored before, or its stream was deleted meanwhile).
    QCoro::Task<bool> insertSuperchat(const Superchat &superchat, const QString &streamId);
    // All messages of the stream, newest first.
    QCoro::Task<QList<Superchat>> loadByStream(const QString &streamId);
    // The same, in compact records: what a screen that lists them takes, without the full records of a
    // large load ever existing.
    QCoro::Task<CompactSuperchats> loadCompactByStream(const QString &streamId);
    // The ids of the stream's newest stored messages, at most `limit`, newest first.
    QCoro::Task<QStringList> loadRecentIds(const QString &streamId, int limit);
    // Every stored message of every stream, oldest first (for exports; nothing is held afterwards).
    QCoro::Task<QList<Superchat>> loadAll();
    // Sets the status and clears fulfilledAt; no row is touched for an unknown id.
    QCoro::Task<> updateStatus(const QString &messageId, Status status);
    // Sets the status of every listed message and clears its fulfilledAt, in one transaction: all of them
    // change or, on a failure, none. Unknown ids are skipped.
    QCoro::Task<> updateStatuses(const QList<QString> &messageIds, Status status);
    // Creates the stream's row, or refreshes its last-seen time and each value that is given.
    QCoro::Task<> upsertStream(const QString &streamId, Platform platform,
        const std::optional<QString> &title = {}, const std::optional<QString> &author = {},
        const std::optional<QString> &thumbnailUrl = {});
    QCoro::Task<std::optional<StreamMeta>> getStream(const QString &streamId);
    // Deletes the stream's messages and its row (either may be missing).
    QCoro::Task<> deleteStream(const QString &streamId);
    // Deletes every row of both tables; the schema stays.
    QCoro::Task<> clearEverything();

    // After every job queued so far: one last try for the inserts still waiting, then those that fail even
    // then are written to the rescue file (and their inserts fail). What was left. For the end of a run.
    QCoro::Task<DbFlush> finishWrites();

    // The paid messages not stored yet, for the window. Lives on the thread that created the database.
    StorageStatus *status() const { return m_status.get(); }

private:
    struct Done
    {
    };

    // The operations are plain functions that queue their job and only then start the coroutine that
    // waits for it: the job is queued when the operation is called, and no argument lives in a coroutine
    // frame.
    static QCoro::Task<> awaitDone(DbReply<Done> reply);
    template<typename T> static QCoro::Task<T> awaitResult(DbReply<T> reply) { co_return co_await reply; }

    // Queues job(DbConnection &) behind everything submitted so far, after the inserts waiting for
    // their group commit.
    template<typename Job> auto submit(Job job) -> DbReply<std::invoke_result_t<Job &, DbConnection &>>
    {
        using Result = std::invoke_result_t<Job &, DbConnection &>;
        DbReply<Result> reply;
        m_executor.post([connection = m_connection.get(), delivery = reply.delivery(&m_receiver),
                            job = std::move(job)]() mutable {
            try {
                connection->commitInserts();
                delivery.succeed(job(*connection));
            } catch (...) {
                delivery.fail(std::current_exception());
            }
        });
        return reply;
    }

    std::unique_ptr<DbConnection> m_connection;
    // Lives on the thread that created the database: outcomes are posted to it.
    QObject m_receiver;
    std::unique_ptr<StorageStatus> m_status;
    // Declared last: destroyed first, so queued jobs finish while the connection and receiver still exist.
    SerialExecutor m_executor;
};
