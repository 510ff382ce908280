#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Small owning wrappers around SQLite's C interface. Every failure becomes a DbError carrying
// sqlite3_errmsg of the connection.

struct SqliteCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

[[noreturn]] void throwSqliteError(sqlite3 *db);
[[noreturn]] void throwSqliteError(int code, const char *message);

enum class SqliteAccess {
    // Reading and writing, the file created when missing.
    readWrite,
    // Reading only; the file must exist.
    readOnly,
    // Reading only, as a file nobody changes: no locks, no shared memory, and the write-ahead log not read.
    // For a folder that cannot be written to, when the file has no log.
    immutable,
};

SqliteHandle openSqlite(const QString &path, SqliteAccess access = SqliteAccess::readWrite);
// Runs statements that take no values: schema, transaction control, pragmas.
void execSql(sqlite3 *db, const char *sql);
// The first column of the first row of a statement without parameters, as an integer.
std::int64_t queryInt(sqlite3 *db, const char *sql);

// One prepared statement. Binding indexes start at 1, column indexes at 0, as in SQLite.
class SqliteStatement
{
public:
    // persistent: the statement is kept and reused for the connection's lifetime.
    SqliteStatement(sqlite3 *db, const char *sql, bool persistent = false);
    ~SqliteStatement();

    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&) = delete;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind(int index, std::int64_t value);
    // NaN is bound as NULL by SQLite itself.
    void bind(int index, double value);
    // Always text: a null QString is bound as the empty text, never as NULL.
    void bind(int index, const QString &value);
    void bind(int index, const std::optional<QString> &value);
    void bind(int index, const std::optional<std::int64_t> &value);
    void bindNull(int index);

    // Advances to the next row: true when one is available, false when the statement is done.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    // Makes the statement ready for new values; called before every use of a kept statement.
    void reset();

    int columnType(int column) const { return sqlite3_column_type(m_stmt, column); }
    std::int64_t columnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double columnDouble(int column) const { return sqlite3_column_double(m_stmt, column); }
    QString columnText(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    std::string_view columnUtf8(int column) const;
    const char *columnName(int column) const { return sqlite3_column_name(m_stmt, column); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// One use of a kept statement: resets it on the way out, so that no half-read statement holds the
// connection's read snapshot open.
class SqliteStatementUse
{
public:
    explicit SqliteStatementUse(SqliteStatement &statement)
        : m_statement(statement)
    { }
    ~SqliteStatementUse() { m_statement.reset(); }

    SqliteStatementUse(const SqliteStatementUse &) = delete;
    SqliteStatementUse &operator=(const SqliteStatementUse &) = delete;

    SqliteStatement *operator->() const { return &m_statement; }
    SqliteStatement &operator*() const { return m_statement; }

private:
    SqliteStatement &m_statement;
};
