#pragma once

#include "Superchat.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// What the chat client reads from YouTube: the pop-out page's initial data and first token, and the answers
// of the live-chat endpoint. The shapes of YouTube's JSON and its text rules (runs, time labels, colours)
// live here and nowhere else; the client keeps the network work and the id set.
namespace YouTubeChatParser {

// One paid renderer of a response (a Super Chat or a Super Sticker), in the order the response lists it.
// The ticker strip repeats a chat item's renderer with the same id, so an id may come more than once.
struct PaidItem
{
    // The renderer's id; empty when it is not a text. A renderer without an id is not listed at all.
    QString id;
    // The scraped-message map read from the renderer, and the record made from it as it is received; both
    // empty when the renderer is malformed, and then `problem` says why.
    QJsonObject scraped;
    std::optional<Superchat> message;
    QString problem;
};

// What one answer of the live-chat endpoint holds.
struct ChatResponse
{
    // The token for the next poll; none when the answer names none (the current token stays).
    std::optional<QString> continuation;
    QList<PaidItem> paid;
};

// Reads one answer of the live-chat endpoint: its body in, the next token and the paid messages out, with
// `videoId` as their stream id. Throws std::runtime_error when the body is not a JSON object. The one way in
// for a poll.
ChatResponse readChatResponse(const QByteArray &body, const QString &videoId);
// The walk over an answer already decoded.
ChatResponse chatResponseFromJson(const QJsonObject &payload, const QString &videoId);

// The object assigned to window["ytInitialData"] in a page, or nothing.
std::optional<QJsonObject> extractInitialData(const QString &html);
// The pop-out page's first usable token: invalidation, then timed, then reload data.
std::optional<QString> extractContinuation(const QJsonObject &initialData);

// Text of a runs/simpleText value; emoji runs give their first shortcut.
QString flattenText(const QJsonValue &value);
// "1:07 PM" in local time from a microsecond text, unless timestampText is not empty.
QString formatTime(const std::optional<QString> &timestampUsec, const QString &timestampText);
// "rgba(R,G,B,A)" from an ARGB integer.
QString rgbaFromInt(qint64 argb);

} // namespace YouTubeChatParser
