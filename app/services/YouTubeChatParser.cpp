#include "YouTubeChatParser.h"

#include "TypeError.h"
#include "YouTubeChatLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace YouTubeChatParser {

namespace {

// One JSON member on a path of objects; undefined as soon as a step is not an object.
QJsonValue memberAt(QJsonValue value, std::initializer_list<QLatin1String> path)
{
    for (const QLatin1String &key : path) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(key);
    }
    return value;
}

// A member that must be text when present: null and absence give nothing, any other kind is malformed.
std::optional<QString> textOrNull(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(
            "paid message renderer: \"" + std::string(key.data(), key.size()) + "\" is not a text");
    return value.toString();
}

// A JSON number that is a whole value, as YouTube's ARGB colour fields are.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= -9.2e18 && number <= 9.2e18) || number != double(qint64(number)))
        return std::nullopt;
    return value.toInteger();
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The scraped-message map of one paid renderer whose id is known. Throws TypeError for a field of the wrong
// kind.
QJsonObject scrapedMap(const QJsonObject &renderer, const QString &id, bool sticker)
{
    const QString author = flattenText(renderer.value(QLatin1String("authorName")));
    const QString amount = flattenText(renderer.value(QLatin1String("purchaseAmountText")));
    const QString message = sticker ? QString() : flattenText(renderer.value(QLatin1String("message")));
    const QString timestamp = formatTime(textOrNull(renderer, QLatin1String("timestampUsec")),
        flattenText(renderer.value(QLatin1String("timestampText"))));

    // The first colour field present decides, even when it holds something other than a number.
    std::optional<QString> colour;
    for (const QLatin1String field : { QLatin1String("bodyBackgroundColor"), QLatin1String("backgroundColor"),
             QLatin1String("moneyChipBackgroundColor"), QLatin1String("headerBackgroundColor") }) {
        const QJsonValue value = renderer.value(field);
        if (value.isUndefined() || value.isNull())
            continue;
        if (const std::optional<qint64> argb = wholeNumber(value))
            colour = rgbaFromInt(*argb);
        break;
    }

    std::optional<QString> stickerUrl;
    if (sticker) {
        const QJsonValue thumbnails
            = memberAt(renderer, { QLatin1String("sticker"), QLatin1String("thumbnails") });
        if (thumbnails.isArray() && !thumbnails.toArray().isEmpty()) {
            const QJsonValue url = memberAt(thumbnails.toArray().last(), { QLatin1String("url") });
            if (url.isString()) {
                // Protocol-relative addresses ("//lh3.googleusercontent.com/...").
                stickerUrl = url.toString().startsWith(QLatin1String("//"))
                    ? QStringLiteral("https:") + url.toString()
                    : url.toString();
            }
        }
    }

    QJsonObject map;
    map.insert(QLatin1String("id"), id);
    map.insert(QLatin1String("type"), sticker ? QStringLiteral("sticker") : QStringLiteral("superchat"));
    map.insert(QLatin1String("author"), author);
    map.insert(QLatin1String("amountRaw"), amount);
    map.insert(QLatin1String("timestamp"), timestamp);
    map.insert(QLatin1String("message"),
        optionalText(message.isEmpty() ? std::nullopt : std::optional<QString>(message)));
    map.insert(QLatin1String("stickerUrl"), optionalText(stickerUrl));
    map.insert(QLatin1String("primaryColor"), optionalText(colour));
    return map;
}

// Collects the paid renderers of one answer, in the order it lists them.
class PaidWalk
{
public:
    PaidWalk(const QString &videoId, QList<PaidItem> *paid)
        : m_videoId(videoId)
        , m_paid(paid)
    { }

    void action(const QJsonObject &action)
    {
        const QJsonValue item
            = memberAt(action, { QLatin1String("addChatItemAction"), QLatin1String("item") });
        if (item.isObject())
            chatItem(item.toObject());

        const QJsonValue ticker
            = memberAt(action, { QLatin1String("addLiveChatTickerItemAction"), QLatin1String("item") });
        if (ticker.isObject())
            tickerItem(ticker.toObject());

        // Replayed chat (a stream watched after the fact) nests the live actions one level down.
        const QJsonValue replayed
            = memberAt(action, { QLatin1String("replayChatItemAction"), QLatin1String("actions") });
        if (replayed.isArray()) {
            for (const QJsonValue &inner : replayed.toArray()) {
                if (inner.isObject())
                    this->action(inner.toObject());
            }
        }
    }

private:
    void chatItem(const QJsonObject &item)
    {
        const QJsonValue paid = item.value(QLatin1String("liveChatPaidMessageRenderer"));
        if (paid.isObject())
            renderer(paid.toObject(), false);
        const QJsonValue sticker = item.value(QLatin1String("liveChatPaidStickerRenderer"));
        if (sticker.isObject())
            renderer(sticker.toObject(), true);
    }

    void tickerItem(const QJsonObject &item)
    {
        // The ticker strip repeats a paid message with its own id; the client's id set reports it once.
        const QJsonValue paid = memberAt(item,
            { QLatin1String("liveChatTickerPaidMessageItemRenderer"), QLatin1String("showItemEndpoint"),
                QLatin1String("showLiveChatItemEndpoint"), QLatin1String("renderer"),
                QLatin1String("liveChatPaidMessageRenderer") });
        if (paid.isObject())
            renderer(paid.toObject(), false);
        const QJsonValue sticker = memberAt(item,
            { QLatin1String("liveChatTickerPaidStickerItemRenderer"), QLatin1String("showItemEndpoint"),
                QLatin1String("showLiveChatItemEndpoint"), QLatin1String("renderer"),
                QLatin1String("liveChatPaidStickerRenderer") });
        if (sticker.isObject())
            renderer(sticker.toObject(), true);
    }

