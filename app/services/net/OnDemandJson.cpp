#include "OnDemandJson.h"

#include <cmath>
#include <cstring>

namespace ondemand = simdjson::ondemand;

namespace OnDemandJson {

struct Document::Scratch
{
    ondemand::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    bool busy = false;
};

namespace {

// Above this a document's buffers are given back when it ends: a rare huge answer must not stay resident.
constexpr std::size_t KeptBytes = 4 * 1024 * 1024;

thread_local Document::Scratch threadScratch;

[[noreturn]] void fail(simdjson::error_code error)
{
    throw simdjson::simdjson_error(error);
}

// Whether the digits before the exponent hold anything but zeros.
bool hasNonZeroDigits(std::string_view token)
{
    for (const char c : token) {
        if (c == 'e' || c == 'E')
            return false;
        if (c >= '1' && c <= '9')
            return true;
        if (c != '-' && c != '.' && c != '0')
            return false;
    }
    return false;
}

} // namespace

Document::Document(QByteArrayView json)
{
    if (threadScratch.busy) {
        m_own = std::make_unique<Scratch>();
        m_scratch = m_own.get();
    } else {
        m_scratch = &threadScratch;
    }
    Scratch &scratch = *m_scratch;
    const std::size_t size = std::size_t(json.size());
    const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
    if (scratch.capacity < needed) {
        // Room to grow, so answers of slowly rising size do not reallocate each time.
        const std::size_t capacity = needed + needed / 4;
        scratch.buffer.reset(new char[capacity]);
        scratch.capacity = capacity;
    }
    if (size > 0)
        std::memcpy(scratch.buffer.get(), json.data(), size);
    std::memset(scratch.buffer.get() + size, 0, simdjson::SIMDJSON_PADDING);
    m_document = scratch.parser.iterate(scratch.buffer.get(), size, scratch.capacity);
    scratch.busy = true;
}

Document::~Document()
{
    Scratch &scratch = *m_scratch;
    scratch.busy = false;
    if (scratch.capacity > KeptBytes || scratch.parser.capacity() > KeptBytes) {
        scratch.buffer.reset();
        scratch.capacity = 0;
        scratch.parser = ondemand::parser();
    }
}

ondemand::object Document::root()
{
    return m_document.get_object();
}

void Document::expectEnd()
{
    if (m_document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        fail(simdjson::TRAILING_CONTENT);
}

std::string_view key(ondemand::field &field)
{
    // Keys are written plainly almost always; only one with an escape needs unescaping.
    const char *begin = field.key().raw();
    const char *end = begin;
    while (*end != '"') {
        if (*end == '\\')
            return field.unescaped_key();
        ++end;
    }
    return { begin, std::size_t(end - begin) };
}

void skip(ondemand::value value)
{
    switch (ondemand::json_type(value.type())) {
    case ondemand::json_type::object:
        for (ondemand::field field : ondemand::object(value.get_object())) {
            key(field);
            skip(field.value());
        }
        break;
    case ondemand::json_type::array:
        for (ondemand::value element : ondemand::array(value.get_array()))
            skip(element);
        break;
    case ondemand::json_type::string:
        // The structure pass has checked the UTF-8 and found the end; only escapes remain to be checked, and
        // most strings have none.
        if (value.raw_json_token().find('\\') != std::string_view::npos)
            string(value);
        break;
    case ondemand::json_type::number:
        number(value);
        break;
    case ondemand::json_type::boolean:
        static_cast<void>(bool(value.get_bool()));
        break;
    case ondemand::json_type::null:
        if (!bool(value.is_null()))
            fail(simdjson::N_ATOM_ERROR);
        break;
    }
}

std::string_view string(ondemand::value value)
{
    return value.get_string();
}

QString text(ondemand::value value)
{
    return text(string(value));
}

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

JsonNumber number(ondemand::value value)
{
    const std::string_view token = value.raw_json_token();
    ondemand::number parsed = value.get_number();
    switch (parsed.get_number_type()) {
    case ondemand::number_type::signed_integer:
        return { true, parsed.get_int64(), double(parsed.get_int64()) };
    case ondemand::number_type::unsigned_integer:
        return JsonNumber::fromDouble(double(parsed.get_uint64()));
    case ondemand::number_type::floating_point_number:
        break;
    }
    const double real = parsed.get_double();
    // Qt rejects a number too small to be told from zero; simdjson reads it as zero.
    if (real == 0.0 && hasNonZeroDigits(token))
        fail(simdjson::NUMBER_ERROR);
    return JsonNumber::fromDouble(real);
}

ondemand::json_type typeOf(ondemand::value &value)
{
    return value.type();
}

TextMember textMember(ondemand::value value)
{
    switch (typeOf(value)) {
    case ondemand::json_type::string:
        return { TextMember::Kind::text, text(value) };
    case ondemand::json_type::null:
        skip(value);
        return {};
    default:
        skip(value);
        return { TextMember::Kind::other, {} };
    }
}

NumberMember numberMember(ondemand::value value)
{
    switch (typeOf(value)) {
    case ondemand::json_type::number:
        return { NumberMember::Kind::number, number(value) };
    case ondemand::json_type::null:
        skip(value);
        return {};
    default:
        skip(value);
        return { NumberMember::Kind::other, {} };
    }
}

} // namespace OnDemandJson
