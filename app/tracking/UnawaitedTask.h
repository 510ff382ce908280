#pragma once

#include <QLoggingCategory>

#include <QCoroTask>

Q_DECLARE_LOGGING_CATEGORY(lcHome)

// Starts a task of the main screen that nobody waits for (a database or preference write, a lookup); a
// failure is logged as "[home] <what> failed: <error>" and goes no further.
void startUnawaited(QCoro::Task<> task, const char *what);
// The same for a task with a result nobody reads.
void startUnawaited(QCoro::Task<bool> task, const char *what);
