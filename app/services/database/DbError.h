#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

// A failure of the local database: SQLite's own message (sqlite3_errmsg) and result code, or a stored row
// that does not read back as a record. The database layer catches none of these; they reach the caller.
class DbError : public std::runtime_error
{
public:
    // What the failure says about the file and its folder, for the start-up's report. Most failures are
    // SQLite's own and are told apart by their code.
    enum class Cause {
        sqlite,
        // The data folder cannot be created or written to, or the file is read-only.
        folderUnusable,
        // The file was made by a newer version of the application; it is not written.
        newerSchema,
    };

    DbError(int code, const std::string &message, Cause cause = Cause::sqlite)
        : std::runtime_error(message)
        , m_code(code)
        , m_cause(cause)
    { }

    // SQLite's extended result code; SQLITE_MISMATCH for a malformed stored row.
    int code() const { return m_code; }
    Cause cause() const { return m_cause; }

    // A failure that belongs to the row being written (a constraint, a value SQLite cannot take), which
    // trying again cannot mend. Every other failure of a write is the database's condition at the time
    // (locked, busy, disk full, I/O), which may pass.
    bool isRowProblem() const
    {
        switch (m_code & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return true;
        default:
            return false;
        }
    }

private:
    int m_code;
    Cause m_cause;
};
