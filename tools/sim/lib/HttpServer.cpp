/*
 * A small HTTP server on the loopback address that takes one request per connection. HttpServer
 * gathers bytes per socket in m_buffers until headers and body are complete, then drops the
 * buffer, announces the request and gives it to the handler with a new HttpResponder. A socket
 * found in m_buffers is therefore still being read. The responder sends one answer, whole or cut
 * short, or a stream through beginStream, write and end.
 */
#include "HttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

constexpr qsizetype MaxHeaderBytes = 64 * 1024;

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
}

QByteArray headerBlock(const HttpHeaders &headers)
{
    QByteArray out;
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out;
}

bool hasHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// A code outside the list gets the word "Status", so the status line keeps its three parts
// whatever number a fault names.
QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

HttpResponder::HttpResponder(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    connect(socket, &QTcpSocket::disconnected, this, &HttpResponder::closed);
}

bool HttpResponder::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpResponder::send(int status, const QByteArray &body, const HttpHeaders &headers)
{
    // The first answer wins: once m_headersSent is set, send, sendTruncated and beginStream do
    // nothing.
    if (!isOpen() || m_headersSent)
        return;
    m_headersSent = true;
    QByteArray out = statusLine(status) + headerBlock(headers);
    if (!hasHeader(headers, "Content-Type"))
        out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    m_socket->write(out);
    // Unlike abort, this closes only after the bytes written above have gone out.
    m_socket->disconnectFromHost();
}

void HttpResponder::sendTruncated(
    int status, const QByteArray &body, qsizetype bytes, const HttpHeaders &headers)
{
    if (!isOpen() || m_headersSent)
        return;
    m_headersSent = true;
    QByteArray out = statusLine(status) + headerBlock(headers);
    if (!hasHeader(headers, "Content-Type"))
        out += "Content-Type: text/plain; charset=utf-8\r\n";
    // Announces the length of the whole body, so the client sees the connection close with bytes
    // still owed.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
        + body.left(qBound<qsizetype>(0, bytes, body.size()));
    m_socket->write(out);
    m_socket->disconnectFromHost();
}

void HttpResponder::beginStream(int status, const HttpHeaders &headers)
{
    if (!isOpen() || m_headersSent)
        return;
    m_headersSent = true;
    // No Content-Length: the body ends when the connection closes.
    m_socket->write(statusLine(status) + headerBlock(headers) + "Connection: close\r\n\r\n");
    // Pushes the headers out now, so the client can see the stream open before the first chunk.
    m_socket->flush();
}

void HttpResponder::write(const QByteArray &chunk)
{
    // A chunk written before beginStream is dropped silently, as it would arrive ahead of the
    // status line.
    if (!isOpen() || !m_headersSent)
        return;
    m_socket->write(chunk);
    m_socket->flush();
}

void HttpResponder::end()
{
    if (isOpen())
        m_socket->disconnectFromHost();
}

void HttpResponder::drop()
{
    // Discards unsent bytes and closes at once. m_headersSent is not consulted, so this can also
    // cut off a running stream.
    if (isOpen())
        m_socket->abort();
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    // Must happen while m_buffers still exists: abort raises disconnected, whose handler removes
    // the socket from it.
    closeAll();
}

bool HttpServer::listen(quint16 port)
{
    // Port 0 lets the system pick a free port, which port() and origin() then report.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

int HttpServer::requestCount(const QString &pathPrefix) const
{
    // Sees only requests that arrived while m_keepRequests was on.
    int count = 0;
    for (const auto &request : m_requests) {
        if (request.path().startsWith(pathPrefix))
            ++count;
    }
    return count;
}

void HttpServer::closeAll()
{
    // Works on a copy of the keys, because each abort changes m_buffers through the disconnected
    // handler.
    const auto sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets)
        socket->abort();
    // Sockets whose request was handed over have left m_buffers but are still children of this
    // object, thanks to setParent in onNewConnection.
    const auto children = findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : children)
        socket->abort();
}

void HttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Runs for each batch of bytes and parses from the start of the buffer every time, so a request
// split over many packets needs no state besides its buffer.
void HttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) {
        // The request has been handed over already; later bytes are ignored.
        socket->readAll();
        return;
    }
    QByteArray &buffer = it.value();
    buffer += socket->readAll();

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > MaxHeaderBytes)
            socket->abort();
        return;
    }

    HttpRequest request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined as HTTP allows.
        if (request.headers.contains(name))
            request.headers[name] += ", " + value;
        else
            request.headers.insert(name, value);
    }

    // A length that is not a number reads as 0, which makes the request complete at the blank
    // line.
    const qsizetype contentLength = request.header("content-length").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return; // wait for the rest of the body
    request.body = buffer.mid(bodyStart, contentLength);
    // The reference buffer ends here, so the body is copied out first. Erasing before the handler
    // runs makes later bytes on this socket take the discarding branch above.
    m_buffers.erase(it);

    if (m_keepRequests)
        m_requests.append(request);
    Q_EMIT requestReceived(request);

    // The socket is the parent, so the responder lives until the socket is deleted after its
    // disconnect.
    auto *responder = new HttpResponder(socket, socket);
    if (m_handler)
        m_handler(request, responder);
    else
        responder->send(404, "no handler");
}
