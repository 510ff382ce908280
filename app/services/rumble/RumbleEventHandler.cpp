#include "RumbleEventHandler.h"

#include "RumbleLogging.h"
#include "TypeError.h"

#include <cmath>
#include <string>

namespace {

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Text or none; a member of another kind is an error of the whole message (or user, or tier).
std::optional<QString> optionalText(const TextMember &member, const char *name)
{
    if (member.kind == TextMember::Kind::other)
        throw TypeError("\"" + std::string(name) + "\" is not a text");
    if (member.kind == TextMember::Kind::absent)
        return std::nullopt;
    return member.text;
}

// A whole number of cents; a fraction is dropped. Absent and null are 0.
qint64 wholeCents(const NumberMember &member)
{
    if (member.kind == NumberMember::Kind::absent)
        return 0;
    if (member.kind == NumberMember::Kind::other)
        throw TypeError("\"price_cents\" is not a number");
    if (member.number.integral)
        return member.number.integer;
    const double real = std::trunc(member.number.real);
    if (!std::isfinite(real) || std::abs(real) > 9.0e15)
        throw TypeError("\"price_cents\" is out of range");
    return static_cast<qint64>(real);
}

} // namespace

RumbleEventHandler::RantLevel RumbleEventHandler::RantLevel::fromJson(const QJsonObject &json)
{
    const QJsonValue colors = json.value(QLatin1String("colors"));
    return fromContent(
        { NumberMember::fromJson(json.value(QLatin1String("price_dollars"))), colors.isObject(),
            colors.isObject() ? TextMember::fromJson(colors.toObject().value(QLatin1String("main")))
                              : TextMember() });
}

RumbleEventHandler::RantLevel RumbleEventHandler::RantLevel::fromContent(
    const RumbleEventContent::Level &content)
{
    RantLevel level;
    if (content.price.kind == NumberMember::Kind::number)
        level.priceDollars = content.price.number.integral ? double(content.price.number.integer)
                                                           : content.price.number.real;
    else if (content.price.kind == NumberMember::Kind::other)
        throw TypeError("\"price_dollars\" is not a number");
    if (content.hasColors)
        level.mainColor = optionalText(content.main, "main");
    return level;
}

RumbleEventHandler::RumbleEventHandler(
    QString streamId, RantCallback onRant, MessagesCallback onMessagesEvent)
    : m_streamId(std::move(streamId))
    , m_onRant(std::move(onRant))
    , m_onMessagesEvent(std::move(onMessagesEvent))
{ }

void RumbleEventHandler::handleSseData(const QString &text)
{
    handleSseUtf8(text.toUtf8());
}

void RumbleEventHandler::handleSseUtf8(QByteArrayView utf8)
{
    // The one-pass reader reads every well-formed event of the usual shape; what it leaves is read by Qt's
    // JSON, and both ways give the same.
    std::optional<RumbleEventContent::Event> event;
    if (!RumbleEventContent::readOnDemand(utf8, event))
        event = RumbleEventContent::fromJson(utf8.toByteArray());
    if (event)
        handle(*event);
}

void RumbleEventHandler::handle(const RumbleEventContent::Event &event)
{
    using RumbleEventContent::Type;
    if (event.type == Type::other)
        return;
    indexUsers(event.users);

    if (event.type == Type::init && event.levels) {
        QList<RantLevel> received;
        for (const RumbleEventContent::Level &level : *event.levels) {
            // One malformed tier must not take the others (or the recent rants below) with it.
            try {
                received.append(RantLevel::fromContent(level));
            } catch (const std::exception &e) {
                qCDebug(lcRumble).noquote()
                    << QStringLiteral("[RB-API] skipped rant level: ") + QString::fromUtf8(e.what());
            }
        }
        _rantLevels = std::move(received);
    }

    // The init event carries the recent chat, so rants sent shortly before the connection are caught too.
    LazyClock clock;
    processMessages(event.messages, clock);
    if (event.type == Type::messages && m_onMessagesEvent)
        m_onMessagesEvent();
}

void RumbleEventHandler::indexUsers(const QList<RumbleEventContent::User> &users)
{
    for (const RumbleEventContent::User &user : users) {
        try {
            const std::optional<QString> username = optionalText(user.username, "username");
            optionalText(user.link, "link"); // not kept, but a user of the wrong shape is skipped
            _users.insert(user.id, RumbleUser { username.value_or(QString()) });
        } catch (const std::exception &e) {
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped user: ") + QString::fromUtf8(e.what());
        }
    }
}

void RumbleEventHandler::processMessages(const QList<RumbleEventContent::Message> &messages, LazyClock &clock)
{
    for (const RumbleEventContent::Message &message : messages) {
        // A message of the wrong shape is skipped alone: the rants after it in the same event still count.
        try {
            processMessage(message, clock);
        } catch (const std::exception &e) {
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped message: ") + QString::fromUtf8(e.what());
        }
    }
}

void RumbleEventHandler::processMessage(const RumbleEventContent::Message &message, LazyClock &clock)
{
    // Rumble's chat marks a rant by its "rant" object; real rants often carry no "type" member at all.
    if (!message.rant)
        return;

    const QString &id = message.id;
    if (id.isEmpty() || !_seenIds.insert(id))
        return;

    QString author;
    if (message.userId)
        author = _users.value(*message.userId).username;

    const qint64 cents = wholeCents(message.priceCents);
    const QString amount = QLatin1Char('$') + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
    const std::optional<QString> color = tierColorForCents(cents);
    std::optional<QString> text = optionalText(message.text, "text");
    if (text) {
        *text = text->trimmed();
        if (text->isEmpty())
            text.reset();
    }
    const QString time = optionalText(message.time, "time").value_or(QString()).trimmed();

    const QJsonObject scraped {
        { QLatin1String("id"), id },
        { QLatin1String("type"), QLatin1String("superchat") },
        { QLatin1String("author"), author },
        { QLatin1String("amountRaw"), amount },
        { QLatin1String("amountCents"), cents },
        { QLatin1String("currency"), QLatin1String("USD") },
        { QLatin1String("timestamp"), QString() },
        { QLatin1String("message"), orNull(text) },
        { QLatin1String("stickerUrl"), QJsonValue(QJsonValue::Null) },
        { QLatin1String("primaryColor"), orNull(color) },
    };
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] emit ") + id + QLatin1Char(' ') + amount
            + QLatin1Char(' ') + author + QLatin1String(" at ") + time;
    const Superchat superchat
        = Superchat::fromScrapedJson(scraped, Platform::rumble, m_streamId, clock.get().now());
    if (m_onRant)
        m_onRant(superchat);
}

std::optional<QString> RumbleEventHandler::tierColorForCents(qint64 cents) const
{
    const double dollars = static_cast<double>(cents) / 100.0;
    const RantLevel *reached = nullptr;
    for (const RantLevel &level : _rantLevels) {
        if (level.priceDollars <= dollars)
            reached = &level;
    }
    return reached ? reached->mainColor : std::nullopt;
}
