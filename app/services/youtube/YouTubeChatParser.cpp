#include "YouTubeChatParser.h"

#include "YouTubeChatLog.h"
#include "YouTubeChatOnDemand.h"
#include "YouTubePaidFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <initializer_list>
#include <stdexcept>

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

// What the Qt reader takes from one paid renderer.
detail::PaidFields paidFields(const QJsonObject &renderer)
{
    detail::PaidFields fields;
    fields.id = TextMember::fromJson(renderer.value(QLatin1String("id")));
    fields.author = flattenText(renderer.value(QLatin1String("authorName")));
    fields.amount = flattenText(renderer.value(QLatin1String("purchaseAmountText")));
    fields.message = flattenText(renderer.value(QLatin1String("message")));
    fields.timestampUsec = TextMember::fromJson(renderer.value(QLatin1String("timestampUsec")));
    fields.timestampText = flattenText(renderer.value(QLatin1String("timestampText")));

    static const QLatin1String colourKeys[detail::ColourFieldCount]
        = { QLatin1String("bodyBackgroundColor"), QLatin1String("backgroundColor"),
              QLatin1String("moneyChipBackgroundColor"), QLatin1String("headerBackgroundColor") };
    for (int field = 0; field < detail::ColourFieldCount; ++field) {
        const QJsonValue value = renderer.value(colourKeys[field]);
        detail::ColourMember &colour = fields.colours[std::size_t(field)];
        if (value.isUndefined() || value.isNull())
            continue;
        const std::optional<qint64> argb
            = value.isDouble() ? detail::wholeColour(JsonNumber::fromJson(value)) : std::nullopt;
        colour.kind = argb ? detail::ColourMember::Kind::whole : detail::ColourMember::Kind::other;
        colour.argb = argb.value_or(0);
    }

    const QJsonValue thumbnails
        = memberAt(renderer, { QLatin1String("sticker"), QLatin1String("thumbnails") });
    if (thumbnails.isArray() && !thumbnails.toArray().isEmpty()) {
        const QJsonValue url = memberAt(thumbnails.toArray().last(), { QLatin1String("url") });
        if (url.isString())
            fields.stickerUrl = url.toString();
    }
    return fields;
}

// Collects the paid renderers of one answer, in the order it lists them.
class PaidWalk
{
public:
    PaidWalk(const QString &videoId, QList<PaidItem> *paid, LazyClock *clock)
        : m_videoId(videoId)
        , m_paid(paid)
        , m_clock(clock)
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
        if (std::optional<PaidItem> item
            = detail::paidItem(paidFields(renderer), sticker, m_videoId, *m_clock))
            m_paid->append(std::move(*item));
    }

    const QString &m_videoId;
    QList<PaidItem> *m_paid;
    LazyClock *m_clock;
};

} // namespace

ChatResponse readChatResponse(const QByteArray &body, const QString &videoId)
{
    // The one-pass reader reads every well-formed answer of the usual shape. What it leaves (JSON that
    // simdjson is stricter about than Qt, a repeated key) is read by Qt's JSON, so both ways give the same.
    if (std::optional<ChatResponse> response = detail::readOnDemand(body, videoId))
        return std::move(*response);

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
    LazyClock clock;
    PaidWalk walk(videoId, &response.paid, &clock);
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
    LazyClock clock;
    return detail::formatTime(timestampUsec, timestampText, clock);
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
