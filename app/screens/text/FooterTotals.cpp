#include "FooterTotals.h"

#include "NumberText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Every double of 2^-12 or more is a whole number of 2^-64 units, so an amount is held without loss and
// its total shows the same cents as the amount itself (12.345 is stored just above the tie: 12.35).
constexpr int FractionBits = 64;
// Amounts are held within ±2^40 (about 1.1e12), so millions of them still fit the 128-bit sum. A larger
// amount can only come from a garbled text; clamping it keeps the arithmetic defined.
constexpr double AmountLimit = 1099511627776.0;

const QString Usd = QStringLiteral("USD");

} // namespace

FooterTotals::Fixed FooterTotals::toFixed(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    const double clamped = std::clamp(amount, -AmountLimit, AmountLimit);
    return static_cast<Fixed>(std::ldexp(clamped, FractionBits));
}

double FooterTotals::toDouble(Fixed total)
{
    return std::ldexp(static_cast<double>(total), -FractionBits);
}

void FooterTotals::add(const QString &currency, double amountValue)
{
    ++m_chatCount;
    // A message whose amount's currency is unknown is a chat like any other, but no total can hold it.
    if (currency.isEmpty()) {
        ++m_uncountedCount;
        return;
    }
    Sum &sum = m_sums[currency];
    ++sum.count;
    sum.total += toFixed(amountValue);
}

void FooterTotals::remove(const Superchat &message)
{
    if (message.currency.isEmpty()) {
        if (m_uncountedCount == 0)
            return;
        --m_uncountedCount;
        --m_chatCount;
        return;
    }
    const auto it = m_sums.find(message.currency);
    if (it == m_sums.end())
        return;
    it->total -= toFixed(message.amountValue);
    if (--it->count == 0)
        m_sums.erase(it);
    --m_chatCount;
}

void FooterTotals::clear()
{
    m_sums.clear();
    m_chatCount = 0;
    m_uncountedCount = 0;
}

double FooterTotals::usdTotal() const
{
    const auto it = m_sums.constFind(Usd);
    return it == m_sums.cend() ? 0.0 : toDouble(it->total);
}

QMap<QString, double> FooterTotals::otherTotals() const
{
    QMap<QString, double> totals;
    for (auto it = m_sums.cbegin(); it != m_sums.cend(); ++it) {
        if (it.key() != Usd)
            totals.insert(it.key(), toDouble(it->total));
    }
    return totals;
}

namespace Format {

QString currencySymbol(const QString &code)
{
    static const QHash<QString, QString> symbols {
        { QStringLiteral("EUR"), QStringLiteral("\u20AC") },
        { QStringLiteral("GBP"), QStringLiteral("\u00A3") },
        { QStringLiteral("JPY"), QStringLiteral("\u00A5") },
        { QStringLiteral("CAD"), QStringLiteral("CA$") },
        { QStringLiteral("AUD"), QStringLiteral("A$") },
        { QStringLiteral("NZD"), QStringLiteral("NZ$") },
        { QStringLiteral("HKD"), QStringLiteral("HK$") },
        { QStringLiteral("INR"), QStringLiteral("\u20B9") },
        { QStringLiteral("BRL"), QStringLiteral("R$") },
    };
    return symbols.value(code, code + QLatin1Char(' '));
}

QString formatPrimaryLine(qsizetype chatCount, double usdTotal, qint64 viewerTotal)
{
    return QStringLiteral("Chats: ") + QString::number(chatCount) + QStringLiteral("  \u00B7  $")
        + fixedText(usdTotal, 2) + QStringLiteral("  \u00B7  Viewers: ") + formatViewers(viewerTotal);
}

QString formatOtherCurrencies(const QMap<QString, double> &otherTotals)
{
    QStringList parts;
    parts.reserve(otherTotals.size());
    // QMap orders its keys by UTF-16 code units: plain text order.
    for (auto it = otherTotals.cbegin(); it != otherTotals.cend(); ++it)
        parts.append(currencySymbol(it.key()) + fixedText(it.value(), 2));
    return parts.join(QStringLiteral("  \u00B7  "));
}

} // namespace Format
