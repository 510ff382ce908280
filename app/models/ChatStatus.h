#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Connection state of a chat client. reconnecting and ended are labelled by the views but no client
// enters them.
enum class ChatConnection { connecting, connected, stale, reconnecting, ended, failed };

QString toName(ChatConnection connection);

struct ChatStatus
{
    ChatConnection connection = ChatConnection::connecting;
    std::optional<QDateTime> lastHeartbeat;
    // Carried from status to status; shown only while connecting (why and when a start is tried again).
    std::optional<QString> note;

    struct Changes
    {
        std::optional<ChatConnection> connection;
        std::optional<QDateTime> lastHeartbeat;
        std::optional<QString> note;
        bool clearNote = false;
    };

    // Each given value replaces the current one; clearNote drops the note whatever `note` says. A
    // heartbeat, once set, cannot be set back to none.
    ChatStatus copyWith(const Changes &changes) const;

    friend bool operator==(const ChatStatus &, const ChatStatus &) = default;
};
