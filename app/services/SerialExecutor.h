#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Runs jobs one after another, in submission order, on a thread of its own, and hands each result back as
// a QFuture (awaitable with co_await from the UI thread). An exception thrown by a job becomes the
// future's failure. Ordering comes from the thread's event queue, so no lock is needed.
class SerialExecutor
{
public:
    explicit SerialExecutor(const QString &threadName);
    // Runs every job already submitted, then stops the thread.
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    template<typename Job> auto submit(Job &&job) -> QFuture<std::invoke_result_t<std::decay_t<Job>>>
    {
        using Result = std::invoke_result_t<std::decay_t<Job>>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        post([promise, job = std::forward<Job>(job)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Queues a job without a result; for work that reports through other means.
    void post(std::function<void()> job);

    // The object that lives on the worker thread: jobs may post follow-ups to it (they run after
    // everything already queued).
    QObject *context() const { return m_context; }
    bool isWorkerThread() const { return QThread::currentThread() == &m_thread; }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
};
