#pragma once

#include <stdexcept>
#include <string>

// A failure of the local database: SQLite's own message (sqlite3_errmsg) and result code, or a stored row
// that does not read back as a record. The database layer catches none of these; they reach the caller.
class DbError : public std::runtime_error
{
public:
    DbError(int code, const std::string &message)
        : std::runtime_error(message)
        , m_code(code)
    { }

    // SQLite's extended result code; SQLITE_MISMATCH for a malformed stored row.
    int code() const { return m_code; }

private:
    int m_code;
};
