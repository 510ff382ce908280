/*
 * Turns each call into a job on one executor and gives back a task that completes on the caller's
 * side. Most operations go through submit(), which commits the pending inserts before running its
 * own job, so a read sees earlier inserts unless they are waiting for a retry. Inserts instead
 * join a queue in the connection and are answered later, when their group commits, is refused or
 * is dropped.
 */
#include "Db.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

Db *s_instance = nullptr;

void destroyInstance()
{
    // Cleared before the destructor runs, so the pointer never refers to a half-destroyed object.
    delete std::exchange(s_instance, nullptr);
}

} // namespace

Db &Db::instance()
{
    // No lock guards this check; it relies on callers staying on one thread.
    if (!s_instance) {
        s_instance = new Db(AppPaths::dataDirectory(), DbOptions::fromEnvironment());
        // Writes still queued when the application ends are finished while it is being torn down.
        qAddPostRoutine(destroyInstance);
    }
    return *s_instance;
}

Db::Db(const QString &directory, const DbOptions &options)
    : m_connection(std::make_unique<DbConnection>(directory, options))
    , m_status(std::make_unique<StorageStatus>())
    , m_executor(QStringLiteral("zellmark-db"))
{
    DbConnection::Hooks hooks;
    QObject *worker = m_executor.context();
    // With the worker as context, the retry runs on the database thread, where the connection's
    // queues may be touched without a lock.
    hooks.schedule = [worker](std::chrono::milliseconds delay, std::function<void()> job) {
        QTimer::singleShot(delay, worker, std::move(job));
    };
    hooks.report = [status = m_status.get()](const StorageReport &report) {
        QMetaObject::invokeMethod(
            status, [status, report] { status->apply(report); }, Qt::QueuedConnection);
    };
    // Posted before any operation can be, so the hooks are in place when the first insert or retry
    // needs them.
    m_executor.post([connection = m_connection.get(), hooks = std::move(hooks)]() mutable {
        connection->setHooks(std::move(hooks));
    });
}

Db::~Db()
{
    // Inserts whose group commit was queued after the executor's stop request, and inserts waiting for a
    // retry, would otherwise be lost.
    m_executor.post([connection = m_connection.get()] { connection->finishInserts(); });
}

QCoro::Task<> Db::init()
{
    return awaitDone(submit([](DbConnection &connection) {
        connection.open();
        return Done {};
    }));
}

QCoro::Task<bool> Db::insertSuperchat(const Superchat &superchat, const QString &streamId)
{
    DbReply<bool> reply;
    // Bypasses submit(), whose commit before each job would give every insert its own transaction.
    // If A, B and C are posted before A's job runs, A finds the queue empty and posts the commit
    // behind B and C, and one transaction stores all three.
    m_executor.post([this, superchat, streamId, delivery = reply.delivery(&m_receiver)] {
        const bool startsGroup = m_connection->queueInsert(
            superchat, streamId, [delivery](std::exception_ptr failure, bool added) {
                if (failure)
                    delivery.fail(failure);
                else
                    delivery.succeed(added);
            });
        // Runs after every job queued so far, so inserts waiting behind this one share its commit.
        if (startsGroup)
            m_executor.post([connection = m_connection.get()] { connection->commitInserts(); });
    });
    return awaitResult(std::move(reply));
}

QCoro::Task<QList<Superchat>> Db::loadByStream(const QString &streamId)
{
    return awaitResult(
        submit([streamId](DbConnection &connection) { return connection.loadByStream(streamId); }));
}

QCoro::Task<CompactSuperchats> Db::loadCompactByStream(const QString &streamId)
{
    return awaitResult(
        submit([streamId](DbConnection &connection) { return connection.loadCompactByStream(streamId); }));
}

QCoro::Task<QStringList> Db::loadRecentIds(const QString &streamId, int limit)
{
    return awaitResult(submit(
        [streamId, limit](DbConnection &connection) { return connection.loadRecentIds(streamId, limit); }));
}

QCoro::Task<QList<Superchat>> Db::loadAll()
{
    return awaitResult(submit([](DbConnection &connection) { return connection.loadAll(); }));
}

QCoro::Task<> Db::updateStatus(const QString &messageId, Status status)
{
    return awaitDone(submit([messageId, status](DbConnection &connection) {
        connection.updateStatus(messageId, status);
        return Done {};
    }));
}

QCoro::Task<> Db::updateStatuses(const QList<QString> &messageIds, Status status)
{
    return awaitDone(submit([messageIds, status](DbConnection &connection) {
        connection.updateStatuses(messageIds, status);
        return Done {};
    }));
}

QCoro::Task<> Db::upsertStream(const QString &streamId, Platform platform,
    const std::optional<QString> &title, const std::optional<QString> &author,
    const std::optional<QString> &thumbnailUrl)
{
    // A passing failure, such as a locked file, does not fail this task: the connection keeps the
    // values for a retry and returns normally, so completion does not prove that the row is
    // stored.
    return awaitDone(submit([streamId, platform, title, author, thumbnailUrl](DbConnection &connection) {
        connection.upsertStream(streamId, platform, title, author, thumbnailUrl);
        return Done {};
    }));
}

QCoro::Task<std::optional<StreamMeta>> Db::getStream(const QString &streamId)
{
    return awaitResult(
        submit([streamId](DbConnection &connection) { return connection.getStream(streamId); }));
}

QCoro::Task<> Db::deleteStream(const QString &streamId)
{
    // Inserts of this stream still waiting for a retry are dropped after the delete commits, and
    // they complete with false.
    return awaitDone(submit([streamId](DbConnection &connection) {
        connection.deleteStream(streamId);
        return Done {};
    }));
}

QCoro::Task<> Db::clearEverything()
{
    return awaitDone(submit([](DbConnection &connection) {
        connection.clearEverything();
        return Done {};
    }));
}

QCoro::Task<DbFlush> Db::finishWrites()
{
    DbReply<DbFlush> reply;
    // Does not commit first as submit() does: finishInserts() makes the last attempt itself, even
    // while a retry is pending.
    m_executor.post([connection = m_connection.get(), delivery = reply.delivery(&m_receiver)] {
        delivery.succeed(connection->finishInserts());
    });
    return awaitResult(std::move(reply));
}

// Taken by value so that the reply lives in the coroutine frame while it is suspended.
QCoro::Task<> Db::awaitDone(DbReply<Done> reply)
{
    co_await reply;
}
