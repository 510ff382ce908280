#include "YouTubeChatOnDemand.h"

#include "OnDemandJson.h"
#include "YouTubeChatLog.h"
#include "YouTubePaidFields.h"

#include <array>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
namespace ondemand = simdjson::ondemand;

namespace YouTubeChatParser::detail {

namespace {

using OnDemandJson::SeenKeys;
using OnDemandJson::skip;
using OnDemandJson::textMember;
using OnDemandJson::typeOf;

// The text of a string member, unchanged: a view into the document, valid while it lives.
std::optional<std::string_view> stringMember(ondemand::value value)
{
    if (typeOf(value) == ondemand::json_type::string)
        return OnDemandJson::string(value);
    skip(value);
    return std::nullopt;
}

ColourMember colourMember(ondemand::value value)
{
    switch (typeOf(value)) {
    case ondemand::json_type::null:
        skip(value);
        return {};
    case ondemand::json_type::number: {
        if (const std::optional<std::int64_t> argb = wholeColour(OnDemandJson::number(value)))
            return { ColourMember::Kind::whole, *argb };
        return { ColourMember::Kind::other, 0 };
    }
    default:
        skip(value);
        return { ColourMember::Kind::other, 0 };
    }
}

// An emoji run's first shortcut, when the first one is text.
std::optional<std::string_view> firstShortcut(ondemand::value emoji)
{
    if (typeOf(emoji) != ondemand::json_type::object) {
        skip(emoji);
        return std::nullopt;
    }
    std::optional<std::string_view> shortcut;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(emoji.get_object())) {
        if (OnDemandJson::key(field) != "shortcuts"sv) {
            skip(field.value());
            continue;
        }
        seen.mark(0);
        ondemand::value shortcuts = field.value();
        if (typeOf(shortcuts) != ondemand::json_type::array) {
            skip(shortcuts);
            continue;
        }
        bool first = true;
        for (ondemand::value element : ondemand::array(shortcuts.get_array())) {
            if (first)
                shortcut = stringMember(element);
            else
                skip(element);
            first = false;
        }
    }
    return shortcut;
}

// The pieces of a runs list joined, as UTF-8: each run's text, or an emoji run's first shortcut.
std::string runsText(ondemand::value runs)
{
    std::string joined;
    for (ondemand::value run : ondemand::array(runs.get_array())) {
        if (typeOf(run) != ondemand::json_type::object) {
            skip(run);
            continue;
        }
        std::optional<std::string_view> text;
        std::optional<std::string_view> shortcut;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(run.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "text"sv) {
                seen.mark(0);
                text = stringMember(field.value());
            } else if (key == "emoji"sv) {
                seen.mark(1);
                shortcut = firstShortcut(field.value());
            } else {
                skip(field.value());
            }
        }
        if (text)
            joined += *text;
        else if (shortcut)
            joined += *shortcut;
    }
    return joined;
}

// What flattenText gives for the value.
QString flattened(ondemand::value value)
{
    switch (typeOf(value)) {
    case ondemand::json_type::string:
        return OnDemandJson::text(value);
    case ondemand::json_type::object:
        break;
    default:
        skip(value);
        return {};
    }
    std::optional<std::string_view> simpleText;
    std::optional<std::string> runs;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(value.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        if (key == "simpleText"sv) {
            seen.mark(0);
            simpleText = stringMember(field.value());
        } else if (key == "runs"sv) {
            seen.mark(1);
            ondemand::value member = field.value();
            if (typeOf(member) == ondemand::json_type::array)
                runs = runsText(member);
            else
                skip(member);
        } else {
            skip(field.value());
        }
    }
    if (simpleText)
        return OnDemandJson::text(*simpleText);
    if (runs)
        return OnDemandJson::text(*runs);
    return {};
}

// The url of a thumbnail, when it is an object with a text url.
std::optional<std::string_view> thumbnailUrl(ondemand::value thumbnail)
{
    if (typeOf(thumbnail) != ondemand::json_type::object) {
        skip(thumbnail);
        return std::nullopt;
    }
    std::optional<std::string_view> url;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(thumbnail.get_object())) {
        if (OnDemandJson::key(field) == "url"sv) {
            seen.mark(0);
            url = stringMember(field.value());
        } else {
            skip(field.value());
        }
    }
    return url;
}

// "sticker" → "thumbnails": the url of the last thumbnail.
std::optional<QString> stickerUrl(ondemand::value sticker)
{
    if (typeOf(sticker) != ondemand::json_type::object) {
        skip(sticker);
        return std::nullopt;
    }
    std::optional<std::string_view> url;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(sticker.get_object())) {
        if (OnDemandJson::key(field) != "thumbnails"sv) {
            skip(field.value());
            continue;
        }
        seen.mark(0);
        ondemand::value thumbnails = field.value();
        if (typeOf(thumbnails) != ondemand::json_type::array) {
            skip(thumbnails);
            continue;
        }
        for (ondemand::value thumbnail : ondemand::array(thumbnails.get_array()))
            url = thumbnailUrl(thumbnail);
    }
    return url ? std::optional<QString>(OnDemandJson::text(*url)) : std::nullopt;
}

