#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

// Turns the bytes of a text stream into lines as they arrive: UTF-8 decoded with state kept across chunks
// (a character cut by the network is not an error, a malformed byte is), lines ending at LF, CR or CRLF,
// also when the CR ends one chunk and the LF starts the next. A line longer than the bound is skipped: its
// bytes are neither kept nor decoded, and its place among the lines is reported, so one oversized line
// costs itself only. A line still unfinished after the larger skip bound fails the stream: a server that
// writes one line without end must not keep the client reading it for ever.
class Utf8LineSplitter
{
public:
    static constexpr qsizetype DefaultMaxLineBytes = 1024 * 1024;
    static constexpr qsizetype DefaultMaxSkippedLineBytes = 16 * 1024 * 1024;

    explicit Utf8LineSplitter(qsizetype maxLineBytes = DefaultMaxLineBytes,
        qsizetype maxSkippedLineBytes = DefaultMaxSkippedLineBytes);

    // Appends every line completed by the chunk to `lines` (without its line end). For each line skipped
    // as too long, `skipped` (when given) receives the index in `lines` that the next line takes. Returns
    // false once the stream has failed; error() says why, and later calls do nothing.
    bool feed(QByteArrayView chunk, QStringList &lines, QList<qsizetype> *skipped = nullptr);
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
    qsizetype m_maxSkippedLineBytes;
    bool m_skipLineFeed = false; // the last line ended with CR: a LF right after it belongs to that end
    bool m_skippingLine = false; // the current line is too long: read to its end, not kept
    QString m_error;
};

// Reads a server-sent event stream: the data lines of one event are joined without separator and handed
// out as one text when the empty line that ends the event arrives. Event names, ids, comments and retry
// hints are of no use to the chat client and are skipped. A line, and the joined data of an event, are
// bounded: an event with a line or data over the bound is skipped whole (and counted), and the events
// after it are read as usual.
class EventStreamReader
{
public:
    static constexpr qsizetype DefaultMaxEventBytes = 1024 * 1024;

    explicit EventStreamReader(qsizetype maxBytes = DefaultMaxEventBytes,
        qsizetype maxSkippedLineBytes = Utf8LineSplitter::DefaultMaxSkippedLineBytes);

    // Appends the data of every event the chunk completes to `events`. Events completed before a failure
    // in the same chunk are still handed out. Returns false once the stream has failed.
    bool feed(QByteArrayView chunk, QStringList &events);
    bool finish() { return m_lines.finish(); }

    bool hasFailed() const { return m_lines.hasFailed(); }
    QString error() const { return m_lines.error(); }
    // Events skipped as too large so far, counted when the skip begins.
    int skippedEvents() const { return m_skippedEvents; }
    qsizetype maxBytes() const { return m_maxBytes; }

private:
    void skipEvent();

    Utf8LineSplitter m_lines;
    QStringList m_pending;             // reused between chunks
    QList<qsizetype> m_skippedLinesAt; // reused between chunks
    QString m_data;
    qsizetype m_maxBytes;
    bool m_skippingEvent = false; // the current event is too large: its lines are dropped up to its end
    int m_skippedEvents = 0;
};
