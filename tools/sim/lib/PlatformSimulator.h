#pragma once

#include "FaultPlan.h"
#include "HttpServer.h"
#include "ServedLog.h"

#include <QObject>

#include <functional>

// The simulator's server: an HttpServer whose requests go to the platform modules in the order they were
// added; the first module that claims a request answers it. Unclaimed requests get 404.
//
// It also holds what the modules share: the faults in force (faults()), the log of paid messages served
// (servedLog()) and the switch that holds back new paid messages. All three can be driven from outside
// through the control endpoint under /_sim/ on the same port (see docs/simulator.md).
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

    FaultPlan &faults() { return m_faults; }
    ServedLog &servedLog() { return m_served; }

    // While paused, the modules send no new paid messages (chat goes on); what a test uses to let the
    // application catch up before it compares counts.
    void setPaidPaused(bool paused) { m_paidPaused = paused; }
    bool paidPaused() const { return m_paidPaused; }

    // The control endpoint's path prefix.
    static constexpr char ControlPrefix[] = "/_sim/";

private:
    // Answers a request under /_sim/; see docs/simulator.md for the API.
    void handleControl(const HttpRequest &request, HttpResponder *responder);

    // Declared before the server: closing its connections must not find them gone.
    FaultPlan m_faults;
    ServedLog m_served;
    bool m_paidPaused = false;
    HttpServer m_server;
    QList<Route> m_routes;
};
