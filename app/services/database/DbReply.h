#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The outcome of one database job as the submitting thread sees it. The database thread never touches the
// shared state: it posts the outcome to a receiver on the submitting thread, whose event queue keeps the
// order in which jobs finished. So a job never completes before one submitted earlier, even when its
// caller awaits it later.
template<typename T> class DbReply
{
public:
    struct State
    {
        std::optional<T> value;
        std::exception_ptr failure;
        std::coroutine_handle<> waiter;
        bool done = false;

        void finish()
        {
            done = true;
            if (std::coroutine_handle<> waiter = std::exchange(this->waiter, {}))
                waiter.resume();
        }
    };

    // Copied into the job; called on the database thread exactly once.
    class Delivery
    {
    public:
        Delivery(QObject *receiver, std::shared_ptr<State> state)
            : m_receiver(receiver)
            , m_state(std::move(state))
        { }

        void succeed(T value) const
        {
            QMetaObject::invokeMethod(
                m_receiver,
                [state = m_state, value = std::move(value)]() mutable {
                    state->value = std::move(value);
                    state->finish();
                },
                Qt::QueuedConnection);
        }

        void fail(std::exception_ptr failure) const
        {
            QMetaObject::invokeMethod(
                m_receiver,
                [state = m_state, failure] {
                    state->failure = failure;
                    state->finish();
                },
                Qt::QueuedConnection);
        }

    private:
        QObject *m_receiver;
        std::shared_ptr<State> m_state;
    };

    DbReply()
        : m_state(std::make_shared<State>())
    { }

    Delivery delivery(QObject *receiver) const { return Delivery(receiver, m_state); }

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    T await_resume()
    {
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        return std::move(*m_state->value);
    }

private:
    std::shared_ptr<State> m_state;
};
