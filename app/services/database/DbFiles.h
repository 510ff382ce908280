#pragma once

#include <QDateTime>
#include <QString>

// The database's files in a data folder, handled as one: "zellmark.db" and SQLite's "-wal" and "-shm"
// beside it.
namespace DbFiles {

// "zellmark.db.damaged-<date>-<time>" for the given moment.
QString damagedName(const QDateTime &now);

// Moves the database file aside, its -wal and -shm with it (renamed, never deleted), so that the next open
// starts an empty database. The new path of the database file. Throws std::runtime_error when a file
// cannot be moved; the files are then as they were.
QString moveAside(const QString &directory, const QDateTime &now = QDateTime::currentDateTime());

} // namespace DbFiles
