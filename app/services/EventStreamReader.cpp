#include "EventStreamReader.h"

#include <algorithm>

Utf8LineSplitter::Utf8LineSplitter(qsizetype maxLineBytes)
    : m_maxLineBytes(maxLineBytes)
{ }

bool Utf8LineSplitter::fail(const QString &error)
{
    m_error = error;
    m_line.clear();
    return false;
}

bool Utf8LineSplitter::feed(QByteArrayView chunk, QStringList &lines)
{
    if (hasFailed())
        return false;
    const char *const begin = chunk.data();
    const char *const end = begin + chunk.size();
    const char *pos = begin;
    while (pos < end) {
        if (m_skipLineFeed) {
            m_skipLineFeed = false;
            if (*pos == '\n') {
                ++pos;
                continue;
            }
        }
        const char *lineEnd = std::find_if(pos, end, [](char c) { return c == '\n' || c == '\r'; });
        const qsizetype bytes = lineEnd - pos;
        if (m_lineBytes + bytes > m_maxLineBytes)
            return fail(QStringLiteral("line longer than %1 bytes").arg(m_maxLineBytes));
        const bool complete = lineEnd < end;
        // The line end goes through the decoder too: a character left unfinished right before it is then
        // reported as malformed instead of being completed by the next line's bytes.
        const qsizetype decodeBytes = complete ? bytes + 1 : bytes;
        QString text = m_decoder.decode(QByteArrayView(pos, decodeBytes));
        if (m_decoder.hasError())
            return fail(QStringLiteral("malformed UTF-8 in the stream"));
        m_lineBytes += bytes;
        if (complete)
            text.chop(1);
        if (m_line.isEmpty())
            m_line = std::move(text);
        else
            m_line += text;
        if (!complete)
            break;
        lines.append(std::move(m_line));
        m_line = QString();
        m_lineBytes = 0;
        m_skipLineFeed = *lineEnd == '\r';
        pos = lineEnd + 1;
    }
    return true;
}

bool Utf8LineSplitter::finish()
{
    if (hasFailed())
        return false;
    // A pending partial character makes the decoder reject the byte that follows it.
    m_decoder.decode(QByteArrayView("\n", 1));
    if (m_decoder.hasError())
        return fail(QStringLiteral("stream ended inside a UTF-8 character"));
    return true;
}

EventStreamReader::EventStreamReader(qsizetype maxBytes)
    : m_lines(maxBytes)
    , m_maxBytes(maxBytes)
{ }

bool EventStreamReader::feed(QByteArrayView chunk, QStringList &events)
{
    if (hasFailed())
        return false;
    m_pending.clear();
    const bool ok = m_lines.feed(chunk, m_pending);
    static const QLatin1String dataField("data:");
    for (const QString &line : std::as_const(m_pending)) {
        if (line.isEmpty()) {
            if (!m_data.isEmpty()) {
                events.append(std::move(m_data));
                m_data = QString();
            }
            continue;
        }
        if (!line.startsWith(dataField))
            continue;
        QStringView value = QStringView(line).mid(dataField.size());
        qsizetype skip = 0;
        while (skip < value.size() && value.at(skip).isSpace())
            ++skip;
        value = value.mid(skip);
        // Counted in UTF-16 units (two bytes of memory each), as the line itself was already bounded in
        // bytes.
        if (m_data.size() + value.size() > m_maxBytes) {
            m_data.clear();
            m_error = QStringLiteral("event data longer than %1 bytes").arg(m_maxBytes);
            return false;
        }
        m_data += value;
    }
    m_pending.clear();
    return ok;
}
