#include "DesktopNotifier.h"

#include "AlertLogging.h"

#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#ifdef ZELLMARK_FREEDESKTOP_NOTIFICATIONS
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#else
#include <QSystemTrayIcon>
#endif

namespace {

#ifdef ZELLMARK_FREEDESKTOP_NOTIFICATIONS
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer within this is taken as unreachable for this notification.
constexpr int callTimeoutMs = 5000;
#endif

} // namespace

#ifdef ZELLMARK_FREEDESKTOP_NOTIFICATIONS

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{ }

DesktopNotifier::DesktopNotifier(const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("zellmark-notifications-%1").arg(quintptr(this)))
{
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

DesktopNotifier::~DesktopNotifier()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void DesktopNotifier::notify(const PaidAlert &alert)
{
    // The session bus is connected on first use (and Qt keeps trying to reach it while it is not).
    QDBusConnection bus
        = m_connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        reportFailure(
            bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QString appId = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!appId.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), appId);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    call << QStringLiteral("Zellmark") << uint(0) << appId << alert.summary << escapedBody(alert.body)
         << QStringList {} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        finished->deleteLater();
        if (reply.isError())
            reportFailure(reply.error().message());
        else
            reportDelivery();
    });
}

#else

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{ }

DesktopNotifier::DesktopNotifier(const QString &, QObject *parent)
    : QObject(parent)
{ }

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const PaidAlert &alert)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        reportFailure(QStringLiteral("no system tray"));
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        m_tray->show();
    }
    // The tray shows plain text.
    m_tray->showMessage(alert.summary, alert.body);
    reportDelivery();
}

#endif

QString DesktopNotifier::escapedBody(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void DesktopNotifier::reportFailure(const QString &reason)
{
    if (!m_failureLogged) {
        m_failureLogged = true;
        qCWarning(lcAlerts).noquote()
            << QStringLiteral("[alerts] desktop notifications unavailable: ") + reason;
    }
    Q_EMIT failed(reason);
}

void DesktopNotifier::reportDelivery()
{
    m_failureLogged = false;
    Q_EMIT delivered();
}
