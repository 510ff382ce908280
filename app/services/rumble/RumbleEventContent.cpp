#include "RumbleEventContent.h"

#include "OnDemandJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <string_view>

using namespace std::string_view_literals;
namespace ondemand = simdjson::ondemand;

namespace RumbleEventContent {

QString idText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return idText(JsonNumber::fromJson(value));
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

QString idText(const JsonNumber &number)
{
    if (number.integral)
        return QString::number(number.integer);
    return QString::number(number.real, 'g', QLocale::FloatingPointShortest);
}

std::optional<Event> fromJson(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject event = document.object();
    const QJsonValue dataValue = event.value(QLatin1String("data"));
    if (!dataValue.isObject())
        return std::nullopt;
    const QJsonObject data = dataValue.toObject();

    Event content;
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type == QLatin1String("init"))
        content.type = Type::init;
    else if (type == QLatin1String("messages"))
        content.type = Type::messages;

    const QJsonValue users = data.value(QLatin1String("users"));
    if (users.isArray()) {
        for (const QJsonValue &entry : users.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject user = entry.toObject();
            const QJsonValue id = user.value(QLatin1String("id"));
            if (id.isUndefined() || id.isNull())
                continue;
            content.users.append({ idText(id), TextMember::fromJson(user.value(QLatin1String("username"))),
                TextMember::fromJson(user.value(QLatin1String("link"))) });
        }
    }

    const QJsonValue config = data.value(QLatin1String("config"));
    const QJsonValue rants
        = config.isObject() ? config.toObject().value(QLatin1String("rants")) : QJsonValue();
    const QJsonValue levels
        = rants.isObject() ? rants.toObject().value(QLatin1String("levels")) : QJsonValue();
    if (levels.isArray()) {
        QList<Level> list;
        for (const QJsonValue &entry : levels.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject level = entry.toObject();
            const QJsonValue colors = level.value(QLatin1String("colors"));
            list.append(
                { NumberMember::fromJson(level.value(QLatin1String("price_dollars"))), colors.isObject(),
                    colors.isObject() ? TextMember::fromJson(colors.toObject().value(QLatin1String("main")))
                                      : TextMember() });
        }
        content.levels = std::move(list);
    }

    const QJsonValue messages = data.value(QLatin1String("messages"));
    if (messages.isArray()) {
        for (const QJsonValue &entry : messages.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject object = entry.toObject();
            Message message;
            const QJsonValue rant = object.value(QLatin1String("rant"));
            message.rant = rant.isObject();
            message.id = idText(object.value(QLatin1String("id")));
            const QJsonValue userId = object.value(QLatin1String("user_id"));
            if (!userId.isUndefined() && !userId.isNull())
                message.userId = idText(userId);
            if (message.rant)
                message.priceCents
                    = NumberMember::fromJson(rant.toObject().value(QLatin1String("price_cents")));
            message.text = TextMember::fromJson(object.value(QLatin1String("text")));
            message.time = TextMember::fromJson(object.value(QLatin1String("time")));
            content.messages.append(std::move(message));
        }
    }
    return content;
}

namespace {

using OnDemandJson::SeenKeys;
using OnDemandJson::skip;
using OnDemandJson::typeOf;

// An id as text. An object or a list as an id would need Qt's own writing of it: such an input is left to
// Qt's reading.
struct IdValue
{
    bool present = false; // neither absent nor null
    bool structured = false;
    QString text;
};

IdValue idValue(ondemand::value value)
{
    switch (typeOf(value)) {
    case ondemand::json_type::string:
        return { true, false, OnDemandJson::text(value) };
    case ondemand::json_type::number:
        return { true, false, idText(OnDemandJson::number(value)) };
    case ondemand::json_type::boolean:
        return { true, false, bool(value.get_bool()) ? QStringLiteral("true") : QStringLiteral("false") };
    case ondemand::json_type::null:
        skip(value);
        return {};
    default:
        skip(value);
        return { true, true, {} };
    }
}

std::optional<User> user(ondemand::value value)
{
    IdValue id;
    User user;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(value.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        if (key == "id"sv) {
            seen.mark(0);
            id = idValue(field.value());
        } else if (key == "username"sv) {
            seen.mark(1);
            user.username = OnDemandJson::textMember(field.value());
        } else if (key == "link"sv) {
            seen.mark(2);
            user.link = OnDemandJson::textMember(field.value());
        } else {
            skip(field.value());
        }
    }
    if (!id.present)
        return std::nullopt;
    if (id.structured)
        throw OnDemandJson::Deferred();
    user.id = std::move(id.text);
    return user;
}

Level level(ondemand::value value)
{
    Level level;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(value.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        if (key == "price_dollars"sv) {
            seen.mark(0);
            level.price = OnDemandJson::numberMember(field.value());
        } else if (key == "colors"sv) {
            seen.mark(1);
            ondemand::value colors = field.value();
            level.hasColors = typeOf(colors) == ondemand::json_type::object;
            if (!level.hasColors) {
                skip(colors);
                continue;
            }
            SeenKeys seenColors;
            for (ondemand::field color : ondemand::object(colors.get_object())) {
                if (OnDemandJson::key(color) == "main"sv) {
                    seenColors.mark(0);
                    level.main = OnDemandJson::textMember(color.value());
                } else {
                    skip(color.value());
                }
            }
        } else {
            skip(field.value());
        }
    }
    return level;
}

// "config" → "rants" → "levels", when that is a list.
std::optional<QList<Level>> levels(ondemand::value config)
{
    static constexpr std::string_view Path[] = { "rants"sv, "levels"sv };
    std::optional<QList<Level>> found;
    // Each step: the member of an object, once.
    auto step = [](ondemand::value value, std::string_view key, auto &&inner) {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return;
        }
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            if (OnDemandJson::key(field) == key) {
                seen.mark(0);
                inner(field.value());
            } else {
                skip(field.value());
            }
        }
    };
    step(config, Path[0], [&](ondemand::value rants) {
        step(rants, Path[1], [&](ondemand::value list) {
            if (typeOf(list) != ondemand::json_type::array) {
                skip(list);
                return;
            }
            QList<Level> read;
            for (ondemand::value entry : ondemand::array(list.get_array())) {
                if (typeOf(entry) == ondemand::json_type::object)
                    read.append(level(entry));
                else
                    skip(entry);
            }
            found = std::move(read);
        });
    });
    return found;
}

