#pragma once

#include "PaidAlert.h"

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// Shows an alert as a desktop notification: through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus) on Linux and the other freedesktop systems, as the
// system tray's message elsewhere. The summary goes as it is; the body is escaped, since notification
// servers may read it as markup and a paid message's text comes from the network.
//
// Fire and forget: nothing waits for the service. When it cannot be reached (no session bus, no service,
// an error answer), that is logged once, "[alerts] desktop notifications unavailable: <reason>", and the
// next alerts are still tried; once one gets through, a later failure is logged again.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // The product's: the desktop's session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    // The bus at this D-Bus address instead (tests start their own); freedesktop systems only.
    explicit DesktopNotifier(const QString &busAddress, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const PaidAlert &alert);

    // The body as the notification service is handed it: &, < and > as entities.
    static QString escapedBody(const QString &text);

Q_SIGNALS:
    // The service took the notification, or it refused it or could not be reached.
    void delivered();
    void failed(const QString &reason);

private:
    void reportFailure(const QString &reason);
    void reportDelivery();

    bool m_failureLogged = false;
    // The bus connection's name in QDBusConnection's registry; empty for the session bus.
    QString m_connectionName;
    QSystemTrayIcon *m_tray = nullptr;
};
