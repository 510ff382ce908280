#include "OverlayServer.h"

#include "OverlayEvent.h"
#include "OverlayPage.h"
#include "OverlayRequest.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcOverlay, "zellmark.overlay")

namespace {

// How many published ids are remembered to refuse a repeat.
constexpr qsizetype rememberedIds = 10000;
// Each kind of refusal is logged at most this often, so a hostile client cannot flood the log.
constexpr qint64 refusalLogIntervalMs = 60 * 1000;
// How long the listener rests after the system refused it a connection (out of descriptors) before it
// accepts again; Qt stops accepting for good otherwise.
constexpr int acceptRetryMs = 1000;
// Connections the system holds for accepting; beyond them a new one waits for its retries.
constexpr int listenBacklog = 256;

struct Status
{
    int code;
    const char *reason;
};

constexpr Status ok { 200, "OK" };
constexpr Status badRequest { 400, "Bad Request" };
constexpr Status forbidden { 403, "Forbidden" };
constexpr Status notFound { 404, "Not Found" };
constexpr Status methodNotAllowed { 405, "Method Not Allowed" };
constexpr Status contentTooLarge { 413, "Content Too Large" };
constexpr Status misdirected { 421, "Misdirected Request" };
constexpr Status headTooLarge { 431, "Request Header Fields Too Large" };
constexpr Status unavailable { 503, "Service Unavailable" };

const QByteArray plainText = QByteArrayLiteral("text/plain; charset=utf-8");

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

// The status line and the headers on every answer: nothing is cached, guessed, framed or sent on as a
// referrer (the address carries the token), and the connection ends with the answer. No
// Access-Control-Allow-Origin: other sites' pages may not read anything.
QByteArray answerHead(Status status, const QByteArray &type)
{
    return "HTTP/1.1 " + QByteArray::number(status.code) + ' ' + status.reason
        + "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
          "\r\nConnection: close\r\nContent-Type: "
        + type + "\r\n";
}

QByteArray answer(Status status, const QByteArray &body, const QByteArray &type = plainText,
    const QByteArray &extraHeaders = {})
{
    return answerHead(status, type) + extraHeaders + "Content-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    // A burst of connections beyond what the system queues for accepting would wait, half open, for the
    // system's retries (seconds each) before they are refused or served.
    listener->setListenBacklogSize(listenBacklog);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        const QString reason = listener->serverError() == QAbstractSocket::AddressInUseError
            ? QStringLiteral("Port %1 is already in use.").arg(port)
            : QStringLiteral("Port %1 cannot be used: %2.").arg(port).arg(listener->errorString());
        qCWarning(lcOverlay).noquote() << QStringLiteral("[Overlay] not started: ") + reason;
        return reason;
    }
    m_token = token.toUtf8();
    m_port = listener->serverPort();
    // What a browser sends for http://127.0.0.1:<port> and http://localhost:<port>; the port is left out
    // only where it is HTTP's own.
    const QByteArray portText = QByteArray::number(m_port);
    m_hosts = { "127.0.0.1:" + portText, "localhost:" + portText };
    if (m_port == 80) {
        m_hosts.append(QByteArrayLiteral("127.0.0.1"));
        m_hosts.append(QByteArrayLiteral("localhost"));
    }
    m_listener = listener.release();
    m_listener->setParent(this);
    connect(m_listener, &QTcpServer::newConnection, this, &OverlayServer::accept);
    connect(m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        note(Refusal::acceptFailed, "cannot accept connections: " + m_listener->errorString().toUtf8());
        QTimer::singleShot(acceptRetryMs, m_listener, &QTcpServer::resumeAccepting);
    });
    qCInfo(lcOverlay).noquote() << QStringLiteral("[Overlay] serving on 127.0.0.1:%1").arg(m_port);
    Q_EMIT runningChanged();
    return std::nullopt;
}

void OverlayServer::stop()
{
    if (!m_listener)
        return;
    const bool hadClients = clientCount() > 0;
    // Taken out first: ending a connection may report its end at once, which would look for it here.
    const std::vector<Connection> connections = std::exchange(m_connections, {});
    for (const Connection &connection : connections) {
        connection.deadline->stop();
        connection.socket->disconnect(this);
        connection.socket->abort();
    }
    // Every connection is the listener's child.
    delete m_listener;
    m_listener = nullptr;
    m_port = 0;
    m_token.clear();
    m_hosts.clear();
    qCInfo(lcOverlay) << "[Overlay] stopped";
    if (hadClients)
        Q_EMIT clientCountChanged();
    Q_EMIT runningChanged();
}

