#include "Sqlite.h"

#include "DbError.h"

#include <QUrl>

#include <utility>

void throwSqliteError(sqlite3 *db)
{
    throw DbError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void throwSqliteError(int code, const char *message)
{
    throw DbError(code, message);
}

SqliteHandle openSqlite(const QString &path, SqliteAccess access)
{
    sqlite3 *raw = nullptr;
    int rc = SQLITE_OK;
    switch (access) {
    case SqliteAccess::readWrite:
        rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        break;
    case SqliteAccess::readOnly:
        rc = sqlite3_open_v2(
            path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        break;
    case SqliteAccess::immutable: {
        // A URI, so that the path's own characters (%, ?, #) are encoded rather than read as parameters.
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
        rc = sqlite3_open_v2(
            uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
        break;
    }
    }
    // SQLite hands out a connection even when opening fails; it carries the message and must be closed.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) {
        if (!db)
            throwSqliteError(rc, sqlite3_errstr(rc));
        throwSqliteError(db.get());
    }
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

void execSql(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqliteError(db);
}

std::int64_t queryInt(sqlite3 *db, const char *sql)
{
    SqliteStatement statement(db, sql);
    if (!statement.step())
        throwSqliteError(SQLITE_ERROR, "statement returned no row");
    return statement.columnInt(0);
}

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql, bool persistent)
    : m_db(db)
{
    const unsigned int flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(db, sql, -1, flags, &m_stmt, nullptr) != SQLITE_OK)
        throwSqliteError(db);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
{ }

void SqliteStatement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        throwSqliteError(m_db);
}

void SqliteStatement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        throwSqliteError(m_db);
}

void SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // constData() of an empty array is "", so the empty text is bound rather than NULL.
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throwSqliteError(m_db);
}

void SqliteStatement::bind(int index, const std::optional<QString> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bind(int index, const std::optional<std::int64_t> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        throwSqliteError(m_db);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqliteError(m_db);
}

void SqliteStatement::run()
{
    while (step()) { }
}

void SqliteStatement::reset()
{
    // The result of reset repeats the last step's failure, which was reported already.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

QString SqliteStatement::columnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

std::string_view SqliteStatement::columnUtf8(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(m_stmt, column)))
                : std::string_view();
}
