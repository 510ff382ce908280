#include "SidebarText.h"

#include "NumberText.h"

namespace Format {

namespace {

constexpr qint64 HeartbeatAgeShownFromSeconds = 5;

} // namespace

QString streamTitle(const StreamRef &ref, const std::optional<StreamMeta> &meta)
{
    if (meta && meta->title)
        return *meta->title;
    return displayName(ref.platform) + QStringLiteral(" \u00B7 ") + ref.id;
}

QString statusLabel(const ChatStatus &status, const QDateTime &now)
{
    switch (status.connection) {
    case ChatConnection::connecting:
        return QStringLiteral("Connecting\u2026");
    case ChatConnection::connected: {
        if (!status.lastHeartbeat)
            return QStringLiteral("Connected");
        const qint64 seconds = status.lastHeartbeat->msecsTo(now) / 1000;
        if (seconds < HeartbeatAgeShownFromSeconds)
            return QStringLiteral("Connected");
        return QStringLiteral("Connected \u00B7 ") + QString::number(seconds) + QStringLiteral("s ago");
    }
    case ChatConnection::stale:
        return QStringLiteral("Stale");
    case ChatConnection::reconnecting:
        return QStringLiteral("Reconnecting\u2026");
    case ChatConnection::ended:
        return QStringLiteral("Stream ended");
    case ChatConnection::failed:
        return QStringLiteral("Reconnect failed");
    }
    Q_UNREACHABLE();
}

QColor statusColor(ChatConnection connection)
{
    switch (connection) {
    case ChatConnection::connecting:
    case ChatConnection::reconnecting:
        return QColor(0xFF, 0x98, 0x00);
    case ChatConnection::connected:
        return QColor(0x4C, 0xAF, 0x50);
    case ChatConnection::stale:
    case ChatConnection::failed:
        return QColor(0xF4, 0x43, 0x36);
    case ChatConnection::ended:
        return QColor(0x9E, 0x9E, 0x9E);
    }
    Q_UNREACHABLE();
}

QString statusLine(const ChatStatus &status, std::optional<qint64> viewers, const QDateTime &now)
{
    QString line = statusLabel(status, now);
    // While a client waits to try its start again, its note says why and when.
    if (status.connection == ChatConnection::connecting && status.note && !status.note->isEmpty())
        line += QStringLiteral(" \u00B7 ") + *status.note;
    if (viewers)
        line += QStringLiteral("  \u00B7  ") + formatViewers(*viewers) + QStringLiteral(" watching");
    return line;
}

} // namespace Format
