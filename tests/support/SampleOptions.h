#pragma once

#include "HomeScreenOptions.h"

#include <QString>

class Db;

// Tracking controllers for tests and benchmarks: every client talks to one local origin (a simulator, or one
// that answers nothing), never to a platform.
namespace TestSupport {

// Every interval and time limit short enough for a test; no update check of its own.
HomeScreenOptions fastHomeScreenOptions(Db *db, const QString &origin);
// Clients that ask once and then wait an hour, so a benchmark measures only the controller's own work.
HomeScreenOptions idleHomeScreenOptions(Db *db, const QString &origin);

} // namespace TestSupport
