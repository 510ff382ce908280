#pragma once

#include "Superchat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcOverlay)

// What the server may be told instead of its defaults (the tests shrink the queues).
struct OverlayServerOptions
{
    // What one page may have waiting in its connection's send queue before it is dropped as stuck.
    qint64 maxQueuedBytes = 256 * 1024;
    // How many of the last paid messages a page that connects is sent (the list page shows up to this).
    int recentLimit = 50;
    // How long a page waits before it reconnects after its connection ended.
    int retryMs = 2000;
};

// The overlay for streaming software: a small web server on 127.0.0.1 whose pages show each new paid
// message as a card (/overlay) or the last few as a list (/overlay/recent). Every request must carry the
// token (?token=…); without it, or with another, the answer is 403 and nothing else. The pages get their
// messages over one server-sent-events connection each (/overlay/events), which stays open; each
// connection's send queue is bounded, and a page that stops reading is dropped once its queue is full,
// so no page can hold the others or the window up. Lives on the UI thread and does nothing while no
// request comes: without pages, publishing only remembers the message for the list.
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
    bool isRunning() const { return m_http != nullptr; }
    // The port in use; 0 while off.
    quint16 port() const { return m_port; }
    // The address of the card page with the token ("http://127.0.0.1:8080/overlay?token=…"); empty while off.
    QUrl address() const;
    QUrl recentAddress() const;
    // Pages connected for messages.
    int clientCount() const { return int(m_clients.size()); }

    // A new paid message: sent to every connected page and kept for the list. A message whose id was
    // already published (or that has none) is ignored, so a page shows each paid message once.
    void publish(const Superchat &message);

Q_SIGNALS:
    void runningChanged();
    void clientCountChanged();
    // A page was dropped because its queue was full.
    void clientDropped();

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        std::unique_ptr<QHttpServerResponder> responder;
    };

    void route();
    bool authorised(const QHttpServerRequest &request) const;
    void servePage(const QHttpServerRequest &request, QHttpServerResponder &&responder, bool list);
    void openEvents(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    // Queues the bytes on the client's connection, or drops the client when its queue would overflow.
    // False when the client is gone.
    bool send(Client &client, const QByteArray &bytes);
    void drop(QTcpSocket *socket);
    void remember(const Superchat &message);

    OverlayServerOptions m_options;
    QHttpServer *m_http = nullptr;
    QTcpServer *m_listener = nullptr;
    quint16 m_port = 0;
    QByteArray m_token;
    std::vector<Client> m_clients;
    // The last messages, oldest first, for pages that connect later.
    QList<Superchat> m_recent;
    // Ids already published, bounded: the oldest are forgotten first.
    QSet<QString> m_publishedIds;
    std::deque<QString> m_publishedOrder;
};