QUrl OverlayServer::address() const
{
    if (!m_listener)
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

int OverlayServer::clientCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(),
        [](const Connection &connection) { return connection.stage == Stage::stream; }));
}

void OverlayServer::accept()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        // Qt would otherwise take in whatever the client sends, however much; this way the system's
        // buffers hold the rest, and the client waits.
        socket->setReadBufferSize(OverlayRequest::MaxHeadSize);
        if (connectionCount() >= m_options.maxConnections) {
            note(Refusal::full,
                "refused a connection beyond the limit of " + QByteArray::number(m_options.maxConnections)
                    + " (503)");
            // A short answer on a new connection goes out whole at once; the socket ends with it.
            socket->write(answer(unavailable, QByteArrayLiteral("Too many connections\n")));
            socket->flush();
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { expire(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { release(socket, false); });
        deadline->start(m_options.headTimeoutMs);
        m_connections.push_back(Connection { socket, Stage::head, {}, deadline });
    }
}

void OverlayServer::readHead(QTcpSocket *socket)
{
    const auto found = find(socket);
    // Once the head is read, whatever else comes is left unread (after it, Qt reads no more either).
    if (found == m_connections.end() || found->stage != Stage::head)
        return;
    Connection &connection = *found;
    const qsizetype searched = connection.head.size();
    connection.head += socket->read(OverlayRequest::MaxHeadSize - searched);
    const qsizetype end = OverlayRequest::headEnd(connection.head, searched);
    if (end < 0) {
        if (connection.head.size() >= OverlayRequest::MaxHeadSize) {
            note(Refusal::headTooLarge, "refused a request head longer than 16 KiB (431)");
            answerAndClose(connection, answer(headTooLarge, QByteArrayLiteral("Request head too large\n")));
        }
        return;
    }
    const std::optional<OverlayRequest> request
        = OverlayRequest::parse(QByteArrayView(connection.head).first(end));
    if (!request) {
        note(Refusal::malformed, "refused a request that is not HTTP/1.1 (400)");
        return answerAndClose(connection, answer(badRequest, QByteArrayLiteral("Bad request\n")));
    }
    respond(connection, *request);
}

void OverlayServer::respond(Connection &connection, const OverlayRequest &request)
{
    // No address takes a body, so one is refused before a byte of it is read.
    if (request.announcesBody) {
        note(Refusal::body, "refused a request with a body (413)");
        return answerAndClose(connection, answer(contentTooLarge, QByteArrayLiteral("No body taken\n")));
    }
    // Before the token: a page that reached here under another name (DNS rebinding) gets nothing even
    // with a token it learnt.
    if (!request.host || !ownHost(*request.host)) {
        note(Refusal::host, "refused a request for another host (421)");
        return answerAndClose(connection, answer(misdirected, QByteArrayLiteral("Misdirected request\n")));
    }
    // Whatever else is asked for: without the token it is refused like the pages, so nobody learns which
    // addresses exist.
    if (!authorised(request.target))
        return answerAndClose(connection, answer(forbidden, QByteArrayLiteral("Forbidden\n")));
    if (request.method != "GET") {
        return answerAndClose(connection,
            answer(methodNotAllowed, QByteArrayLiteral("Method not allowed\n"), plainText,
                QByteArrayLiteral("Allow: GET\r\n")));
    }
    const qsizetype queryStart = request.target.indexOf('?');
    const QByteArray path = queryStart < 0 ? request.target : request.target.first(queryStart);
    if (path == "/overlay/events")
        return openEvents(connection);
    if (path == "/overlay" || path == "/overlay/recent") {
        const OverlayPage &page
            = OverlayPage::get(path == "/overlay" ? OverlayPage::Kind::cards : OverlayPage::Kind::list);
        return answerAndClose(connection,
            answer(ok, page.html, QByteArrayLiteral("text/html; charset=utf-8"),
                "Content-Security-Policy: " + page.contentSecurityPolicy + "\r\n"));
    }
    answerAndClose(connection, answer(notFound, QByteArrayLiteral("Not found\n")));
}

