#pragma once

#include "JsonMembers.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

// What one event of a Rumble chat stream holds, as far as the chat client uses it, taken out before anything
// is decided. Two readers fill it: Qt's JSON, and the one-pass reader over the event's UTF-8 that the client
// uses; RumbleEventHandler decides on it, so both give the same.
namespace RumbleEventContent {

enum class Type { other, init, messages };

struct User
{
    QString id; // as text; users without an id are not listed
    TextMember username;
    TextMember link;
};

struct Level
{
    NumberMember price;     // "price_dollars"
    bool hasColors = false; // "colors" is an object
    TextMember main;
};

struct Message
{
    bool rant = false;             // "rant" is an object
    QString id;                    // as text, empty when absent or null
    std::optional<QString> userId; // as text, none when absent or null
    NumberMember priceCents;       // "rant" → "price_cents"
    TextMember text;
    TextMember time;
};

struct Event
{
    Type type = Type::other;
    QList<User> users;                  // when "users" is a list
    std::optional<QList<Level>> levels; // when "config" → "rants" → "levels" is a list
    QList<Message> messages;            // when "messages" is a list
};

// A JSON value as text, the way the chat's ids may come as strings or numbers. Null and absent are empty.
QString idText(const QJsonValue &value);
QString idText(const JsonNumber &number);

// Qt's reading of an event: none when it is not a JSON object with a "data" object.
std::optional<Event> fromJson(const QByteArray &utf8);

// The one-pass reading of the same. False when it leaves the event to Qt's reading (see OnDemandJson).
bool readOnDemand(QByteArrayView utf8, std::optional<Event> &event);

} // namespace RumbleEventContent
