#include "PlatformSimulator.h"

PlatformSimulator::PlatformSimulator(QObject *parent)
    : QObject(parent)
{
    m_server.setHandler([this](const HttpRequest &request, HttpResponder *responder) {
        for (const Route &route : std::as_const(m_routes)) {
            if (route(request, responder))
                return;
        }
        responder->send(404, "not found");
    });
}