bool OverlayServer::authorised(const QByteArray &target) const
{
    const QUrlQuery query(QUrl::fromEncoded(target));
    return sameToken(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8(), m_token);
}

bool OverlayServer::ownHost(const QByteArray &host) const
{
    return std::any_of(m_hosts.begin(), m_hosts.end(),
        [&host](const QByteArray &own) { return host.compare(own, Qt::CaseInsensitive) == 0; });
}

void OverlayServer::answerAndClose(Connection &connection, const QByteArray &bytes)
{
    connection.stage = Stage::answer;
    connection.head = QByteArray();
    connection.deadline->start(m_options.headTimeoutMs);
    QTcpSocket *socket = connection.socket;
    socket->write(bytes);
    // Closes once the answer is sent; may end the connection at once, and with it `connection`.
    socket->disconnectFromHost();
}

void OverlayServer::openEvents(Connection &connection)
{
    connection.stage = Stage::stream;
    connection.head = QByteArray();
    connection.deadline->stop();
    // The stream ends when either side closes the connection; it has no length.
    connection.socket->write(answerHead(ok, QByteArrayLiteral("text/event-stream")) + "\r\n"
        + OverlayEvent::openingFrame(m_recent, m_options.retryMs));
    qCDebug(lcOverlay) << "[Overlay] page connected," << clientCount() << "in all";
    Q_EMIT clientCountChanged();
}

void OverlayServer::expire(QTcpSocket *socket)
{
    const auto found = find(socket);
    if (found == m_connections.end())
        return;
    if (found->stage == Stage::head)
        note(Refusal::slow, "closed a connection that sent no whole request in time");
    release(socket, true);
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
    if (clientCount() == 0)
        return;
    const QByteArray frame = OverlayEvent::paidFrame(message);
    // Dropping a page changes the list, so the sockets are gathered first.
    QList<QTcpSocket *> stuck;
    for (const Connection &connection : m_connections) {
        if (connection.stage == Stage::stream && !send(connection.socket, frame))
            stuck.append(connection.socket);
    }
    for (QTcpSocket *socket : std::as_const(stuck)) {
        qCWarning(lcOverlay) << "[Overlay] dropped a page that stopped reading";
        release(socket, true);
        Q_EMIT clientDropped();
    }
}

bool OverlayServer::send(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket->bytesToWrite() + bytes.size() > m_options.maxQueuedBytes)
        return false;
    socket->write(bytes);
    return true;
}

void OverlayServer::release(QTcpSocket *socket, bool abort)
{
    const auto found = find(socket);
    if (found == m_connections.end())
        return;
    const bool page = found->stage == Stage::stream;
    found->deadline->stop();
    // Taken out before the socket closes: closing may report the disconnection at once.
    m_connections.erase(found);
    socket->disconnect(this);
    if (abort)
        socket->abort();
    socket->deleteLater();
    if (page)
        Q_EMIT clientCountChanged();
}

std::vector<OverlayServer::Connection>::iterator OverlayServer::find(QTcpSocket *socket)
{
    return std::find_if(m_connections.begin(), m_connections.end(),
        [socket](const Connection &connection) { return connection.socket == socket; });
}

void OverlayServer::note(Refusal refusal, const QByteArray &what)
{
    RefusalLog &log = m_refusals[int(refusal)];
    const qint64 now = steadyMs();
    if (log.loggedAtMs >= 0 && now - log.loggedAtMs < refusalLogIntervalMs) {
        ++log.unlogged;
        return;
    }
    if (log.unlogged > 0) {
        qCWarning(lcOverlay).noquote()
            << "[Overlay]" << what << QStringLiteral("(%1 more since the last such line)").arg(log.unlogged);
    } else {
        qCWarning(lcOverlay).noquote() << "[Overlay]" << what;
    }
    log.loggedAtMs = now;
    log.unlogged = 0;
}

void OverlayServer::remember(const Superchat &message)
{
    m_recent.append(message);
    if (m_recent.size() > m_options.recentLimit)
        m_recent.remove(0, m_recent.size() - m_options.recentLimit);
}
