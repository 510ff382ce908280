#pragma once

#include "OverlayServerOptions.h"
#include "Superchat.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
struct OverlayRequest;

Q_DECLARE_LOGGING_CATEGORY(lcOverlay)

// The overlay for streaming software: a small web server on 127.0.0.1 whose pages show each new paid
// message as a card (/overlay) or the last few as a list (/overlay/recent). Every request must carry the
// token (?token=…); without it, or with another, the answer is 403 and nothing else. The pages get their
// messages over one server-sent-events connection each (/overlay/events), which stays open; each
// connection's send queue is bounded, and a page that stops reading is dropped once its queue is full,
// so no page can hold the others or the window up.
//
// It reads each connection's request head itself, a bounded piece at a time, and no further: no local
// program can make it hold much or for long. A head longer than 16 KiB is answered 431, one that announces
// a body 413 (no address takes one), one for another host than 127.0.0.1 or localhost with this port 421
// (a page that reached here by DNS rebinding); a head not complete within the head time ends the
// connection, and beyond the connection limit a new one is answered 503. Each of these answers closes the
// connection, as every answer but a message stream does (one request per connection). Lives on the UI
// thread and does nothing while no request comes: without pages, publishing only remembers the message
// for the list.
class OverlayServer : public QObject
{
    Q_OBJECT

public:
    explicit OverlayServer(OverlayServerOptions options = {}, QObject *parent = nullptr);
    ~OverlayServer() override;

    // Serves on 127.0.0.1:port (0 picks a free port), or says why it cannot, in a sentence for the
    // streamer ("Port 8080 is already in use."); the server is then off. A running server is stopped first.
    std::optional<QString> start(quint16 port, const QString &token);
    // Closes every connection and the port.
    void stop();
    bool isRunning() const { return m_listener != nullptr; }
    // The port in use; 0 while off.
    quint16 port() const { return m_port; }
    // The address of the card page with the token ("http://127.0.0.1:8080/overlay?token=…"); empty while off.
    QUrl address() const;
    QUrl recentAddress() const;
    // Pages connected for messages.
    int clientCount() const;
    // Connections open, whatever they are at: reading a head, taking an answer, or a page's messages.
    int connectionCount() const { return int(m_connections.size()); }

    // A new paid message: sent to every connected page and kept for the list. A message whose id was
    // already published (or that has none) is ignored, so a page shows each paid message once.
    void publish(const Superchat &message);

Q_SIGNALS:
    void runningChanged();
    void clientCountChanged();
    // A page was dropped because its queue was full.
    void clientDropped();

private:
    enum class Stage {
        // Sending its request head, within the head time.
        head,
        // Taking its answer, after which it is closed; within the head time again.
        answer,
        // A page's message stream, open until either side ends it.
        stream,
    };
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        Stage stage = Stage::head;
        // The head so far.
        QByteArray head;
        // Ends the connection when its stage takes too long; a child of the socket.
        QTimer *deadline = nullptr;
    };
    // The kinds of refusal that are logged, each at most once a minute.
    enum class Refusal { malformed, headTooLarge, body, host, slow, full, acceptFailed, count };
    struct RefusalLog
    {
        qint64 loggedAtMs = -1;
        int unlogged = 0;
    };

    void accept();
    void readHead(QTcpSocket *socket);
    void respond(Connection &connection, const OverlayRequest &request);
    bool authorised(const QByteArray &target) const;
    bool ownHost(const QByteArray &host) const;
    // Writes a whole answer and closes the connection once it is sent (or the head time is over).
    void answerAndClose(Connection &connection, const QByteArray &answer);
    void openEvents(Connection &connection);
    void expire(QTcpSocket *socket);
    // Queues the bytes on the page's connection; false when its queue would overflow or it is gone.
    bool send(QTcpSocket *socket, const QByteArray &bytes);
    // Forgets the connection and lets its socket go; `abort` ends it at once.
    void release(QTcpSocket *socket, bool abort);
    std::vector<Connection>::iterator find(QTcpSocket *socket);
    void note(Refusal refusal, const QByteArray &what);
    void remember(const Superchat &message);

    OverlayServerOptions m_options;
    QTcpServer *m_listener = nullptr;
    quint16 m_port = 0;
    QByteArray m_token;
    // The Host values a request to this server carries.
    QList<QByteArray> m_hosts;
    std::vector<Connection> m_connections;
    RefusalLog m_refusals[int(Refusal::count)];
    // The last messages, oldest first, for pages that connect later.
    QList<Superchat> m_recent;
    // Ids already published, bounded: the oldest are forgotten first.
    QSet<QString> m_publishedIds;
    std::deque<QString> m_publishedOrder;
};
