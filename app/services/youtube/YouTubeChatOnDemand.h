#pragma once

#include "YouTubeChatParser.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace YouTubeChatParser::detail {

// Reads an answer of the live-chat endpoint in one pass with simdjson, straight into the paid items, with the
// same results as Qt's JSON and the walk over it. None when it leaves the answer to that reader: JSON that
// simdjson rejects (whether Qt accepts it or not), or a key of interest given twice.
std::optional<ChatResponse> readOnDemand(QByteArrayView body, const QString &videoId);

} // namespace YouTubeChatParser::detail
