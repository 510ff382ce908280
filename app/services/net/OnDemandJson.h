#pragma once

#include "JsonMembers.h"

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

// One-pass JSON reading with simdjson's On-Demand API, for the chat readers that run on every poll and event.
//
// Each reader has a twin over Qt's JSON that defines what an input means; the one-pass reader must give the
// same or give up. It gives up by throwing: simdjson_error for JSON that simdjson rejects,
// OnDemandJson::Deferred for a well-formed input whose meaning it leaves to Qt (a key of interest repeated,
// where Qt keeps the last). The caller then reads the same bytes with Qt's JSON. For that to hold, the
// one-pass reader accepts nothing that Qt rejects: every value it passes over is checked as Qt checks it
// (structure, literals, numbers, the escapes of a string), and the document must end after its root.
namespace OnDemandJson {

// The input is left to Qt's JSON.
class Deferred : public std::exception
{
public:
    const char *what() const noexcept override { return "left to Qt's JSON reader"; }
};

// One document over a padded copy of the input. The copy and the parser are kept by the thread and reused, so
// a poll allocates nothing here; a document that needed more than a few megabytes does not keep its memory.
// Strings read from the document stay valid while it lives.
class Document
{
public:
    explicit Document(QByteArrayView json);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // The root, which must be an object.
    simdjson::ondemand::object root();
    // Throws unless the root was the whole input (Qt rejects anything after it).
    void expectEnd();

    struct Scratch;

private:
    Scratch *m_scratch;
    std::unique_ptr<Scratch> m_own; // when the thread's scratch is in use by an enclosing document
    simdjson::ondemand::document m_document;
};

// A field's key as written; a key holding an escape is unescaped. Valid while the document lives.
std::string_view key(simdjson::ondemand::field &field);

// Passes over a value, checking it completely.
void skip(simdjson::ondemand::value value);

// A string value, unescaped, and as a QString.
std::string_view string(simdjson::ondemand::value value);
QString text(simdjson::ondemand::value value);
QString text(std::string_view utf8);

// A number, kept as Qt's reader keeps it.
JsonNumber number(simdjson::ondemand::value value);

// The kind of a value, without reading it.
simdjson::ondemand::json_type typeOf(simdjson::ondemand::value &value);
// A member that must be text, or a number, when present; any value is checked and passed over.
TextMember textMember(simdjson::ondemand::value value);
NumberMember numberMember(simdjson::ondemand::value value);

// Notes which keys of interest an object held; a second occurrence defers the input to Qt.
class SeenKeys
{
public:
    void mark(unsigned index)
    {
        const std::uint32_t bit = std::uint32_t(1) << index;
        if (m_seen & bit)
            throw Deferred();
        m_seen |= bit;
    }

private:
    std::uint32_t m_seen = 0;
};

} // namespace OnDemandJson
