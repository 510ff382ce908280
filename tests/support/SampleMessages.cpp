#include "SampleMessages.h"

#include <QDateTime>

namespace TestSupport {

Superchat storedMessage(const QString &id)
{
    Superchat message;
    message.id = id;
    message.streamId = QStringLiteral("liveVideo01");
    message.author = QStringLiteral("Ada");
    message.amountRaw = QStringLiteral("$5.00");
    message.amountValue = 5.0;
    message.currency = QStringLiteral("USD");
    message.timestampLabel = QStringLiteral("8:01 PM");
    message.receivedAt = QDateTime::currentDateTime();
    return message;
}

} // namespace TestSupport
