/*
 * Speaks just enough HTTP over a raw socket to follow an event stream. After open() queues the
 * request, each arrival of bytes runs read(), which first collects the header block and then cuts
 * complete events out of m_buffer. The wait methods spin the event loop so that read() can run
 * meanwhile, then judge by what it left in the members. One object serves one connection, as
 * nothing resets the headers, body or events.
 */
#include "EventStreamClient.h"

#include "SpinUntil.h"

#include <QJsonDocument>

#include <chrono>

namespace TestSupport {

EventStreamClient::EventStreamClient(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &EventStreamClient::read);
}

void EventStreamClient::open(quint16 port, const QByteArray &target)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    m_socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nAccept: text/event-stream\r\n\r\n");
}

bool EventStreamClient::waitForHeaders(int ms)
{
    // A closed connection also ends the wait, so m_inBody decides the result.
    return spinUntil([this] { return m_inBody || m_socket.state() == QAbstractSocket::UnconnectedState; }, ms)
        && m_inBody;
}

bool EventStreamClient::waitForEvents(qsizetype count, int ms)
{
    return spinUntil(
               [this, count] {
                   return m_events.size() >= count || m_socket.state() == QAbstractSocket::UnconnectedState;
               },
               ms)
        && m_events.size() >= count;
}

bool EventStreamClient::waitForDisconnect(int ms)
{
    return spinUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
}

QByteArray EventStreamClient::header(const QByteArray &name) const
{
    for (const QByteArray &line : m_headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The status line, such as HTTP/1.1 200 OK, has no colon and is skipped; trimming drops
        // the carriage return that the split leaves.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QList<QJsonObject> EventStreamClient::paid() const
{
    QList<QJsonObject> list;
    for (const Event &event : m_events) {
        if (event.name == "paid")
            list.append(QJsonDocument::fromJson(event.data).object());
    }
    return list;
}

void EventStreamClient::read()
{
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const QByteArray incoming = m_socket.readAll();
    m_buffer += incoming;
    if (!m_inBody) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_headers = m_buffer.left(end);
        // In HTTP/1.1 200 OK the code follows nine characters, so this gives 200.
        m_status = m_headers.mid(9, 3).toInt();
        m_buffer.remove(0, end + 4);
        m_inBody = true;
        m_body += m_buffer;
    } else {
        m_body += incoming;
    }
    // Events end with an empty line; only complete ones are taken.
    for (qsizetype end = m_buffer.indexOf("\n\n"); end >= 0; end = m_buffer.indexOf("\n\n")) {
        Event event;
        event.arrivedNs = now;
        for (const QByteArray &line : m_buffer.left(end).split('\n')) {
            if (line.startsWith("event: "))
                event.name = line.mid(7);
            else if (line.startsWith("data: "))
                event.data += line.mid(6);
        }
        m_buffer.remove(0, end + 2);
        // A block with no event name is dropped, though its bytes have already left the buffer.
        if (!event.name.isEmpty())
            m_events.append(event);
    }
}

} // namespace TestSupport
