#include "Superchat.h"

#include "TypeError.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

// A text member, or nothing when the key is absent or null. Any other kind is a fault of the caller.
std::optional<QString> textMember(const QJsonObject &map, QLatin1String key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError("scraped message: \"" + std::string(key.data(), key.size()) + "\" is not a text");
    return value.toString();
}

std::optional<QString> trimmedMember(const QJsonObject &map, QLatin1String key)
{
    auto value = textMember(map, key);
    if (value)
        *value = value->trimmed();
    return value;
}

// Currency signs as YouTube writes them before or after an amount, compared whole once the sign is
// normalised (see normalisedSign: no direction marks, no dots, no surrounding blanks). Only these and
// three-letter codes name a currency: "C$", "kr" or "¤" stay unknown rather than be counted as something
// they are not. "￥" is the full-width yen sign that YouTube shows on Japanese streams; the Arabic
// abbreviations of the dinars and the rial come with and without their dots and in either order of
// the marks around them.
struct SignRule
{
    const char16_t *sign;
    const char *code;
};

constexpr SignRule SignRules[] = {
    { u"$", "USD" },
    { u"US$", "USD" },
    { u"CA$", "CAD" },
    { u"A$", "AUD" },
    { u"NZ$", "NZD" },
    { u"HK$", "HKD" },
    { u"R$", "BRL" },
    { u"MX$", "MXN" },
    { u"NT$", "TWD" },
    { u"\u20AC", "EUR" },
    { u"\u00A3", "GBP" },
    { u"\u00A5", "JPY" },
    { u"\uFFE5", "JPY" },
    { u"JP\u00A5", "JPY" },
    { u"CN\u00A5", "CNY" },
    { u"\u20B9", "INR" },
    { u"\u20A9", "KRW" },
    { u"\u20B1", "PHP" },
    { u"\u20AA", "ILS" },
    { u"\u20AB", "VND" },
    // The currencies with three decimals and the Iraqi dinar; the Arabic signs without their dots:
    // د.ك. (KWD), .د.ب (BHD), ر.ع. (OMR), د.ا. (JOD), د.ت. (TND), ل.د (LYD), د.ع. (IQD).
    { u"KD", "KWD" },
    { u"\u062F\u0643", "KWD" },
    { u"BD", "BHD" },
    { u"\u062F\u0628", "BHD" },
    { u"\u0631\u0639", "OMR" },
    { u"JD", "JOD" },
    { u"\u062F\u0627", "JOD" },
    { u"DT", "TND" },
    { u"\u062F\u062A", "TND" },
    { u"LD", "LYD" },
    { u"\u0644\u062F", "LYD" },
    { u"\u062F\u0639", "IQD" },
};

// Marks that only steer the direction of the text around an Arabic sign: U+061C, U+200E, U+200F and the
// embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069.
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// The sign as the table holds it: direction marks and dots dropped (the Arabic abbreviations are written
// "د.ك." and "د.ك", and a dot may stand between sign and number), blanks and a minus at the ends trimmed.
QString normalisedSign(const QString &text)
{
    QString sign;
    sign.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionMark(c) && c != QLatin1Char('.'))
            sign.append(c);
    }
    sign = sign.trimmed();
    while (sign.endsWith(QLatin1Char('-')) || sign.endsWith(QChar(0x2212)))
        sign = sign.chopped(1).trimmed();
    return sign;
}

// How many digits follow the decimal separator when YouTube writes an amount in this currency: ISO 4217's
// minor unit, except the Iraqi dinar. ISO gives it three decimals, but the dinar's fils are long out of
// use and YouTube (following the common locale data) writes IQD with none: "IQD 1,000" is a thousand
// dinars, never one.
int shownDecimals(const QString &code)
{
    static const QLatin1String three[] = { QLatin1String("BHD"), QLatin1String("JOD"), QLatin1String("KWD"),
        QLatin1String("LYD"), QLatin1String("OMR"), QLatin1String("TND") };
    static const QLatin1String none[] = { QLatin1String("BIF"), QLatin1String("CLP"), QLatin1String("DJF"),
        QLatin1String("GNF"), QLatin1String("IQD"), QLatin1String("ISK"), QLatin1String("JPY"),
        QLatin1String("KMF"), QLatin1String("KRW"), QLatin1String("PYG"), QLatin1String("RWF"),
        QLatin1String("UGX"), QLatin1String("UYI"), QLatin1String("VND"), QLatin1String("VUV"),
        QLatin1String("XAF"), QLatin1String("XOF"), QLatin1String("XPF") };
    if (std::find(std::begin(three), std::end(three), code) != std::end(three))
        return 3;
    if (std::find(std::begin(none), std::end(none), code) != std::end(none))
        return 0;
    return 2;
}

