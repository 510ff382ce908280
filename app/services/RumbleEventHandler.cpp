#include "RumbleEventHandler.h"

#include "RumbleLogging.h"
#include "TypeError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace {

// A JSON value as text, the way the chat's ids may come as strings or numbers. Null and absent are empty.
QString asText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QString> optionalText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError("\"" + std::string(key.data(), key.size()) + "\" is not a text");
    return value.toString();
}

// A whole number of cents; a fraction is dropped. Absent and null are 0.
qint64 wholeNumber(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        throw TypeError("\"" + std::string(key.data(), key.size()) + "\" is not a number");
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double real = std::trunc(value.toDouble());
    if (!std::isfinite(real) || std::abs(real) > 9.0e15)
        throw TypeError("\"" + std::string(key.data(), key.size()) + "\" is out of range");
    return static_cast<qint64>(real);
}

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

RumbleEventHandler::RantLevel RumbleEventHandler::RantLevel::fromJson(const QJsonObject &json)
{
    RantLevel level;
    const QJsonValue price = json.value(QLatin1String("price_dollars"));
    if (price.isDouble())
        level.priceDollars = price.toDouble();
    else if (!price.isUndefined() && !price.isNull())
        throw TypeError("\"price_dollars\" is not a number");
    const QJsonValue colors = json.value(QLatin1String("colors"));
    if (colors.isObject())
        level.mainColor = optionalText(colors.toObject(), QLatin1String("main"));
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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject event = document.object();
    const QJsonValue data = event.value(QLatin1String("data"));
    if (!data.isObject())
        return;
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type == QLatin1String("init"))
        handleInit(data.toObject());
    else if (type == QLatin1String("messages"))
        handleMessages(data.toObject());
}

void RumbleEventHandler::handleInit(const QJsonObject &data)
{
    indexUsers(data.value(QLatin1String("users")));

    const QJsonValue config = data.value(QLatin1String("config"));
    const QJsonValue rants
        = config.isObject() ? config.toObject().value(QLatin1String("rants")) : QJsonValue();
    const QJsonValue levels
        = rants.isObject() ? rants.toObject().value(QLatin1String("levels")) : QJsonValue();
    if (levels.isArray()) {
        QList<RantLevel> received;
        for (const QJsonValue &level : levels.toArray()) {
            if (!level.isObject())
                continue;
            // One malformed tier must not take the others (or the recent rants below) with it.
            try {
                received.append(RantLevel::fromJson(level.toObject()));
            } catch (const std::exception &e) {
                qCDebug(lcRumble).noquote()
                    << QStringLiteral("[RB-API] skipped rant level: ") + QString::fromUtf8(e.what());
            }
        }
        _rantLevels = std::move(received);
    }

    // The init event carries the recent chat, so rants sent shortly before the connection are caught too.
    processMessages(data.value(QLatin1String("messages")));
}

void RumbleEventHandler::handleMessages(const QJsonObject &data)
{
    indexUsers(data.value(QLatin1String("users")));
    processMessages(data.value(QLatin1String("messages")));
    if (m_onMessagesEvent)
        m_onMessagesEvent();
}

void RumbleEventHandler::indexUsers(const QJsonValue &users)
{
    if (!users.isArray())
        return;
    for (const QJsonValue &entry : users.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject user = entry.toObject();
        const QJsonValue id = user.value(QLatin1String("id"));
        if (id.isUndefined() || id.isNull())
            continue;
        try {
            const std::optional<QString> username = optionalText(user, QLatin1String("username"));
            optionalText(user, QLatin1String("link")); // not kept, but a user of the wrong shape is skipped
            _users.insert(asText(id), RumbleUser { username.value_or(QString()) });
        } catch (const std::exception &e) {
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped user: ") + QString::fromUtf8(e.what());
        }
    }
}

void RumbleEventHandler::processMessages(const QJsonValue &messages)
{
    if (!messages.isArray())
        return;
    for (const QJsonValue &entry : messages.toArray()) {
        if (!entry.isObject())
            continue;
        // A message of the wrong shape is skipped alone: the rants after it in the same event still count.
        try {
            processMessage(entry.toObject());
        } catch (const std::exception &e) {
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped message: ") + QString::fromUtf8(e.what());
        }
    }
}

void RumbleEventHandler::processMessage(const QJsonObject &message)
{
    // Rumble's chat marks a rant by its "rant" object; real rants often carry no "type" member at all.
    const QJsonValue rantValue = message.value(QLatin1String("rant"));
    if (!rantValue.isObject())
        return;
    const QJsonObject rant = rantValue.toObject();

    const QString id = asText(message.value(QLatin1String("id")));
    if (id.isEmpty() || _seenIds.contains(id))
        return;
    _seenIds.insert(id);

    const QJsonValue userId = message.value(QLatin1String("user_id"));
    QString author;
    if (!userId.isUndefined() && !userId.isNull())
        author = _users.value(asText(userId)).username;

    const qint64 cents = wholeNumber(rant, QLatin1String("price_cents"));
    const QString amount = QLatin1Char('$') + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
    const std::optional<QString> color = tierColorForCents(cents);
    std::optional<QString> text = optionalText(message, QLatin1String("text"));
    if (text) {
        *text = text->trimmed();
        if (text->isEmpty())
            text.reset();
    }
    const QString time = optionalText(message, QLatin1String("time")).value_or(QString()).trimmed();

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
    const Superchat superchat = Superchat::fromScrapedJson(scraped, Platform::rumble, m_streamId);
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
