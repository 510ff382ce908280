#include "ChatStatus.h"

QString toName(ChatConnection connection)
{
    switch (connection) {
    case ChatConnection::connecting:
        return QStringLiteral("connecting");
    case ChatConnection::connected:
        return QStringLiteral("connected");
    case ChatConnection::stale:
        return QStringLiteral("stale");
    case ChatConnection::reconnecting:
        return QStringLiteral("reconnecting");
    case ChatConnection::ended:
        return QStringLiteral("ended");
    case ChatConnection::failed:
        return QStringLiteral("failed");
    }
    Q_UNREACHABLE();
}

ChatStatus ChatStatus::copyWith(const Changes &changes) const
{
    ChatStatus next = *this;
    if (changes.connection)
        next.connection = *changes.connection;
    if (changes.lastHeartbeat)
        next.lastHeartbeat = changes.lastHeartbeat;
    if (changes.clearNote)
        next.note.reset();
    else if (changes.note)
        next.note = changes.note;
    return next;
}
