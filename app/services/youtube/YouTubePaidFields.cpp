#include "YouTubePaidFields.h"

#include <QJsonObject>
#include <QJsonValue>

#include <exception>

namespace YouTubeChatParser::detail {

namespace {

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString notAText(const char *member)
{
    return QStringLiteral("paid message renderer: \"") + QLatin1String(member)
        + QStringLiteral("\" is not a text");
}

} // namespace

std::optional<PaidItem> paidItem(
    const PaidFields &fields, bool sticker, const QString &videoId, LazyClock &clock)
{
    // One malformed renderer costs that message only, never the paid messages after it in the answer.
    PaidItem item;
    if (fields.id.kind == TextMember::Kind::other) {
        item.problem = notAText("id");
        return item;
    }
    if (fields.id.kind == TextMember::Kind::absent || fields.id.text.isEmpty())
        return std::nullopt;
    item.id = fields.id.text;
    if (fields.timestampUsec.kind == TextMember::Kind::other) {
        item.problem = notAText("timestampUsec");
        return item;
    }

    const std::optional<QString> usec = fields.timestampUsec.kind == TextMember::Kind::text
        ? std::optional<QString>(fields.timestampUsec.text)
        : std::nullopt;
    const QString timestamp = formatTime(usec, fields.timestampText, clock);

    // The first colour field present decides, even when it holds something other than a whole number.
    std::optional<QString> colour;
    for (const ColourMember &member : fields.colours) {
        if (member.kind == ColourMember::Kind::absent)
            continue;
        if (member.kind == ColourMember::Kind::whole)
            colour = rgbaFromInt(member.argb);
        break;
    }

    std::optional<QString> stickerUrl;
    if (sticker && fields.stickerUrl) {
        // Protocol-relative addresses ("//lh3.googleusercontent.com/...").
        stickerUrl = fields.stickerUrl->startsWith(QLatin1String("//"))
            ? QStringLiteral("https:") + *fields.stickerUrl
            : *fields.stickerUrl;
    }
    const std::optional<QString> message
        = sticker || fields.message.isEmpty() ? std::nullopt : std::optional<QString>(fields.message);

    try {
        QJsonObject map;
        map.insert(QLatin1String("id"), item.id);
        map.insert(QLatin1String("type"), sticker ? QStringLiteral("sticker") : QStringLiteral("superchat"));
        map.insert(QLatin1String("author"), fields.author);
        map.insert(QLatin1String("amountRaw"), fields.amount);
        map.insert(QLatin1String("timestamp"), timestamp);
        map.insert(QLatin1String("message"), optionalText(message));
        map.insert(QLatin1String("stickerUrl"), optionalText(stickerUrl));
        map.insert(QLatin1String("primaryColor"), optionalText(colour));
        item.message = Superchat::fromScrapedJson(map, Platform::youtube, videoId, clock.get().now());
        item.scraped = std::move(map);
    } catch (const std::exception &error) {
        item.scraped = {};
        item.message.reset();
        item.problem = QString::fromUtf8(error.what());
    }
    return item;
}

QString formatTime(
    const std::optional<QString> &timestampUsec, const QString &timestampText, LazyClock &clock)
{
    // Replayed chat labels each message with its position in the video instead of a clock time.
    if (!timestampText.isEmpty())
        return timestampText;
    if (!timestampUsec)
        return {};
    bool ok = false;
    const qint64 micros = timestampUsec->toLongLong(&ok);
    if (!ok)
        return {};
    // Whole milliseconds, rounded down also before 1970.
    const qint64 millis = micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
    const QDateTime local = clock.get().at(millis);
    if (!local.isValid())
        return {};
    const int hour = local.time().hour();
    const int minute = local.time().minute();
    const int shownHour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(shownHour)
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

std::optional<std::int64_t> wholeColour(const JsonNumber &number)
{
    // As the Qt reader judges it: by the value as a double, giving the exact integer.
    const double value = number.integral ? double(number.integer) : number.real;
    if (!(value >= -9.2e18 && value <= 9.2e18) || value != double(std::int64_t(value)))
        return std::nullopt;
    return number.integral ? number.integer : std::int64_t(value);
}

} // namespace YouTubeChatParser::detail
