#pragma once

#include <QString>

// Where the application keeps its files.
namespace AppPaths {

// The per-user application-data folder (named after the organisation and application names, which the
// executable sets before anything asks), or the folder in ZELLMARK_DATA_DIR when that is set: tests,
// benchmarks and the command-line tracker use it to keep a run's database and preferences apart.
QString dataDirectory();

// A name for the folder that stays the same however its path is written (relative, through links, in
// another case on Windows): 32 hexadecimal digits of a hash of its canonical path. What belongs to one data
// folder outside it (the window's local socket, rescue files in the temporary folder) is named with it.
QString folderKey(const QString &folder);

} // namespace AppPaths
