#pragma once

#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Running a coroutine to its end from a test. QCoro::waitFor never returns when the task throws (its nested
// event loop is never quit), so every wait here goes through a wrapper that records the failure instead.
namespace TestSupport {

namespace detail {

// A task cannot carry a bare exception_ptr as its result, hence the struct.
struct Failure
{
    std::exception_ptr error;
};

template<typename T> QCoro::Task<Failure> recordFailure(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        co_return Failure { std::current_exception() };
    }
    co_return Failure {};
}

template<typename T> QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await task;
}

} // namespace detail

// Spins the event loop until the task ends; the exception it ended with, or null when it succeeded.
template<typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    QCoro::Task<detail::Failure> watched = detail::recordFailure(std::move(task));
    return QCoro::waitFor(watched).error;
}

// Spins the event loop until the task ends; its value, or its exception rethrown.
template<typename T> T finish(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        if (const std::exception_ptr failure = failureOf(std::move(task)))
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        QCoro::Task<> kept = detail::keepResult(std::move(task), &result);
        if (const std::exception_ptr failure = failureOf(std::move(kept)))
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// Spins the event loop until the task ends; the text of the exception it ended with, or an empty text when
// it succeeded.
template<typename T> QString failureText(QCoro::Task<T> task)
{
    const std::exception_ptr failure = failureOf(std::move(task));
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("(not a std::exception)");
    }
}

// Whether the task ended by throwing an Exception (or a type derived from it).
template<typename Exception, typename T> bool failsWith(QCoro::Task<T> task)
{
    const std::exception_ptr failure = failureOf(std::move(task));
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace TestSupport
