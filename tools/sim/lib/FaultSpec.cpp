/*
 * Turns the text of a fault into a FaultSpec and back. The Kinds table holds the rules: parseInto
 * cuts the text into target, limit, kind and value, looks the kind up there, checks it against the
 * endpoint and leaves the value to parseValue. Each step that refuses its input goes through fail,
 * which records the reason, and parse then discards the half-filled spec. toString and the name
 * lookups read the same tables, so parser, messages and output share one spelling.
 */
#include "FaultSpec.h"

#include <QRegularExpression>

#include <array>
#include <iterator>

namespace {

// The endpoint's place in an endpoint mask: youtubeWatch has the value 2, so its bit is 4.
constexpr unsigned bit(SimEndpoint endpoint)
{
    return 1u << unsigned(endpoint);
}

// Eight endpoints give 256 - 1 = 255, the lowest eight bits set.
constexpr unsigned EveryEndpoint = (1u << SimEndpointCount) - 1;

// Indexed by the value of SimEndpoint, so the order here must follow the enum. An endpoint added
// to the enum without a name here would leave a null pointer at the end.
constexpr std::array<const char *, SimEndpointCount> EndpointNames = {
    "youtube.page",
    "youtube.poll",
    "youtube.watch",
    "youtube.oembed",
    "rumble.page",
    "rumble.events",
    "rumble.viewers",
    "update.manifest",
};

enum class Param {
    none,     // no "=VALUE"
    optional, // a number may follow
    required, // a number must follow
    word,     // one of the kind's words may follow; the first is the default
};

// One row of the rules for a kind. The parser, the error messages and kindName all read it, so a
// new FaultKind needs a row before it can be parsed or written.
struct KindInfo
{
    FaultKind kind;
    const char *name;
    // Mask of bit() values; parseInto refuses the kind on an endpoint whose bit is not set.
    unsigned endpoints;
    Param param;
    // Both bounds are inclusive and are used for numbers only. For redirect, parseValue checks a
    // list of codes instead.
    int min = 0;
    int max = 0;
    // Filled for Param::word kinds only; parseValue reads both places, so such a kind needs two
    // words.
    std::array<const char *, 2> words {};
};

// Every kind, the endpoints it applies to and the parameter it takes.
const KindInfo Kinds[] = {
    { FaultKind::status, "status", EveryEndpoint, Param::required, 200, 599 },
    { FaultKind::hang, "hang", EveryEndpoint, Param::none },
    { FaultKind::drop, "drop", EveryEndpoint, Param::none },
    { FaultKind::truncated, "truncated", EveryEndpoint, Param::optional, 0, 1 << 30 },
    { FaultKind::malformed, "malformed", EveryEndpoint, Param::none },
    { FaultKind::redirect, "redirect", EveryEndpoint, Param::optional, 301, 308 },
    { FaultKind::consent, "consent", bit(SimEndpoint::youtubePage) | bit(SimEndpoint::youtubeWatch),
        Param::word, 0, 0, { "redirect", "page" } },
    { FaultKind::noData, "nodata", bit(SimEndpoint::youtubePage), Param::none },
    { FaultKind::noContinuation, "nocontinuation", bit(SimEndpoint::youtubePage), Param::none },
    { FaultKind::emptyContinuation, "emptycontinuation", bit(SimEndpoint::youtubePage), Param::none },
    { FaultKind::wrongKind, "wrongkind",
        bit(SimEndpoint::youtubePoll) | bit(SimEndpoint::youtubeOEmbed) | bit(SimEndpoint::updateManifest),
        Param::word, 0, 0, { "id", "timestamp" } },
    { FaultKind::notObject, "notobject", bit(SimEndpoint::youtubeOEmbed) | bit(SimEndpoint::updateManifest),
        Param::none },
    { FaultKind::noCount, "nocount", bit(SimEndpoint::youtubeWatch), Param::none },
    { FaultKind::noRange, "norange", bit(SimEndpoint::youtubeWatch), Param::none },
    { FaultKind::stall, "stall", bit(SimEndpoint::rumbleEvents), Param::optional, 0, 1000000 },
    { FaultKind::oversized, "oversized", bit(SimEndpoint::rumbleEvents), Param::optional, 1, 256 << 20 },
    { FaultKind::endless, "endless", bit(SimEndpoint::rumbleEvents), Param::none },
    { FaultKind::split, "split", bit(SimEndpoint::rumbleEvents), Param::none },
};

// Null when the kind has no row, which kindName turns into an empty string.
const KindInfo *kindInfo(FaultKind kind)
{
    for (const KindInfo &info : Kinds) {
        if (info.kind == kind)
            return &info;
    }
    return nullptr;
}

// The comparison is exact and case-sensitive, so "Hang" finds nothing.
const KindInfo *kindInfo(const QString &name)
{
    for (const KindInfo &info : Kinds) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

// The words a kind takes on an endpoint: wrongkind names its member only on the poll, where there are two.
bool takesWord(const KindInfo &info, SimEndpoint endpoint)
{
    return info.param == Param::word
        && (info.kind != FaultKind::wrongKind || endpoint == SimEndpoint::youtubePoll);
}

// Lists the names in enum order: the mask of consent, 1 + 4 = 5, gives "youtube.page,
// youtube.watch".
QString endpointsOf(unsigned mask)
{
    QStringList names;
    for (int i = 0; i < SimEndpointCount; ++i) {
        if (mask & (1u << i))
            names.append(QLatin1String(EndpointNames[i]));
    }
    return names.join(QLatin1String(", "));
}

QString kindNames()
{
    QStringList names;
    for (const KindInfo &info : Kinds)
        names.append(QLatin1String(info.name));
    return names.join(QLatin1String(", "));
}

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null when the caller does not want the reason.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// 604800000 ms.
constexpr qint64 MaxDurationMs = 7LL * 24 * 3600 * 1000;
constexpr int MaxCount = 1000000;

// "250ms", "10s", "2m" in milliseconds.
bool parseDuration(const QString &text, std::chrono::milliseconds *out, QString *error)
{
    // Nine digits at most, so even the largest number of minutes stays far inside 64 bits when
    // multiplied below.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,9})(ms|s|m)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return fail(error,
            QStringLiteral("bad duration '%1' (a whole number followed by ms, s or m, e.g. 500ms or 10s)")
                .arg(text));
    }
    const qint64 number = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    // "10s" becomes 10000 and "2m" becomes 120000.
    const qint64 ms = unit == QLatin1String("ms") ? number
        : unit == QLatin1String("s")              ? number * 1000
                                                  : number * 60000;
    // Zero is refused because a duration of 0 in a FaultSpec means no time limit; "0s" would
    // otherwise last until cleared. "10080m" is exactly seven days and passes.
    if (ms <= 0 || ms > MaxDurationMs)
        return fail(error, QStringLiteral("duration '%1' out of range (above 0, at most 7 days)").arg(text));
    *out = std::chrono::milliseconds(ms);
    return true;
}

