#include "DbRow.h"

#include "DbError.h"
#include "Sqlite.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Reads one row, naming its table in every failure.
class RowReader
{
public:
    RowReader(const SqliteStatement &row, const char *table)
        : m_row(row)
        , m_table(table)
    { }

    QString text(int column) const
    {
        expect(column, m_row.columnType(column) == SQLITE_TEXT, "text");
        return m_row.columnText(column);
    }

    std::optional<QString> optionalText(int column) const
    {
        if (m_row.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return text(column);
    }

    std::int64_t integer(int column) const
    {
        expect(column, m_row.columnType(column) == SQLITE_INTEGER, "an integer");
        return m_row.columnInt(column);
    }

    double number(int column) const
    {
        const int type = m_row.columnType(column);
        expect(column, type == SQLITE_INTEGER || type == SQLITE_FLOAT, "a number");
        return m_row.columnDouble(column);
    }

    std::optional<QDateTime> optionalTime(int column) const
    {
        if (m_row.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return time(column);
    }

    QDateTime time(int column) const { return QDateTime::fromMSecsSinceEpoch(integer(column)); }

    template<typename Enum>
    Enum member(int column, std::optional<Enum> (*fromName)(const QString &), const char *what) const
    {
        const QString name = text(column);
        const std::optional<Enum> value = fromName(name);
        if (!value)
            fail(column, "\"" + name.toStdString() + "\" is not a " + what);
        return *value;
    }

private:
    void expect(int column, bool ok, const char *expected) const
    {
        if (!ok)
            fail(column,
                std::string("expected ") + expected + ", found " + typeName(m_row.columnType(column)));
    }

    [[noreturn]] void fail(int column, const std::string &problem) const
    {
        throw DbError(SQLITE_MISMATCH,
            std::string("malformed row in ") + m_table + "." + m_row.columnName(column) + ": " + problem);
    }

    static const char *typeName(int type)
    {
        switch (type) {
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "a blob";
        default:
            return "NULL";
        }
    }

    const SqliteStatement &m_row;
    const char *m_table;
};

} // namespace

namespace DbRow {

Superchat superchat(const SqliteStatement &row)
{
    const RowReader read(row, "superchats");
    Superchat s;
    s.id = read.text(0);
    s.platform = read.member(1, &platformFromName, "platform");
    s.streamId = read.text(2);
    s.type = read.member(3, &messageTypeFromName, "message type");
    s.author = read.text(4);
    s.amountRaw = read.text(5);
    s.amountValue = read.number(6);
    s.currency = read.text(7);
    s.message = read.optionalText(8);
    s.stickerUrl = read.optionalText(9);
    s.primaryColor = read.optionalText(10);
    s.timestampLabel = read.text(11);
    s.receivedAt = read.time(12);
    s.status = read.member(13, &statusFromName, "status");
    s.fulfilledAt = read.optionalTime(14);
    s.notes = read.optionalText(15);
    return s;
}

StreamMeta streamMeta(const SqliteStatement &row)
{
    const RowReader read(row, "streams");
    read.text(0);
    read.member(1, &platformFromName, "platform");
    StreamMeta meta { read.optionalText(2) };
    read.optionalText(3);
    read.optionalText(4);
    read.integer(5);
    read.integer(6);
    return meta;
}

} // namespace DbRow
