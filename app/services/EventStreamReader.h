#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

// Turns the bytes of a text stream into lines as they arrive: UTF-8 decoded with state kept across chunks
// (a character cut by the network is not an error, a malformed byte is), lines ending at LF, CR or CRLF,
// also when the CR ends one chunk and the LF starts the next. A line longer than the bound fails the
// stream, so a broken server cannot make the client buffer without end.
class Utf8LineSplitter
{
public:
    static constexpr qsizetype DefaultMaxLineBytes = 1024 * 1024;

    explicit Utf8LineSplitter(qsizetype maxLineBytes = DefaultMaxLineBytes);

    // Appends every line completed by the chunk to `lines` (without its line end). Returns false once the
    // stream has failed; error() says why, and later calls do nothing.
    bool feed(QByteArrayView chunk, QStringList &lines);
    // At the end of the stream: false when it stopped in the middle of a character. The unfinished last
    // line is not handed out; an event stream drops it anyway.
    bool finish();

    bool hasFailed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    bool fail(const QString &error);

    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_line;
    qsizetype m_lineBytes = 0;
    qsizetype m_maxLineBytes;
    bool m_skipLineFeed = false; // the last line ended with CR: a LF right after it belongs to that end
    QString m_error;
};

// Reads a server-sent event stream: the data lines of one event are joined without separator and handed
// out as one text when the empty line that ends the event arrives. Event names, ids, comments and retry
// hints are of no use to the chat client and are skipped. The joined data is bounded like a line.
class EventStreamReader
{
public:
    static constexpr qsizetype DefaultMaxEventBytes = 1024 * 1024;

    explicit EventStreamReader(qsizetype maxBytes = DefaultMaxEventBytes);

    // Appends the data of every event the chunk completes to `events`. Events completed before a failure
    // in the same chunk are still handed out. Returns false once the stream has failed.
    bool feed(QByteArrayView chunk, QStringList &events);
    bool finish() { return m_lines.finish(); }

    bool hasFailed() const { return m_lines.hasFailed() || !m_error.isEmpty(); }
    QString error() const { return m_error.isEmpty() ? m_lines.error() : m_error; }

private:
    Utf8LineSplitter m_lines;
    QStringList m_pending; // reused between chunks
    QString m_data;
    qsizetype m_maxBytes;
    QString m_error;
};
