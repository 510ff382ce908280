#pragma once

#include <QString>

// Where the application keeps its files.
namespace AppPaths {

// The per-user application-data folder (named after the organisation and application names, which the
// executable sets before anything asks), or the folder in ZELLMARK_DATA_DIR when that is set: tests,
// benchmarks and the command-line tracker use it to keep a run's database and preferences apart.
QString dataDirectory();

} // namespace AppPaths
