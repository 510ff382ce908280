#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// One request as it arrived. Header names are kept in lower case.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // the request target exactly as sent, e.g. "/live_chat?is_popout=1&v=abc"
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;

    QUrl url() const { return QUrl::fromEncoded(target); }
    QString path() const { return url().path(); }
    QUrlQuery query() const { return QUrlQuery(url()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The answer side of one connection. A handler either answers at once with send(), streams with
// beginStream()/write()/end(), or keeps the object and answers later; hang() and drop() script faults.
class HttpResponder : public QObject
{
    Q_OBJECT
public:
    explicit HttpResponder(QTcpSocket *socket, QObject *parent = nullptr);

    // A complete response with Content-Length; the connection closes once it is written.
    void send(int status, const QByteArray &body, const HttpHeaders &headers = {});
    // A response whose Content-Length announces the whole body but which closes after its first `bytes`.
    void sendTruncated(int status, const QByteArray &body, qsizetype bytes, const HttpHeaders &headers = {});
    // A response whose body follows with write() and ends when end() closes the connection.
    void beginStream(int status, const HttpHeaders &headers = {});
    void write(const QByteArray &chunk);
    void end();
    // Never answers; the connection stays open until the client gives up or the server stops.
    void hang() { }
    // Closes the connection at once, without a response (or in the middle of a stream).
    void drop();

    bool isOpen() const;

Q_SIGNALS:
    // The client went away (aborted, timed out, or the response ended).
    void closed();

private:
    QPointer<QTcpSocket> m_socket;
    bool m_headersSent = false;
};

// A small HTTP/1.1 server on 127.0.0.1 for the simulator and the tests. One request per connection.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    // The handler owns nothing: the responder lives as long as its connection and may be kept to answer
    // later.
    using Handler = std::function<void(const HttpRequest &request, HttpResponder *responder)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString origin() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Every request received so far, in order of arrival (unless switched off for a long-running server).
    const QList<HttpRequest> &requests() const { return m_requests; }
    void setKeepRequests(bool keep) { m_keepRequests = keep; }
    void clearRequests() { m_requests.clear(); }
    int requestCount(const QString &pathPrefix) const;

    // Closes every open connection (streams and hanging requests included).
    void closeAll();

Q_SIGNALS:
    void requestReceived(const HttpRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    bool m_keepRequests = true;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Reason phrase for a status code ("OK", "Not Found", ...).
QByteArray httpReasonPhrase(int status);
