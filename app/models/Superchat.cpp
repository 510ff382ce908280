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

struct SymbolRule
{
    const char16_t *fragment;
    const char *code;
};

// Tested in order, by substring: longer dollar prefixes come before the plain "$", and "CA$" before "A$",
// which it contains. "￥" is the full-width yen sign that YouTube shows on Japanese streams.
constexpr SymbolRule SymbolRules[] = {
    { u"CA$", "CAD" },
    { u"A$", "AUD" },
    { u"NZ$", "NZD" },
    { u"HK$", "HKD" },
    { u"R$", "BRL" },
    { u"MX$", "MXN" },
    { u"NT$", "TWD" },
    { u"US$", "USD" },
    { u"$", "USD" },
    { u"\u20AC", "EUR" },
    { u"\u00A3", "GBP" },
    { u"\u00A5", "JPY" },
    { u"\uFFE5", "JPY" },
    { u"\u20B9", "INR" },
    { u"\u20A9", "KRW" },
    { u"\u20B1", "PHP" },
    { u"\u20AA", "ILS" },
    { u"\u20AB", "VND" },
};

// The currencies whose minor unit is a thousandth (ISO 4217): "KWD 1.500" is one and a half dinars.
bool hasThreeDecimals(const QString &code)
{
    static const QLatin1String codes[] = { QLatin1String("BHD"), QLatin1String("IQD"), QLatin1String("JOD"),
        QLatin1String("KWD"), QLatin1String("LYD"), QLatin1String("OMR"), QLatin1String("TND") };
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Decides which separators in a run of digits are thousands separators. The input has every "," turned
// into "." already; `separators` is how many there were and `mixed` whether both "," and "." occurred.
QString normaliseSeparators(QString digits, qsizetype separators, bool mixed, bool threeDecimals)
{
    const qsizetype last = digits.lastIndexOf(QLatin1Char('.'));
    if (last < 0)
        return digits;
    // Digits grouped by threes behind one kind of separator ("¥1,000", "₩10,000", "1.234.567") are whole
    // amounts: apart from the currencies with three decimals, none shows three decimals after a lone kind
    // of separator.
    const qsizetype digitsAfter = digits.size() - last - 1;
    const bool groupedThousands = !threeDecimals && digitsAfter == 3 && (separators == 1 || !mixed);
    if (groupedThousands)
        return digits.remove(QLatin1Char('.'));
    // Otherwise only the last separator is the decimal point.
    return digits.left(last).remove(QLatin1Char('.')) + digits.mid(last);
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

    // Qt's \s (like PCRE's without Unicode properties) does not match U+00A0, so "CZK\u00A020.00" gives the
    // symbol "CZK\u00A0"; trimmed() removes every Unicode space, the no-break space included.
    static const QRegularExpression symbolPattern(QStringLiteral("^([^\\d.,\\-\\s]+)"));
    const QRegularExpressionMatch match = symbolPattern.match(text);
    const QString symbol = match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("$");
    const QString code = _currencyFromSymbol(symbol);

    static const QRegularExpression notDigits(QStringLiteral("[^\\d.,\\-]"));
    QString digits = text;
    digits.remove(notDigits);
    const bool hasComma = digits.contains(QLatin1Char(','));
    const bool hasDot = digits.contains(QLatin1Char('.'));
    const qsizetype separators = digits.count(QLatin1Char(',')) + digits.count(QLatin1Char('.'));
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    // Where the separators stand depends on the currency the amount is finally counted in.
    const bool threeDecimals = hasThreeDecimals(knownCurrency.value_or(code));
    digits = normaliseSeparators(digits, separators, hasComma && hasDot, threeDecimals);

    bool ok = false;
    const double value = digits.toDouble(&ok);
    return { ok ? value : 0.0, code };
}

QString Superchat::_currencyFromSymbol(const QString &symbol)
{
    static const QRegularExpression isoCode(QStringLiteral("^[A-Z]{3}$"));
    if (isoCode.match(symbol).hasMatch())
        return symbol;
    for (const SymbolRule &rule : SymbolRules) {
        if (symbol.contains(QString::fromUtf16(rule.fragment)))
            return QString::fromLatin1(rule.code);
    }
    return QStringLiteral("USD");
}