// Checks the text after "=" and stores it as word or number. The given flag tells "hang" from
// "hang=", which both come with an empty value: the first is accepted, the second refused.
bool parseValue(const KindInfo &info, SimEndpoint endpoint, const QString &value, bool given, FaultSpec *spec,
    QString *error)
{
    const QString kind = QLatin1String(info.name);
    if (takesWord(info, endpoint)) {
        if (!given) {
            // The default is stored as if it had been written, so "consent" and "consent=redirect"
            // give equal specs.
            spec->word = QLatin1String(info.words[0]);
            return true;
        }
        for (const char *word : info.words) {
            if (value == QLatin1String(word)) {
                spec->word = value;
                return true;
            }
        }
        return fail(error,
            QStringLiteral("%1 takes %2 or %3, not '%4'")
                .arg(kind, QLatin1String(info.words[0]), QLatin1String(info.words[1]), value));
    }
    // A word kind gets here only as wrongkind away from the poll; its word stays empty there.
    if (info.param == Param::none || info.param == Param::word) {
        if (given)
            return fail(error,
                QStringLiteral("%1 takes no value on %2").arg(kind, FaultSpec::endpointName(endpoint)));
        return true;
    }
    // An optional number that is left out keeps number at -1, which lets the code that carries out
    // the fault choose its own default, as truncatedBytes does with half the body.
    if (!given) {
        if (info.param == Param::required)
            return fail(error, QStringLiteral("%1 needs a value, e.g. %1=503").arg(kind));
        return true;
    }
    // Ten digits fit in 64 bits, so the conversion cannot overflow before the range is checked.
    // Signs and spaces do not match either.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,10}$"));
    bool ok = digits.match(value).hasMatch();
    const qint64 number = ok ? value.toLongLong() : 0;
    // A plain range would let 304, 305 and 306 through, so the codes are listed one by one.
    if (info.kind == FaultKind::redirect)
        ok = ok && (number == 301 || number == 302 || number == 303 || number == 307 || number == 308);
    else
        ok = ok && number >= info.min && number <= info.max;
    if (!ok) {
        if (info.kind == FaultKind::redirect)
            return fail(
                error, QStringLiteral("redirect takes 301, 302, 303, 307 or 308, not '%1'").arg(value));
        return fail(error,
            QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'")
                .arg(kind)
                .arg(info.min)
                .arg(info.max)
                .arg(value));
    }
    // The checks above keep the number within an int: the largest bound in the table is 1 << 30.
    spec->number = int(number);
    return true;
}

