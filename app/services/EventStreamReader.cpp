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
        const QByteArrayView piece(pos, complete ? bytes + 1 : bytes);
        // Decoded straight into the line: no temporary text per piece.
        const qsizetype kept = m_line.size();
        m_line.resize(kept + m_decoder.requiredSpace(piece.size()));
        const QChar *decodedEnd = m_decoder.appendToBuffer(m_line.data() + kept, piece);
        m_line.truncate(decodedEnd - m_line.constData());
        if (m_decoder.hasError())
            return fail(QStringLiteral("malformed UTF-8 in the stream"));
        m_lineBytes += bytes;
        if (!complete)
            break;
        m_line.chop(1); // the line end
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
    for (QString &line : m_pending) {
        if (line.isEmpty()) {
            if (!m_data.isEmpty()) {
                events.append(std::move(m_data));
                m_data = QString();
            }
            continue;
        }
        if (!line.startsWith(dataField))
            continue;
        qsizetype start = dataField.size();
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        const qsizetype valueSize = line.size() - start;
        // Counted in UTF-16 units (two bytes of memory each), as the line itself was already bounded in
        // bytes.
        if (m_data.size() + valueSize > m_maxBytes) {
            m_data.clear();
            m_error = QStringLiteral("event data longer than %1 bytes").arg(m_maxBytes);
            return false;
        }
        if (m_data.isEmpty()) {
            // Most events are one data line: keep its text rather than copying it.
            line.remove(0, start);
            m_data = std::move(line);
        } else {
            m_data += QStringView(line).mid(start);
        }
    }
    m_pending.clear();
    return ok;
}
