#include "PaidAlert.h"

#include <cmath>

PaidAlert PaidAlert::of(const Superchat &message)
{
    const QString author = message.author.trimmed().isEmpty() ? QStringLiteral("Someone") : message.author;
    QString body;
    if (message.message && !message.message->isEmpty())
        body = *message.message;
    else
        body = message.type == MessageType::sticker ? QStringLiteral("(sticker)")
                                                    : QStringLiteral("(no message)");
    return { author + QStringLiteral(" · ") + message.amountRaw, body };
}

PaidAlert PaidAlert::sample()
{
    return { QStringLiteral("Zellmark · $5.00"),
        QStringLiteral("This is a test alert. Thanks for streaming!") };
}

bool PaidAlert::passes(const AlertPreferences &preferences, const Superchat &message)
{
    if (!preferences.enabled)
        return false;
    // An amount without a currency (its sign was unknown) cannot be held against any minimum: it alerts
    // as an amount in another currency does.
    if (message.currency.isEmpty()
        || message.currency.compare(preferences.minimumCurrency, Qt::CaseInsensitive) != 0)
        return true;
    // Amounts are parsed from text such as "$4.99": compare to the cent, so 4.99 reaches a minimum of 4.99
    // whatever the binary rounding of either.
    return std::llround(message.amountValue * 100) >= std::llround(preferences.minimumAmount * 100);
}
