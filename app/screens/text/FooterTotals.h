#pragma once

#include "Superchat.h"

#include <QHash>
#include <QMap>
#include <QString>

// What the footer sums over the messages a tab lists: their number, the US-dollar total and the totals of
// every other currency. A message without a currency (its amount's sign was unknown) is counted among the
// chats but in no total. Messages are added and removed one at a time in O(1), so a list of 100,000 messages
// never has to be summed again when one arrives. Sums are kept exactly (in fixed point), so a total does
// not depend on the order of additions and removals, and removing everything that was added gives zero.
class FooterTotals
{
public:
    void add(const Superchat &message) { add(message.currency, message.amountValue); }
    void add(const QString &currency, double amountValue);
    // Takes back a message given to add() before; a message of a currency that holds nothing is ignored.
    void remove(const Superchat &message);
    void clear();

    qsizetype chatCount() const { return m_chatCount; }
    // The messages whose currency is exactly "USD" (case-sensitive: "usd" is another currency).
    double usdTotal() const;
    // Every other currency among the messages, ordered by code.
    QMap<QString, double> otherTotals() const;

    template<typename Range> static FooterTotals of(const Range &messages)
    {
        FooterTotals totals;
        for (const auto &message : messages)
            totals.add(deref(message));
        return totals;
    }

private:
    // Amounts in units of 2^-64: an integer sum is exact and order-free.
    __extension__ typedef __int128 Fixed;
    struct Sum
    {
        qsizetype count = 0;
        Fixed total = 0;
    };

    static Fixed toFixed(double amount);
    static double toDouble(Fixed total);
    static const Superchat &deref(const Superchat &message) { return message; }
    static const Superchat &deref(const Superchat *message) { return *message; }

    qsizetype m_chatCount = 0;
    qsizetype m_uncountedCount = 0; // messages without a currency: in the count, in no total
    QHash<QString, Sum> m_sums;     // by currency code, only codes with at least one message
};

namespace Format {

// The code's symbol as written before an amount: "€", "CA$", …; an unknown code followed by a blank.
QString currencySymbol(const QString &code);

// "Chats: 3  ·  $25.00  ·  Viewers: 1.2K".
QString formatPrimaryLine(qsizetype chatCount, double usdTotal, qint64 viewerTotal);

// "CA$5.00  ·  CHF 12.00  ·  €10.00": codes in plain text order, two decimals each. Empty when there are
// none.
QString formatOtherCurrencies(const QMap<QString, double> &otherTotals);

} // namespace Format
