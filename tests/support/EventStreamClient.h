#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

// A page's message connection as the tests and benchmarks open it: one GET over a plain socket to
// 127.0.0.1, its answer's status and headers, then every server-sent event as it comes, with the time it
// came. (QNetworkAccessManager keeps a stream's body to the end; this reads it as it arrives.)
namespace TestSupport {

class EventStreamClient : public QObject
{
    Q_OBJECT

public:
    struct Event
    {
        QByteArray name;
        QByteArray data;
        // When it came, on the steady clock (std::chrono::steady_clock, in nanoseconds).
        qint64 arrivedNs = 0;
    };

    explicit EventStreamClient(QObject *parent = nullptr);

    // Connects and sends "GET <target>"; returns at once.
    void open(quint16 port, const QByteArray &target);
    // Spins the event loop until the answer's headers came or the wait is over.
    bool waitForHeaders(int ms = 5000);
    // Spins the event loop until `count` events came (or the connection ended, or the wait is over).
    bool waitForEvents(qsizetype count, int ms = 5000);
    bool waitForDisconnect(int ms = 5000);

    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const;
    QByteArray rawHeaders() const { return m_headers; }
    // Body bytes after the headers, as they came.
    QByteArray body() const { return m_body; }
    const QList<Event> &events() const { return m_events; }
    QList<QJsonObject> paid() const;
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    void read();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_headers;
    QByteArray m_body;
    int m_status = 0;
    bool m_inBody = false;
    QList<Event> m_events;
};

} // namespace TestSupport