// Fills spec step by step, so after a false return it may be partly set.
// "rumble.events/vabc123:stall=3@10s" gives the endpoint rumble.events, the stream "vabc123", the
// duration 10000 ms, then the kind stall with the number 3. The limit has to come off before the
// kind is read, as it sits at the end of the value.
bool parseInto(const QString &input, FaultSpec *spec, QString *error)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return fail(error, QStringLiteral("empty fault"));
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return fail(
            error, QStringLiteral("'%1' is not ENDPOINT[/STREAM]:KIND[=VALUE][xCOUNT|@DURATION]").arg(text));

    // The target: an endpoint and perhaps one stream.
    const QString target = text.left(colon);
    // Only the first slash divides; a second one ends up in the stream id, where the pattern
    // refuses it.
    const qsizetype slash = target.indexOf(QLatin1Char('/'));
    const QString endpointText = slash < 0 ? target : target.left(slash);
    const std::optional<SimEndpoint> endpoint = FaultSpec::endpointFromName(endpointText);
    if (!endpoint) {
        return fail(error,
            QStringLiteral("unknown endpoint '%1' (one of: %2)")
                .arg(endpointText, endpointsOf(EveryEndpoint)));
    }
    spec->endpoint = *endpoint;
    // A slash with nothing after it is refused, because an empty stream in the spec stands for
    // every stream.
    if (slash >= 0) {
        static const QRegularExpression streamPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        spec->stream = target.mid(slash + 1);
        if (!streamPattern.match(spec->stream).hasMatch()) {
            return fail(error,
                QStringLiteral("bad stream id '%1' (letters, digits, '_' and '-', at most 64)")
                    .arg(spec->stream));
        }
    }

    // The limit at the end: "@DURATION" after the last "@", or "xCOUNT".
    QString rest = text.mid(colon + 1);
    // The two limits exclude each other: "hangx2@10s" leaves "hangx2", which is no known kind, and
    // "hang@10sx2" fails as a duration.
    if (const qsizetype at = rest.lastIndexOf(QLatin1Char('@')); at >= 0) {
        if (!parseDuration(rest.mid(at + 1), &spec->duration, error))
            return false;
        rest.truncate(at);
    } else {
        // Anchored at the end only, so "status=503x2" gives the count 2 and leaves "status=503".
        static const QRegularExpression countPattern(QStringLiteral("x(\\d{1,9})$"));
        if (const QRegularExpressionMatch match = countPattern.match(rest); match.hasMatch()) {
            const qint64 count = match.captured(1).toLongLong();
            // "x0" is refused, since a count of 0 in the spec means not limited by count.
            if (count < 1 || count > MaxCount)
                return fail(error, QStringLiteral("count out of range (1 to %1)").arg(MaxCount));
            spec->count = int(count);
            rest.truncate(match.capturedStart());
        }
    }

    // The kind and its value.
    const qsizetype equals = rest.indexOf(QLatin1Char('='));
    const QString kindText = equals < 0 ? rest : rest.left(equals);
    const KindInfo *info = kindInfo(kindText);
    if (!info)
        return fail(error, QStringLiteral("unknown fault '%1' (one of: %2)").arg(kindText, kindNames()));
    // Checked before the value, so a kind on the wrong endpoint is reported as that and not as a
    // bad value.
    if (!(info->endpoints & bit(spec->endpoint))) {
        return fail(error,
            QStringLiteral("%1 does not apply to %2 (only to: %3)")
                .arg(kindText, endpointText, endpointsOf(info->endpoints)));
    }
    spec->kind = info->kind;
    return parseValue(
        *info, spec->endpoint, equals < 0 ? QString() : rest.mid(equals + 1), equals >= 0, spec, error);
}

} // namespace

std::optional<FaultSpec> FaultSpec::parse(const QString &text, QString *error)
{
    FaultSpec spec;
    if (!parseInto(text, &spec, error))
        return std::nullopt;
    return spec;
}

QString FaultSpec::toString() const
{
    QString out = endpointName(endpoint);
    if (!stream.isEmpty())
        out += QLatin1Char('/') + stream;
    out += QLatin1Char(':') + kindName(kind);
    // A word kind leaves number at -1 and a number kind leaves word empty, so at most one value is
    // written for a parsed spec.
    if (!word.isEmpty())
        out += QLatin1Char('=') + word;
    else if (number >= 0)
        out += QLatin1Char('=') + QString::number(number);
    if (count > 0) {
        out += QLatin1Char('x') + QString::number(count);
    } else if (duration.count() > 0) {
        const qint64 ms = duration.count();
        // Whole seconds are written in s and the rest in ms, never in minutes: "2m" comes back as
        // "@120s", and 1500 ms as "@1500ms".
        out += ms % 1000 == 0 ? QStringLiteral("@%1s").arg(ms / 1000) : QStringLiteral("@%1ms").arg(ms);
    }
    return out;
}

QString FaultSpec::endpointName(SimEndpoint endpoint)
{
    return QLatin1String(EndpointNames[std::size_t(endpoint)]);
}

// Exact and case-sensitive; the index found is the enum value, which again relies on the order of
// EndpointNames.
std::optional<SimEndpoint> FaultSpec::endpointFromName(const QString &name)
{
    for (int i = 0; i < SimEndpointCount; ++i) {
        if (name == QLatin1String(EndpointNames[i]))
            return SimEndpoint(i);
    }
    return std::nullopt;
}

QString FaultSpec::kindName(FaultKind kind)
{
    const KindInfo *info = kindInfo(kind);
    return info ? QLatin1String(info->name) : QString();
}
