#pragma once

#include "ChatStatus.h"
#include "StreamMeta.h"
#include "StreamRef.h"

#include <optional>

class RumbleChatService;
class YouTubeChatService;

// One tracked stream as the controller keeps it. The chat client belongs to the controller (it is the
// client's QObject parent); at most one of the two client pointers is set, by the stream's platform.
struct ActiveStream
{
    StreamRef ref;
    ChatStatus status;
    std::optional<StreamMeta> meta;
    std::optional<int> viewers;
    YouTubeChatService *youtubeService = nullptr;
    RumbleChatService *rumbleService = nullptr;
    // Messages of this stream in the controller's list, read and unread; kept as messages come and go so
    // the sidebar never counts the list.
    qsizetype messageCount = 0;
};
