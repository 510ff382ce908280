#include "OverlayServer.h"

#include "OverlayEvent.h"
#include "OverlayPage.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcOverlay, "zellmark.overlay")

namespace {

using HttpStatus = QHttpServerResponder::StatusCode;

// How many published ids are remembered to refuse a repeat.
constexpr qsizetype rememberedIds = 10000;

// Compares in time that depends only on the expected token's length, not on where the texts differ.
bool sameToken(const QByteArray &given, const QByteArray &expected)
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char other = i < given.size() ? given[i] : char(0);
        difference |= static_cast<unsigned char>(other ^ expected[i]);
    }
    return difference == 0 && !expected.isEmpty();
}

// Headers on every answer: nothing is cached, guessed, framed or sent on as a referrer (the address
// carries the token). No Access-Control-Allow-Origin: other sites' pages may not read anything.
void writeCommonHeaders(QHttpServerResponder &responder)
{
    responder.writeHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    responder.writeHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
}

void answer(QHttpServerResponder &responder, HttpStatus status, const QByteArray &body,
    const QByteArray &type = QByteArrayLiteral("text/plain; charset=utf-8"), const QByteArray &policy = {})
{
    responder.writeStatusLine(status);
    writeCommonHeaders(responder);
    responder.writeHeader(QByteArrayLiteral("Content-Type"), type);
    if (!policy.isEmpty())
        responder.writeHeader(QByteArrayLiteral("Content-Security-Policy"), policy);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(body);
}

void forbid(QHttpServerResponder &responder)
{
    answer(responder, HttpStatus::Forbidden, QByteArrayLiteral("Forbidden\n"));
}

} // namespace

OverlayServer::OverlayServer(OverlayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{ }

OverlayServer::~OverlayServer()
{
    stop();
}

std::optional<QString> OverlayServer::start(quint16 port, const QString &token)
{
    stop();
    if (token.isEmpty())
        return QStringLiteral("The overlay has no token.");
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        const QString reason = listener->serverError() == QAbstractSocket::AddressInUseError
            ? QStringLiteral("Port %1 is already in use.").arg(port)
            : QStringLiteral("Port %1 cannot be used: %2.").arg(port).arg(listener->errorString());
        qCWarning(lcOverlay).noquote() << QStringLiteral("[Overlay] not started: ") + reason;
        return reason;
    }
    m_token = token.toUtf8();
    m_port = listener->serverPort();
    m_http = new QHttpServer(this);
    m_listener = listener.release();
    m_listener->setParent(m_http);
    route();
    m_http->bind(m_listener);
    qCInfo(lcOverlay).noquote() << QStringLiteral("[Overlay] serving on 127.0.0.1:%1").arg(m_port);
    Q_EMIT runningChanged();
    return std::nullopt;
}

void OverlayServer::stop()
{
    if (!m_http)
        return;
    bool hadClients = false;
    {
        // Taken out first: closing a connection reports its end at once, which would look for it in the
        // list. Their responders go before the connections they write to.
        const std::vector<Client> clients = std::exchange(m_clients, {});
        for (const Client &client : clients) {
            if (client.socket) {
                client.socket->disconnect(this);
                client.socket->abort();
            }
        }
        hadClients = !clients.empty();
    }
    // The listener and every connection are the server's children.
    delete m_http;
    m_http = nullptr;
    m_listener = nullptr;
    m_port = 0;
    m_token.clear();
    qCInfo(lcOverlay) << "[Overlay] stopped";
    if (hadClients)
        Q_EMIT clientCountChanged();
    Q_EMIT runningChanged();
}

QUrl OverlayServer::address() const
{
    if (!m_http)
        return {};
    QUrl url(QStringLiteral("http://127.0.0.1/overlay"));
    url.setPort(m_port);
    url.setQuery(QStringLiteral("token=") + QString::fromUtf8(m_token));
    return url;
}

QUrl OverlayServer::recentAddress() const
{
    QUrl url = address();
    if (!url.isEmpty())
        url.setPath(QStringLiteral("/overlay/recent"));
    return url;
}

