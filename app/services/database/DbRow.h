#pragma once

#include "CompactSuperchats.h"
#include "StreamMeta.h"

#include <memory>

class SqliteStatement;

// Turns the current row of a statement into a record. The stored values are checked as they are read: a
// value of the wrong type or an enumeration name that is not a member throws DbError (SQLITE_MISMATCH).
namespace DbRow {

// Reads the rows of one load of the superchats table (columns in table order) into compact records, each
// repeated text decoded once per load.
class SuperchatReader
{
public:
    explicit SuperchatReader(CompactSuperchats &into);
    ~SuperchatReader();
    SuperchatReader(const SuperchatReader &) = delete;
    SuperchatReader &operator=(const SuperchatReader &) = delete;

    void read(const SqliteStatement &row);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};
// Columns in the order of the streams table; only the title is kept, the others are checked.
StreamMeta streamMeta(const SqliteStatement &row);

} // namespace DbRow