// The renderer's members that the paid item is made of, in the order the index of a key names them.
constexpr std::array<std::string_view, 11> RendererKeys = { "id"sv, "authorName"sv, "purchaseAmountText"sv,
    "message"sv, "timestampUsec"sv, "timestampText"sv, "bodyBackgroundColor"sv, "backgroundColor"sv,
    "moneyChipBackgroundColor"sv, "headerBackgroundColor"sv, "sticker"sv };

PaidFields paidFields(ondemand::value renderer)
{
    PaidFields fields;
    SeenKeys seen;
    for (ondemand::field field : ondemand::object(renderer.get_object())) {
        const std::string_view key = OnDemandJson::key(field);
        unsigned index = 0;
        while (index < RendererKeys.size() && RendererKeys[index] != key)
            ++index;
        if (index == RendererKeys.size()) {
            skip(field.value());
            continue;
        }
        seen.mark(index);
        ondemand::value value = field.value();
        switch (index) {
        case 0:
            fields.id = textMember(value);
            break;
        case 1:
            fields.author = flattened(value);
            break;
        case 2:
            fields.amount = flattened(value);
            break;
        case 3:
            fields.message = flattened(value);
            break;
        case 4:
            fields.timestampUsec = textMember(value);
            break;
        case 5:
            fields.timestampText = flattened(value);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            fields.colours[index - 6] = colourMember(value);
            break;
        default:
            fields.stickerUrl = stickerUrl(value);
            break;
        }
    }
    return fields;
}

// The walk of one answer, in document order. Where the Qt walk looks members up in a fixed order, this one
// keeps what each member gives until its object ends and then combines them in that order.
class Reader
{
public:
    explicit Reader(const QString &videoId)
        : m_videoId(videoId)
    { }

