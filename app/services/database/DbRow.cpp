#include "DbRow.h"

#include "DbError.h"
#include "Sqlite.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Reads one row, naming its table in every failure.
class RowReader
{
public:
    RowReader(const SqliteStatement &row, const char *table)
        : m_row(row)
        , m_table(table)
    { }

    // The UTF-8 bytes of a text, valid until the next step.
    std::string_view utf8(int column) const
    {
        expect(column, m_row.columnType(column) == SQLITE_TEXT, "text");
        return m_row.columnUtf8(column);
    }

    bool isNull(int column) const { return m_row.columnType(column) == SQLITE_NULL; }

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

// The last bytes a column held and what they were read as: a load's rows mostly repeat the row before in
// the stream id, currency, colour and enumerations, and then need no lookup at all.
template<typename Value> struct LastRead
{
    std::string bytes;
    Value value {};
    bool valid = false;

    const Value *find(std::string_view now) const { return valid && now == bytes ? &value : nullptr; }
    void remember(std::string_view now, Value read)
    {
        bytes.assign(now);
        value = read;
        valid = true;
    }
};

} // namespace

namespace DbRow {

// What the rows of one load share. Each repeated text (author, amount, currency, colour, sticker, label,
// stream id, notes) is held once in the load's text table, which keeps a large load small in memory; a
// column that repeats the row before is not even decoded. Times stay milliseconds: no date-time is made per
// row.
struct SuperchatReader::Shared
{
    explicit Shared(CompactSuperchats &into)
        : into(into)
    { }

    quint32 key(const RowReader &read, int column)
    {
        const std::string_view bytes = read.utf8(column);
        LastRead<quint32> &last = lastKey[column];
        if (const quint32 *known = last.find(bytes))
            return *known;
        // Decoded into a buffer kept for the whole load and looked up as it is: a text the table holds
        // costs no allocation, and a new one is copied at its own size.
        decoded.resize(qsizetype(bytes.size()));
        const QChar *end
            = decoder.appendToBuffer(decoded.data(), QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        decoded.truncate(end - decoded.constData());
        quint32 found = into.keyOf(decoded);
        if (found == 0)
            found = into.intern(QString(decoded.constData(), decoded.size()));
        last.remember(bytes, found);
        return found;
    }

    quint32 optionalKey(const RowReader &read, int column)
    {
        return read.isNull(column) ? 0 : key(read, column);
    }

    template<typename Enum>
    quint8 member(
        const RowReader &read, int column, std::optional<Enum> (*fromName)(const QString &), const char *what)
    {
        const std::string_view bytes = read.utf8(column);
        LastRead<quint8> &last = lastMember[column];
        if (const quint8 *known = last.find(bytes))
            return *known;
        const auto value = quint8(read.member(column, fromName, what));
        last.remember(bytes, value);
        return value;
    }

    static constexpr int Columns = 16;
    CompactSuperchats &into;
    // As QString::fromUtf8 decodes: each text on its own, a leading byte-order mark kept.
    QStringDecoder decoder { QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom };
    QString decoded;
    std::array<LastRead<quint32>, Columns> lastKey;
    std::array<LastRead<quint8>, Columns> lastMember;
};

SuperchatReader::SuperchatReader(CompactSuperchats &into)
    : m_shared(std::make_unique<Shared>(into))
{ }

SuperchatReader::~SuperchatReader() = default;

void SuperchatReader::read(const SqliteStatement &row)
{
    const RowReader read(row, "superchats");
    Shared &shared = *m_shared;
    ListedSuperchat s;
    s.id = read.text(0);
    s.platform = shared.member(read, 1, &platformFromName, "platform");
    s.streamId = shared.key(read, 2);
    s.type = shared.member(read, 3, &messageTypeFromName, "message type");
    s.author = shared.key(read, 4);
    s.amountRaw = shared.key(read, 5);
    s.amountValue = read.number(6);
    s.currency = shared.key(read, 7);
    if (!read.isNull(8)) {
        s.message = read.text(8);
        s.hasMessage = true;
    }
    s.stickerUrl = shared.optionalKey(read, 9);
    s.primaryColor = shared.optionalKey(read, 10);
    s.timestampLabel = shared.key(read, 11);
    s.receivedAtMs = read.integer(12);
    s.status = shared.member(read, 13, &statusFromName, "status");
    s.fulfilledAtMs = read.isNull(14) ? ListedSuperchat::NoTime : read.integer(14);
    s.notes = shared.optionalKey(read, 15);
    shared.into.append(std::move(s));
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
