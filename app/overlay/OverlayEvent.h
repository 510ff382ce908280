#pragma once

#include "Superchat.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

// What the overlay pages are sent, built in one place: a paid message as the JSON object the page shows
// (texts as they came, the card's colours worked out here so that no viewer text ever reaches a style),
// and the server-sent-events frames around it.
namespace OverlayEvent {

// {"id", "platform", "kind", "author", "amount", "message", "sticker", "color", "textColor"}: `message` is
// empty when there is none, `sticker` is given only for an https address, `color` is the message's tier
// colour as CSS (a neutral dark grey when the platform gave none or none that reads) and `textColor` the
// black or white that reads on it.
QJsonObject toJson(const Superchat &message);

// "event: paid" with the message as its data.
QByteArray paidFrame(const Superchat &message);
// The first frame of a connection: the reconnection delay, then "event: recent" with the last messages,
// oldest first.
QByteArray openingFrame(const QList<Superchat> &recent, int retryMs);

} // namespace OverlayEvent
