#pragma once

#include "HttpServer.h"

#include <QObject>

#include <functional>

// The simulator's server: an HttpServer whose requests go to the platform modules in the order they were
// added; the first module that claims a request answers it. Unclaimed requests get 404.
class PlatformSimulator : public QObject
{
    Q_OBJECT
public:
    // Returns true when the module has answered (or will answer) the request.
    using Route = std::function<bool(const HttpRequest &request, HttpResponder *responder)>;

    explicit PlatformSimulator(QObject *parent = nullptr);

    bool listen(quint16 port = 0) { return m_server.listen(port); }
    quint16 port() const { return m_server.port(); }
    QString origin() const { return m_server.origin(); }
    HttpServer &server() { return m_server; }

    void addRoute(Route route) { m_routes.append(std::move(route)); }

private:
    HttpServer m_server;
    QList<Route> m_routes;
};
