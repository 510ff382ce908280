#include "NumberText.h"

#include <algorithm>

namespace Format {

QString fixedText(double value, int decimals)
{
    // Qt rounds the exact binary value with ties away from zero, which is the rule the screen shows.
    QString text = QString::number(value, 'f', decimals);
    const auto zeroOrPoint = [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); };
    if (text.startsWith(QLatin1Char('-')) && std::all_of(text.cbegin() + 1, text.cend(), zeroOrPoint))
        text.remove(0, 1);
    return text;
}

QString formatViewers(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    if (count <= 999999)
        return fixedText(static_cast<double>(count) / 1000.0, 1) + QLatin1Char('K');
    return fixedText(static_cast<double>(count) / 1000000.0, 1) + QLatin1Char('M');
}

} // namespace Format