void OverlayServer::route()
{
    using Method = QHttpServerRequest::Method;
    m_http->route(QStringLiteral("/overlay"), Method::Get,
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            servePage(request, std::move(responder), false);
        });
    m_http->route(QStringLiteral("/overlay/recent"), Method::Get,
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            servePage(request, std::move(responder), true);
        });
    m_http->route(QStringLiteral("/overlay/events"), Method::Get,
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            openEvents(request, std::move(responder));
        });
    // Whatever else is asked for: without the token it is refused like the pages, so nobody learns
    // which addresses exist.
    m_http->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (!authorised(request))
            forbid(responder);
        else
            answer(responder, HttpStatus::NotFound, QByteArrayLiteral("Not found\n"));
    });
}

bool OverlayServer::authorised(const QHttpServerRequest &request) const
{
    const QUrlQuery query(request.url());
    return sameToken(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8(), m_token);
}

void OverlayServer::servePage(const QHttpServerRequest &request, QHttpServerResponder &&responder, bool list)
{
    if (!authorised(request))
        return forbid(responder);
    const OverlayPage &page = OverlayPage::get(list ? OverlayPage::Kind::list : OverlayPage::Kind::cards);
    answer(responder, HttpStatus::Ok, page.html, QByteArrayLiteral("text/html; charset=utf-8"),
        page.contentSecurityPolicy);
}

void OverlayServer::openEvents(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (!authorised(request))
        return forbid(responder);
    QTcpSocket *socket = responder.socket();
    responder.writeStatusLine(HttpStatus::Ok);
    writeCommonHeaders(responder);
    responder.writeHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream"));
    // The stream ends when either side closes the connection; it has no length.
    responder.writeHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    responder.writeBody(OverlayEvent::openingFrame(m_recent, m_options.retryMs));
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    m_clients.push_back(Client { socket, std::make_unique<QHttpServerResponder>(std::move(responder)) });
    qCDebug(lcOverlay) << "[Overlay] page connected," << m_clients.size() << "in all";
    Q_EMIT clientCountChanged();
}

void OverlayServer::publish(const Superchat &message)
{
    if (message.id.isEmpty() || m_publishedIds.contains(message.id))
        return;
    m_publishedIds.insert(message.id);
    m_publishedOrder.push_back(message.id);
    if (qsizetype(m_publishedOrder.size()) > rememberedIds) {
        m_publishedIds.remove(m_publishedOrder.front());
        m_publishedOrder.pop_front();
    }
    remember(message);
    if (m_clients.empty())
        return;
    const QByteArray frame = OverlayEvent::paidFrame(message);
    // Dropping a client changes the list, so the sockets are gathered first.
    QList<QTcpSocket *> stuck;
    for (Client &client : m_clients) {
        if (!send(client, frame))
            stuck.append(client.socket.data());
    }
    for (QTcpSocket *socket : std::as_const(stuck)) {
        qCWarning(lcOverlay) << "[Overlay] dropped a page that stopped reading";
        drop(socket);
        Q_EMIT clientDropped();
    }
}

bool OverlayServer::send(Client &client, const QByteArray &bytes)
{
    if (!client.socket || client.socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (client.socket->bytesToWrite() + bytes.size() > m_options.maxQueuedBytes)
        return false;
    client.socket->write(bytes);
    return true;
}

void OverlayServer::drop(QTcpSocket *socket)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
        [socket](const Client &client) { return client.socket == socket; });
    if (found == m_clients.end())
        return;
    // Taken out before the socket closes: closing may report the disconnection at once.
    Client client = std::move(*found);
    m_clients.erase(found);
    if (client.socket) {
        client.socket->disconnect(this);
        client.socket->abort();
    }
    Q_EMIT clientCountChanged();
}

void OverlayServer::remember(const Superchat &message)
{
    m_recent.append(message);
    if (m_recent.size() > m_options.recentLimit)
        m_recent.remove(0, m_recent.size() - m_options.recentLimit);
}
