#include "DbRow.h"

#include "DbError.h"
#include "LocalClock.h"
#include "Sqlite.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Texts that repeat across the rows of one load are decoded once and shared.
class TextPool
{
public:
    QString text(std::string_view utf8)
    {
        if (const auto found = m_texts.find(utf8); found != m_texts.end())
            return found->second;
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (m_texts.size() < limit)
            m_texts.emplace(std::string(utf8), text);
        return text;
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    // Bounded, so a column of unique texts costs little.
    static constexpr std::size_t limit = 4096;

    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// Reads one row, naming its table in every failure.
class RowReader
{
public:
    RowReader(
        const SqliteStatement &row, const char *table, LocalClock *clock = nullptr, TextPool *pool = nullptr)
        : m_row(row)
        , m_table(table)
        , m_clock(clock)
        , m_pool(pool)
    { }

    // A text that many rows may hold, decoded through the load's pool.
    QString sharedText(int column) const
    {
        expect(column, m_row.columnType(column) == SQLITE_TEXT, "text");
        return m_pool ? m_pool->text(m_row.columnUtf8(column)) : m_row.columnText(column);
    }

    std::optional<QString> optionalSharedText(int column) const
    {
        if (m_row.columnType(column) == SQLITE_NULL)
            return std::nullopt;
        return sharedText(column);
    }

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

    QDateTime time(int column) const
    {
        const std::int64_t millis = integer(column);
        return m_clock ? m_clock->at(millis) : QDateTime::fromMSecsSinceEpoch(millis);
    }

    template<typename Enum>
    Enum member(int column, std::optional<Enum> (*fromName)(const QString &), const char *what) const
    {
        // Every row names one of a few members: through the pool, each name is decoded once per load.
        const QString name = sharedText(column);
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
    LocalClock *m_clock;
    TextPool *m_pool;
};

} // namespace

namespace DbRow {

// What the rows of one load share. Times are read back through one LocalClock: Qt::LocalTime would ask the
// C library for every value, and glibc then checks the zone file each time, which cost more than the rest
// of a large load together. Repeated texts (authors, amounts, currencies, colours, stickers, labels,
// enumeration names) are decoded once, which also keeps a large list small in memory.
struct SuperchatReader::Shared
{
    LocalClock clock;
    TextPool pool;
};

SuperchatReader::SuperchatReader()
    : m_shared(std::make_unique<Shared>())
{ }

SuperchatReader::~SuperchatReader() = default;

Superchat SuperchatReader::read(const SqliteStatement &row)
{
    const RowReader read(row, "superchats", &m_shared->clock, &m_shared->pool);
    Superchat s;
    s.id = read.text(0);
    s.platform = read.member(1, &platformFromName, "platform");
    s.streamId = read.sharedText(2);
    s.type = read.member(3, &messageTypeFromName, "message type");
    s.author = read.sharedText(4);
    s.amountRaw = read.sharedText(5);
    s.amountValue = read.number(6);
    s.currency = read.sharedText(7);
    s.message = read.optionalText(8);
    s.stickerUrl = read.optionalSharedText(9);
    s.primaryColor = read.optionalSharedText(10);
    s.timestampLabel = read.sharedText(11);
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