    ChatResponse read(QByteArrayView body)
    {
        OnDemandJson::Document document(body);
        SeenKeys seen;
        for (ondemand::field field : document.root()) {
            if (OnDemandJson::key(field) == "continuationContents"sv) {
                seen.mark(0);
                continuationContents(field.value());
            } else {
                skip(field.value());
            }
        }
        document.expectEnd();
        if (m_actionCount)
            qCDebug(lcYouTubeChat).noquote()
                << QStringLiteral("[YT-API] poll got %1 actions").arg(*m_actionCount);
        return std::move(m_response);
    }

private:
    void continuationContents(ondemand::value value)
    {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return;
        }
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            if (OnDemandJson::key(field) == "liveChatContinuation"sv) {
                seen.mark(0);
                liveChat(field.value());
            } else {
                skip(field.value());
            }
        }
    }

    void liveChat(ondemand::value value)
    {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return;
        }
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "continuations"sv) {
                seen.mark(0);
                continuations(field.value());
            } else if (key == "actions"sv) {
                seen.mark(1);
                actions(field.value());
            } else {
                skip(field.value());
            }
        }
    }

    // The first entry that gives a token decides; timed data before invalidation data within an entry.
    void continuations(ondemand::value value)
    {
        if (typeOf(value) != ondemand::json_type::array) {
            skip(value);
            return;
        }
        for (ondemand::value entry : ondemand::array(value.get_array())) {
            std::optional<QString> token = entryToken(entry);
            if (!m_response.continuation && token)
                m_response.continuation = std::move(token);
        }
    }

    std::optional<QString> entryToken(ondemand::value entry)
    {
        if (typeOf(entry) != ondemand::json_type::object) {
            skip(entry);
            return std::nullopt;
        }
        std::optional<QString> timed;
        std::optional<QString> invalidation;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(entry.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "timedContinuationData"sv) {
                seen.mark(0);
                timed = token(field.value());
            } else if (key == "invalidationContinuationData"sv) {
                seen.mark(1);
                invalidation = token(field.value());
            } else {
                skip(field.value());
            }
        }
        return timed ? timed : invalidation;
    }

    static std::optional<QString> token(ondemand::value data)
    {
        if (typeOf(data) != ondemand::json_type::object) {
            skip(data);
            return std::nullopt;
        }
        std::optional<std::string_view> token;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(data.get_object())) {
            if (OnDemandJson::key(field) == "continuation"sv) {
                seen.mark(0);
                token = stringMember(field.value());
            } else {
                skip(field.value());
            }
        }
        return token ? std::optional<QString>(OnDemandJson::text(*token)) : std::nullopt;
    }

    void actions(ondemand::value value)
    {
        if (typeOf(value) != ondemand::json_type::array) {
            skip(value);
            return;
        }
        qsizetype count = 0;
        for (ondemand::value action : ondemand::array(value.get_array())) {
            ++count;
            if (typeOf(action) == ondemand::json_type::object)
                this->action(action, m_response.paid);
            else
                skip(action);
        }
        m_actionCount = count;
    }

    // An action's chat item, ticker item and replayed actions, in this order whatever the order of its
    // members.
    void action(ondemand::value value, QList<PaidItem> &paid)
    {
        QList<PaidItem> chat;
        QList<PaidItem> ticker;
        QList<PaidItem> replayed;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "addChatItemAction"sv) {
                seen.mark(0);
                member(field.value(), "item"sv, [&](ondemand::value item) { chatItem(item, chat); });
            } else if (key == "addLiveChatTickerItemAction"sv) {
                seen.mark(1);
                member(field.value(), "item"sv, [&](ondemand::value item) { tickerItem(item, ticker); });
            } else if (key == "replayChatItemAction"sv) {
                seen.mark(2);
                // Replayed chat (a stream watched after the fact) nests the live actions one level down.
                member(
                    field.value(), "actions"sv, [&](ondemand::value actions) { replay(actions, replayed); });
            } else {
                skip(field.value());
            }
        }
        paid.append(std::move(chat));
        paid.append(std::move(ticker));
        paid.append(std::move(replayed));
    }

    void replay(ondemand::value actions, QList<PaidItem> &paid)
    {
        if (typeOf(actions) != ondemand::json_type::array) {
            skip(actions);
            return;
        }
        for (ondemand::value action : ondemand::array(actions.get_array())) {
            if (typeOf(action) == ondemand::json_type::object)
                this->action(action, paid);
            else
                skip(action);
        }
    }

    void chatItem(ondemand::value item, QList<PaidItem> &paid)
    {
        if (typeOf(item) != ondemand::json_type::object) {
            skip(item);
            return;
        }
        std::optional<PaidItem> message;
        std::optional<PaidItem> sticker;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(item.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "liveChatPaidMessageRenderer"sv) {
                seen.mark(0);
                message = renderer(field.value(), false);
            } else if (key == "liveChatPaidStickerRenderer"sv) {
                seen.mark(1);
                sticker = renderer(field.value(), true);
            } else {
                skip(field.value());
            }
        }
        if (message)
            paid.append(std::move(*message));
        if (sticker)
            paid.append(std::move(*sticker));
    }

    // The ticker strip repeats a paid message with its own id; the client's id set reports it once.
    void tickerItem(ondemand::value item, QList<PaidItem> &paid)
    {
        if (typeOf(item) != ondemand::json_type::object) {
            skip(item);
            return;
        }
        static constexpr std::array<std::string_view, 4> MessagePath = { "showItemEndpoint"sv,
            "showLiveChatItemEndpoint"sv, "renderer"sv, "liveChatPaidMessageRenderer"sv };
        static constexpr std::array<std::string_view, 4> StickerPath = { "showItemEndpoint"sv,
            "showLiveChatItemEndpoint"sv, "renderer"sv, "liveChatPaidStickerRenderer"sv };
        std::optional<PaidItem> message;
        std::optional<PaidItem> sticker;
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(item.get_object())) {
            const std::string_view key = OnDemandJson::key(field);
            if (key == "liveChatTickerPaidMessageItemRenderer"sv) {
                seen.mark(0);
                path(field.value(), MessagePath, 0,
                    [&](ondemand::value renderer) { message = this->renderer(renderer, false); });
            } else if (key == "liveChatTickerPaidStickerItemRenderer"sv) {
                seen.mark(1);
                path(field.value(), StickerPath, 0,
                    [&](ondemand::value renderer) { sticker = this->renderer(renderer, true); });
            } else {
                skip(field.value());
            }
        }
        if (message)
            paid.append(std::move(*message));
        if (sticker)
            paid.append(std::move(*sticker));
    }

    // Hands the object at the end of a path of objects to `leaf`; passes over everything else.
    template<typename Leaf>
    static void path(ondemand::value value, const std::array<std::string_view, 4> &keys, std::size_t depth,
        const Leaf &leaf)
    {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return;
        }
        if (depth == keys.size()) {
            leaf(value);
            return;
        }
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            if (OnDemandJson::key(field) == keys[depth]) {
                seen.mark(0);
                path(field.value(), keys, depth + 1, leaf);
            } else {
                skip(field.value());
            }
        }
    }

    // Hands the member `key` of an object to `leaf`, whatever it holds.
    template<typename Leaf> static void member(ondemand::value value, std::string_view key, const Leaf &leaf)
    {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return;
        }
        SeenKeys seen;
        for (ondemand::field field : ondemand::object(value.get_object())) {
            if (OnDemandJson::key(field) == key) {
                seen.mark(0);
                leaf(field.value());
            } else {
                skip(field.value());
            }
        }
    }

    std::optional<PaidItem> renderer(ondemand::value value, bool sticker)
    {
        if (typeOf(value) != ondemand::json_type::object) {
            skip(value);
            return std::nullopt;
        }
        return paidItem(paidFields(value), sticker, m_videoId, m_clock);
    }

    const QString &m_videoId;
    ChatResponse m_response;
    std::optional<qsizetype> m_actionCount;
    LazyClock m_clock;
};

} // namespace

std::optional<ChatResponse> readOnDemand(QByteArrayView body, const QString &videoId)
{
    try {
        return Reader(videoId).read(body);
    } catch (const simdjson::simdjson_error &) {
    } catch (const OnDemandJson::Deferred &) { }
    return std::nullopt;
}

} // namespace YouTubeChatParser::detail