    void renderer(const QJsonObject &renderer, bool sticker)
    {
        // One malformed renderer costs that message only, never the paid messages after it in the answer.
        PaidItem item;
        try {
            const std::optional<QString> id = textOrNull(renderer, QLatin1String("id"));
            if (!id || id->isEmpty())
                return;
            item.id = *id;
            item.scraped = scrapedMap(renderer, *id, sticker);
            item.message = Superchat::fromScrapedJson(item.scraped, Platform::youtube, m_videoId);
        } catch (const std::exception &error) {
            item.scraped = {};
            item.message.reset();
            item.problem = QString::fromUtf8(error.what());
        }
        m_paid->append(std::move(item));
    }

    const QString &m_videoId;
    QList<PaidItem> *m_paid;
};

} // namespace

ChatResponse readChatResponse(const QByteArray &body, const QString &videoId)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw std::runtime_error("invalid JSON: " + parseError.errorString().toStdString());
    if (!document.isObject())
        throw std::runtime_error("response is not a JSON object");
    return chatResponseFromJson(document.object(), videoId);
}

ChatResponse chatResponseFromJson(const QJsonObject &payload, const QString &videoId)
{
    ChatResponse response;
    const QJsonValue chat
        = memberAt(payload, { QLatin1String("continuationContents"), QLatin1String("liveChatContinuation") });
    if (!chat.isObject())
        return response;
    const QJsonObject liveChat = chat.toObject();

    // Timed data before invalidation data here; reload data is for switching views, never for polling.
    const QJsonValue continuations = liveChat.value(QLatin1String("continuations"));
    if (continuations.isArray()) {
        for (const QJsonValue &entry : continuations.toArray()) {
            for (const QLatin1String kind :
                { QLatin1String("timedContinuationData"), QLatin1String("invalidationContinuationData") }) {
                const QJsonValue token = memberAt(entry, { kind, QLatin1String("continuation") });
                if (token.isString()) {
                    response.continuation = token.toString();
                    break;
                }
            }
            if (response.continuation)
                break;
        }
    }

    const QJsonValue actions = liveChat.value(QLatin1String("actions"));
    if (!actions.isArray())
        return response;
    const QJsonArray list = actions.toArray();
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] poll got %1 actions").arg(list.size());
    PaidWalk walk(videoId, &response.paid);
    for (const QJsonValue &action : list) {
        if (action.isObject())
            walk.action(action.toObject());
    }
    return response;
}

QString flattenText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    const QJsonValue simpleText = object.value(QLatin1String("simpleText"));
    if (simpleText.isString())
        return simpleText.toString();
    const QJsonValue runs = object.value(QLatin1String("runs"));
    if (!runs.isArray())
        return {};

    QString text;
    for (const QJsonValue &runValue : runs.toArray()) {
        if (!runValue.isObject())
            continue;
        const QJsonObject run = runValue.toObject();
        const QJsonValue runText = run.value(QLatin1String("text"));
        if (runText.isString()) {
            text += runText.toString();
            continue;
        }
        // Emoji runs carry no text; their first shortcut (":red_heart:") stands in for the picture.
        const QJsonValue emoji = run.value(QLatin1String("emoji"));
        if (!emoji.isObject())
            continue;
        const QJsonValue shortcuts = emoji.toObject().value(QLatin1String("shortcuts"));
        if (shortcuts.isArray() && !shortcuts.toArray().isEmpty() && shortcuts.toArray().first().isString())
            text += shortcuts.toArray().first().toString();
    }
    return text;
}

QString formatTime(const std::optional<QString> &timestampUsec, const QString &timestampText)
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
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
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

QString rgbaFromInt(qint64 argb)
{
    const qint64 red = (argb >> 16) & 255;
    const qint64 green = (argb >> 8) & 255;
    const qint64 blue = argb & 255;
    const double alpha = double((argb >> 24) & 255) / 255.0;
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(red).arg(green).arg(blue).arg(alpha, 0, 'f', 2);
}

std::optional<QJsonObject> extractInitialData(const QString &html)
{
    // The data sits on one line of an inline script; "." stops at line breaks, so the shortest run that
    // ends in "};" on that line is the object literal.
    static const QRegularExpression pattern(QStringLiteral(R"(window\["ytInitialData"\]\s*=\s*(\{.*?\});)"));
    const QRegularExpressionMatch match = pattern.match(html);
    if (!match.hasMatch())
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(match.captured(1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] ytInitialData parse error: ")
                + error.errorString() + QStringLiteral(" at offset %1").arg(error.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] ytInitialData parse error: not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QString> extractContinuation(const QJsonObject &initialData)
{
    const QJsonValue contents = initialData.value(QLatin1String("contents"));
    if (!contents.isObject())
        return std::nullopt;
    const QJsonValue renderer = contents.toObject().value(QLatin1String("liveChatRenderer"));
    if (!renderer.isObject())
        return std::nullopt;
    const QJsonValue continuations = renderer.toObject().value(QLatin1String("continuations"));
    if (!continuations.isArray())
        return std::nullopt;

    static const QLatin1String kinds[] = { QLatin1String("invalidationContinuationData"),
        QLatin1String("timedContinuationData"), QLatin1String("reloadContinuationData") };
    for (const QJsonValue &entry : continuations.toArray()) {
        if (!entry.isObject())
            continue;
        for (const QLatin1String &kind : kinds) {
            const QJsonValue data = entry.toObject().value(kind);
            if (!data.isObject())
                continue;
            const QJsonValue token = data.toObject().value(QLatin1String("continuation"));
            if (token.isString())
                return token.toString();
        }
    }
    return std::nullopt;
}

} // namespace YouTubeChatParser
