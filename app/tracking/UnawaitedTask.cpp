#include "UnawaitedTask.h"

#include <QString>

#include <exception>

Q_LOGGING_CATEGORY(lcHome, "zellmark.home")

namespace {

QCoro::Task<> loggingFailure(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(lcHome).noquote() << QStringLiteral("[home] %1 failed: %2")
                                           .arg(QLatin1String(what), QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> ignoringResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

void startUnawaited(QCoro::Task<> task, const char *what)
{
    loggingFailure(std::move(task), what);
}

void startUnawaited(QCoro::Task<bool> task, const char *what)
{
    loggingFailure(ignoringResult(std::move(task)), what);
}
