#pragma once

#include "StreamMeta.h"
#include "Superchat.h"

class SqliteStatement;

// Turns the current row of a statement into a record. The stored values are checked as they are read: a
// value of the wrong type or an enumeration name that is not a member throws DbError (SQLITE_MISMATCH).
namespace DbRow {

// Columns in the order of the superchats table.
Superchat superchat(const SqliteStatement &row);
// Columns in the order of the streams table; only the title is kept, the others are checked.
StreamMeta streamMeta(const SqliteStatement &row);

} // namespace DbRow