Message message(ondemand::value value)
{
    Message message;
    bool structuredId = false;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(value.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        if (key == "rant"sv) {
            seen.mark(0);
            ondemand::value rant = field.value();
            message.rant = typeOf(rant) == ondemand::json_type::object;
            if (!message.rant) {
                skip(rant);
                continue;
            }
            SeenKeys seenRant;
            for (ondemand::field member : ondemand::object(rant.get_object())) {
                if (OnDemandJson::key(member) == "price_cents"sv) {
                    seenRant.mark(0);
                    message.priceCents = OnDemandJson::numberMember(member.value());
                } else {
                    skip(member.value());
                }
            }
        } else if (key == "id"sv) {
            seen.mark(1);
            IdValue id = idValue(field.value());
            structuredId = structuredId || id.structured;
            message.id = std::move(id.text);
        } else if (key == "user_id"sv) {
            seen.mark(2);
            IdValue id = idValue(field.value());
            structuredId = structuredId || id.structured;
            message.userId = id.present ? std::optional<QString>(std::move(id.text)) : std::nullopt;
        } else if (key == "text"sv) {
            seen.mark(3);
            message.text = OnDemandJson::textMember(field.value());
        } else if (key == "time"sv) {
            seen.mark(4);
            message.time = OnDemandJson::textMember(field.value());
        } else {
            skip(field.value());
        }
    }
    // Only a rant's ids are ever read.
    if (message.rant && structuredId)
        throw OnDemandJson::Deferred();
    return message;
}

void data(ondemand::value value, Event &content)
{
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(value.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        if (key == "users"sv) {
            seen.mark(0);
            ondemand::value users = field.value();
            if (typeOf(users) != ondemand::json_type::array) {
                skip(users);
                continue;
            }
            for (ondemand::value entry : ondemand::array(users.get_array())) {
                if (typeOf(entry) != ondemand::json_type::object) {
                    skip(entry);
                    continue;
                }
                if (std::optional<User> read = user(entry))
                    content.users.append(std::move(*read));
            }
        } else if (key == "messages"sv) {
            seen.mark(1);
            ondemand::value messages = field.value();
            if (typeOf(messages) != ondemand::json_type::array) {
                skip(messages);
                continue;
            }
            for (ondemand::value entry : ondemand::array(messages.get_array())) {
                if (typeOf(entry) == ondemand::json_type::object)
                    content.messages.append(message(entry));
                else
                    skip(entry);
            }
        } else if (key == "config"sv) {
            seen.mark(2);
            content.levels = levels(field.value());
        } else {
            skip(field.value());
        }
    }
}

} // namespace

bool readOnDemand(QByteArrayView utf8, std::optional<Event> &event)
{
    try {
        OnDemandJson::Document document(utf8);
        Type type = Type::other;
        std::optional<Event> content;
        SeenKeys seen;
        for (ondemand::field field : document.root()) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "type"sv) {
                seen.mark(0);
                ondemand::value value = field.value();
                if (typeOf(value) != ondemand::json_type::string) {
                    skip(value);
                    continue;
                }
                const std::string_view name = OnDemandJson::string(value);
                type = name == "init"sv ? Type::init : name == "messages"sv ? Type::messages : Type::other;
            } else if (key == "data"sv) {
                seen.mark(1);
                ondemand::value value = field.value();
                if (typeOf(value) != ondemand::json_type::object) {
                    skip(value);
                    content.reset();
                    continue;
                }
                content.emplace();
                data(value, *content);
            } else {
                skip(field.value());
            }
        }
        document.expectEnd();
        if (content)
            content->type = type;
        event = std::move(content);
        return true;
    } catch (const simdjson::simdjson_error &) {
    } catch (const OnDemandJson::Deferred &) { }
    return false;
}

} // namespace RumbleEventContent