// Decides which separators in a run of digits are thousands separators. The input has every "," turned
// into "." already; `separators` is how many there were and `mixed` whether both "," and "." occurred.
QString normaliseSeparators(QString digits, qsizetype separators, bool mixed, int decimals)
{
    const qsizetype last = digits.lastIndexOf(QLatin1Char('.'));
    if (last < 0)
        return digits;
    // Both kinds ("1,234.50", "KD 1,500.250"): only the last is the decimal point.
    const auto lastIsDecimal = [&] { return digits.left(last).remove(QLatin1Char('.')) + digits.mid(last); };
    if (mixed)
        return lastIsDecimal();
    // One kind only. A currency shown without decimals groups with every separator ("¥1,000", "₫20.000",
    // "IQD 1,000").
    if (decimals == 0)
        return digits.remove(QLatin1Char('.'));
    // Three digits behind the separator group thousands ("$1,000", "€1.500", "1.234.567"), unless the
    // currency shows three decimals and the separator stands alone ("KD 1.500", "TND 2,500"): a decimal
    // separator never occurs twice.
    const qsizetype digitsAfter = digits.size() - last - 1;
    if (digitsAfter == 3 && (decimals != 3 || separators > 1))
        return digits.remove(QLatin1Char('.'));
    return lastIsDecimal();
}

} // namespace

Superchat Superchat::fromScrapedJson(const QJsonObject &map, Platform platform, const QString &streamId)
{
    return fromScrapedJson(map, platform, streamId, QDateTime::currentDateTime());
}

Superchat Superchat::fromScrapedJson(
    const QJsonObject &map, Platform platform, const QString &streamId, const QDateTime &receivedAt)
{
    Superchat chat;
    chat.amountRaw = trimmedMember(map, QLatin1String("amountRaw")).value_or(QString());

    const std::optional<QString> currency = textMember(map, QLatin1String("currency"));
    const QJsonValue cents = map.value(QLatin1String("amountCents"));
    if (cents.isDouble() && cents.toDouble() > 0) {
        chat.amountValue = cents.toDouble() / 100.0;
        chat.currency = currency.value_or(QStringLiteral("USD"));
    } else {
        const auto [value, code] = _parseAmount(chat.amountRaw, currency);
        chat.amountValue = value;
        chat.currency = currency.value_or(code);
    }

    chat.id = textMember(map, QLatin1String("id")).value_or(QString());
    const std::optional<QString> type = textMember(map, QLatin1String("type"));
    chat.type = type == QLatin1String("sticker") ? MessageType::sticker : MessageType::superchat;
    chat.author = trimmedMember(map, QLatin1String("author")).value_or(QString());
    chat.message = trimmedMember(map, QLatin1String("message"));
    chat.stickerUrl = textMember(map, QLatin1String("stickerUrl"));
    chat.primaryColor = textMember(map, QLatin1String("primaryColor"));
    chat.timestampLabel = trimmedMember(map, QLatin1String("timestamp")).value_or(QString());

    chat.receivedAt = receivedAt;
    chat.status = Status::newMsg;
    chat.platform = platform;
    chat.streamId = streamId;
    return chat;
}

std::pair<double, QString> Superchat::_parseAmount(
    const QString &text, const std::optional<QString> &knownCurrency)
{
    if (text.isEmpty())
        return { 0.0, QStringLiteral("USD") };

    // The number runs from its first digit to its last, with a minus right before it; the sign is what
    // stands before it ("KD 1.500", "CA$10.00") or, when nothing does, after it ("1.500 د.ك.‏", "5,00
    // €").
    static const QRegularExpression numberPattern(QStringLiteral("[-\\x{2212}]?\\d(?:.*\\d)?"));
    const QRegularExpressionMatch number = numberPattern.match(text);
    QString digits;
    QString sign;
    if (number.hasMatch()) {
        digits = number.captured(0);
        sign = normalisedSign(text.left(number.capturedStart(0)));
        if (sign.isEmpty())
            sign = normalisedSign(text.mid(number.capturedEnd(0)));
    } else {
        sign = normalisedSign(text);
    }
    // An amount with no sign at all is in dollars, as a bare number always was.
    const QString code = _currencyFromSymbol(sign.isEmpty() ? QStringLiteral("$") : sign);

    // Blanks, no-break spaces and apostrophes between the digits group them and go.
    static const QRegularExpression notDigits(QStringLiteral("[^\\d.,\\-]"));
    digits.replace(QChar(0x2212), QLatin1Char('-'));
    digits.remove(notDigits);
    const bool hasComma = digits.contains(QLatin1Char(','));
    const bool hasDot = digits.contains(QLatin1Char('.'));
    const qsizetype separators = digits.count(QLatin1Char(',')) + digits.count(QLatin1Char('.'));
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    // Where the separators stand depends on the currency the amount is finally counted in.
    const int decimals = shownDecimals(knownCurrency.value_or(code));
    digits = normaliseSeparators(digits, separators, hasComma && hasDot, decimals);

    bool ok = false;
    const double value = digits.toDouble(&ok);
    return { ok ? value : 0.0, code };
}

QString Superchat::_currencyFromSymbol(const QString &symbol)
{
    const QString sign = normalisedSign(symbol);
    static const QRegularExpression isoCode(QStringLiteral("^[A-Z]{3}$"));
    if (isoCode.match(sign).hasMatch())
        return sign;
    for (const SignRule &rule : SignRules) {
        if (sign == QStringView(rule.sign))
            return QString::fromLatin1(rule.code);
    }
    return {};
}
