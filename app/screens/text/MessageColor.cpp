#include "MessageColor.h"

#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace Format {

namespace {

// The low 8 bits of a decimal number of any length; a channel written with more digits than an integer
// holds still yields a colour instead of overflowing.
int lowByteOfDecimal(QStringView digits)
{
    int value = 0;
    for (const QChar digit : digits)
        value = (value * 10 + digit.digitValue()) % 256;
    return value;
}

// A fraction scaled to 0–255, halves away from zero, low 8 bits. Nothing for a text that is not a number
// ("1.2.3", ".") or that is too long to scale to a finite value.
std::optional<int> alphaOfFraction(const QString &text)
{
    bool ok = false;
    const double fraction = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const double scaled = std::round(fraction * 255.0);
    if (!std::isfinite(scaled))
        return std::nullopt;
    return static_cast<int>(std::fmod(scaled, 256.0));
}

std::optional<QColor> parseFunctional(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+))?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int alpha = 255;
    if (match.hasCaptured(4)) {
        const std::optional<int> parsed = alphaOfFraction(match.captured(4));
        if (!parsed)
            return std::nullopt;
        alpha = *parsed;
    }
    return QColor(lowByteOfDecimal(match.capturedView(1)), lowByteOfDecimal(match.capturedView(2)),
        lowByteOfDecimal(match.capturedView(3)), alpha);
}

std::optional<QColor> parseHex(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^#([0-9a-fA-F]{3,8})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(1);
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar digit : std::as_const(digits))
            doubled.append(digit).append(digit);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return std::nullopt;
    // Eight digits are AARRGGBB, not the CSS order.
    return QColor::fromRgba(digits.toUInt(nullptr, 16));
}

} // namespace

std::optional<QColor> parseRgba(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (std::optional<QColor> color = parseFunctional(trimmed))
        return color;
    return parseHex(trimmed);
}

} // namespace Format
