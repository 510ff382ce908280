#include "OverlayController.h"

#include "TrackingCore.h"

OverlayController::OverlayController(OverlayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_server(options)
{
    connect(&m_server, &OverlayServer::runningChanged, this, &OverlayController::runningChanged);
}

void OverlayController::apply(bool enabled, int port, const QString &token)
{
    // Only what changed: a new port or token means a new start; the same ones leave a running server be.
    const bool same = enabled == m_enabled && port == m_port && token == m_token;
    m_enabled = enabled;
    m_port = port;
    m_token = token;
    if (!enabled) {
        m_failed = false;
        m_server.stop();
        setStatus(QString());
        return;
    }
    // A start that failed is not tried again for the same preferences (one notice, one log line); turning
    // the overlay off and on, or another port, tries again.
    if (same && (m_server.isRunning() || m_failed))
        return;
    m_failed = false;
    if (port < 1 || port > 65535) {
        m_server.stop();
        m_failed = true;
        setStatus(QStringLiteral("Port %1 cannot be used.").arg(port));
        Q_EMIT noticeRequested(failureNotice(m_status));
        return;
    }
    // The token comes with the preferences a moment later; until then there is nothing to serve.
    if (token.isEmpty()) {
        m_server.stop();
        setStatus(QString());
        return;
    }
    const std::optional<QString> failure = m_server.start(quint16(port), token);
    if (failure) {
        m_failed = true;
        setStatus(*failure);
        Q_EMIT noticeRequested(failureNotice(*failure));
        return;
    }
    setStatus(servingStatus(m_server.port()));
}

void OverlayController::watch(TrackingCore *core)
{
    if (core == m_core)
        return;
    disconnect(m_feed);
    m_core = core;
    if (core)
        m_feed = connect(core, &TrackingCore::superchatStored, &m_server, &OverlayServer::publish);
}

void OverlayController::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}
