#include "EventStreamReader.h"

#include <algorithm>

Utf8LineSplitter::Utf8LineSplitter(qsizetype maxLineBytes, qsizetype maxSkippedLineBytes)
    : m_maxLineBytes(maxLineBytes)
    , m_maxSkippedLineBytes(std::max(maxLineBytes, maxSkippedLineBytes))
{ }

bool Utf8LineSplitter::fail(const QString &error)
{
    m_error = error;
    m_line.clear();
    return false;
}

bool Utf8LineSplitter::feed(QByteArrayView chunk, QStringList &lines, QList<qsizetype> *skipped)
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
        const bool complete = lineEnd < end;
        if (!m_skippingLine && m_lineBytes + bytes > m_maxLineBytes) {
            m_skippingLine = true;
            m_line = QString();
            // The skipped bytes are not decoded; the next line starts afresh.
            m_decoder.resetState();
        }
        if (m_skippingLine) {
            m_lineBytes += bytes;
            if (!complete) {
                if (m_lineBytes > m_maxSkippedLineBytes)
                    return fail(QStringLiteral("line longer than %1 bytes").arg(m_maxSkippedLineBytes));
                break;
            }
            if (skipped)
                skipped->append(lines.size());
            m_skippingLine = false;
            m_lineBytes = 0;
            m_skipLineFeed = *lineEnd == '\r';
            pos = lineEnd + 1;
            continue;
        }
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
    if (m_skippingLine)
        return true;
    // A pending partial character makes the decoder reject the byte that follows it.
    m_decoder.decode(QByteArrayView("\n", 1));
    if (m_decoder.hasError())
        return fail(QStringLiteral("stream ended inside a UTF-8 character"));
    return true;
}

EventStreamReader::EventStreamReader(qsizetype maxBytes, qsizetype maxSkippedLineBytes)
    : m_lines(maxBytes, maxSkippedLineBytes)
    , m_maxBytes(maxBytes)
{ }

void EventStreamReader::skipEvent()
{
    m_data = QString();
    if (!m_skippingEvent)
        ++m_skippedEvents;
    m_skippingEvent = true;
}

bool EventStreamReader::feed(QByteArrayView chunk, QStringList &events)
{
    if (hasFailed())
        return false;
    m_pending.clear();
    m_skippedLinesAt.clear();
    const bool ok = m_lines.feed(chunk, m_pending, &m_skippedLinesAt);
    static const QLatin1String dataField("data:");
    qsizetype nextSkipped = 0;
    for (qsizetype index = 0; index < m_pending.size(); ++index) {
        // A line too long to keep spoils the event it belongs to, whatever field it was.
        for (; nextSkipped < m_skippedLinesAt.size() && m_skippedLinesAt.at(nextSkipped) <= index;
             ++nextSkipped)
            skipEvent();
        QString &line = m_pending[index];
        if (line.isEmpty()) {
            if (m_skippingEvent)
                m_skippingEvent = false;
            else if (!m_data.isEmpty())
                events.append(std::move(m_data));
            m_data = QString();
            continue;
        }
        if (m_skippingEvent || !line.startsWith(dataField))
            continue;
        qsizetype start = dataField.size();
        while (start < line.size() && line.at(start).isSpace())
            ++start;
        const qsizetype valueSize = line.size() - start;
        // Counted in UTF-16 units (two bytes of memory each), as the line itself was already bounded in
        // bytes.
        if (m_data.size() + valueSize > m_maxBytes) {
            skipEvent();
            continue;
        }
        if (m_data.isEmpty()) {
            // Most events are one data line: keep its text rather than copying it.
            line.remove(0, start);
            m_data = std::move(line);
        } else {
            m_data += QStringView(line).mid(start);
        }
    }
    for (; nextSkipped < m_skippedLinesAt.size(); ++nextSkipped)
        skipEvent();
    m_pending.clear();
    return ok;
}
