#pragma once

#include "ChatStatus.h"
#include "Enums.h"
#include "StreamMeta.h"
#include "StreamRef.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace Format {

// The stream's title when its metadata has one (an empty title stays empty), else "YouTube · <id>".
QString streamTitle(const StreamRef &ref, const std::optional<StreamMeta> &meta);

// One-line label of a connection state. A connected stream whose last heartbeat is 5 seconds or more
// before `now` reads "Connected · 12s ago" (whole seconds, truncated).
QString statusLabel(const ChatStatus &status, const QDateTime &now);

// The colour of the state's dot in the sidebar.
QColor statusColor(ChatConnection connection);

// The sidebar entry's second line: the label, then the note of a connecting stream (why its start is tried
// again, and when: "Connecting… · HTTP 503 loading popout · retrying in 4s"), then "  ·  1.2K watching" once
// a count is known.
QString statusLine(const ChatStatus &status, std::optional<qint64> viewers, const QDateTime &now);

} // namespace Format
