#pragma once

#include "LocalClock.h"
#include "RecentIds.h"
#include "RumbleEventContent.h"
#include "Superchat.h"

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Turns the events of one Rumble chat stream into rants. It remembers the chat's users, the rant tiers and
// the rants already reported across reconnections: a new connection's init event repeats the recent chat,
// and a rant must be reported once only.
class RumbleEventHandler
{
public:
    struct RumbleUser
    {
        QString username; // empty when the event gives none
    };

    struct RantLevel
    {
        double priceDollars = 0.0; // the tier's lowest price
        std::optional<QString> mainColor;

        // Throws TypeError when "colors" → "main" is neither text nor null, or the price is not a number.
        static RantLevel fromJson(const QJsonObject &json);
        static RantLevel fromContent(const RumbleEventContent::Level &level);
    };

    using RantCallback = std::function<void(const Superchat &)>;
    using MessagesCallback = std::function<void()>;

    // `onMessagesEvent` runs after each messages event, rants or not: the stream is alive.
    RumbleEventHandler(QString streamId, RantCallback onRant, MessagesCallback onMessagesEvent = {});

    // The data of one server-sent event. Anything that is not a JSON object with a "data" object, or of
    // another type than "init" or "messages", is ignored.
    void handleSseData(const QString &text);
    // The same from the event's UTF-8.
    void handleSseUtf8(QByteArrayView utf8);

    // The colour of the last tier, in the order the chat configuration lists them, whose price the amount
    // reaches; none without tiers or when none is reached.
    std::optional<QString> tierColorForCents(qint64 cents) const;

    const QList<RantLevel> &rantLevels() const { return _rantLevels; }

private:
    void handle(const RumbleEventContent::Event &event);
    void indexUsers(const QList<RumbleEventContent::User> &users);
    void processMessages(const QList<RumbleEventContent::Message> &messages, LazyClock &clock);
    void processMessage(const RumbleEventContent::Message &message, LazyClock &clock);

    QString m_streamId;
    RantCallback m_onRant;
    MessagesCallback m_onMessagesEvent;
    QHash<QString, RumbleUser> _users;
    QList<RantLevel> _rantLevels;
    RecentIds _seenIds;
};
