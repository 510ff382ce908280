#pragma once

#include "JsonMembers.h"
#include "LocalClock.h"
#include "YouTubeChatParser.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// What the two readers of a poll answer (Qt's JSON and the one-pass reader) take from one paid renderer, and
// the one place that turns it into a listed item. The readers only extract; the rules live here.
namespace YouTubeChatParser::detail {

// A colour member: absent or null, a whole number, or anything else (which still ends the search).
struct ColourMember
{
    enum class Kind { absent, whole, other };
    Kind kind = Kind::absent;
    std::int64_t argb = 0;
};

// The colour members, in the order in which the first present one decides.
enum ColourField { BodyBackground, Background, MoneyChipBackground, HeaderBackground, ColourFieldCount };

struct PaidFields
{
    TextMember id;
    QString author;
    QString amount;
    QString message;
    TextMember timestampUsec;
    QString timestampText;
    std::array<ColourMember, ColourFieldCount> colours;
    // The address of the last sticker thumbnail as written, when it has one.
    std::optional<QString> stickerUrl;
};

// The item of one renderer: its map and record, or its problem. None for a renderer without an id.
std::optional<PaidItem> paidItem(
    const PaidFields &fields, bool sticker, const QString &videoId, LazyClock &clock);

// The time label, converting through the clock.
QString formatTime(
    const std::optional<QString> &timestampUsec, const QString &timestampText, LazyClock &clock);

// A whole JSON number as the colour members need it: none when it has a fraction or is out of range.
std::optional<std::int64_t> wholeColour(const JsonNumber &number);

} // namespace YouTubeChatParser::detail
