#pragma once

#include "OverlayServer.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TrackingCore;

// Runs the overlay as the preferences say and feeds it the new paid messages. `apply` takes the three
// overlay preferences (on or off, port, token) whenever one of them changes: the server starts when the
// overlay is on, starts again on another port or token, and stops when it is off. A start that fails
// leaves the overlay off, says why in `status` and asks for a notice. The messages come from the tracking
// core once each is stored (`superchatStored`): only paid messages that arrived while
// tracking, each once; messages loaded from the database never come that way.
class OverlayController : public QObject
{
    Q_OBJECT

public:
    explicit OverlayController(OverlayServerOptions options = {}, QObject *parent = nullptr);

    void apply(bool enabled, int port, const QString &token);
    // Follows this core's new messages (and no other's); null follows none.
    void watch(TrackingCore *core);

    OverlayServer &server() { return m_server; }
    bool running() const { return m_server.isRunning(); }
    // "Serving on port 8787.", or why the overlay is off when it should be on; empty when it is off.
    QString status() const { return m_status; }

    static QString servingStatus(quint16 port) { return QStringLiteral("Serving on port %1.").arg(port); }
    // The notice for a start that failed: "Overlay off: Port 8787 is already in use."
    static QString failureNotice(const QString &reason) { return QStringLiteral("Overlay off: ") + reason; }

Q_SIGNALS:
    void runningChanged();
    void statusChanged();
    // Intent: show this notice in the window.
    void noticeRequested(const QString &text);

private:
    void setStatus(const QString &status);

    OverlayServer m_server;
    QPointer<TrackingCore> m_core;
    QMetaObject::Connection m_feed;
    bool m_enabled = false;
    int m_port = 0;
    bool m_failed = false;
    QString m_token;
    QString m_status;
};
