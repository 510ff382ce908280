/*
 * Builds superchats for tests and benchmarks, from one fixed record to a large numbered series,
 * and reads ids back out of the containers that hold them. The series depends only on the number,
 * the stream and the time passed in, so a test can work out in advance what each message holds.
 * storeSampleChats() feeds that series to the database, and the ids() overloads reduce a list, a
 * ListedSuperchats or a model to the same plain form for comparing order and content.
 */
#include "SampleMessages.h"

#include "Db.h"
#include "ListedSuperchats.h"
#include "SuperchatListModel.h"

#include <QCoroTask>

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

Superchat makeChat(const QString &id, Platform platform, const QString &streamId, const QString &author,
    double amount, const QString &currency, std::optional<QString> message, QDateTime receivedAt,
    Status status)
{
    Superchat chat;
    chat.id = id;
    chat.platform = platform;
    chat.streamId = streamId;
    chat.author = author;
    chat.amountValue = amount;
    chat.currency = currency;
    // The currency text goes straight before two decimals: USD and 5 give USD5.00.
    chat.amountRaw = currency + QString::number(amount, 'f', 2);
    chat.message = std::move(message);
    chat.timestampLabel = QStringLiteral("1:07 PM");
    chat.receivedAt = std::move(receivedAt);
    chat.status = status;
    return chat;
}

void assign(ListedSuperchats &listed, const QList<Superchat> &messages)
{
    listed.clear();
    for (const Superchat &message : messages)
        listed.append(message);
}

// Authors and currencies both repeat every five numbers, so they stay paired: n = 8 gives dave
// with EUR. n must not be negative, as it indexes both lists.
Superchat sampleChat(int n, const QString &streamId, const QDateTime &receivedAt)
{
    static const QStringList authors { QStringLiteral("ann"), QStringLiteral("BOBBY"),
        QStringLiteral("carol"), QStringLiteral("dave"), QStringLiteral("erin") };
    static const QStringList codes { QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("USD"),
        QStringLiteral("EUR"), QStringLiteral("CAD") };
    Superchat chat;
    chat.id = QStringLiteral("m%1").arg(n);
    chat.platform = Platform::youtube;
    chat.streamId = streamId;
    chat.author = authors.at(n % authors.size());
    chat.message = QStringLiteral("thanks for the stream number %1").arg(n);
    // Runs from 0.00 to 99.99 and then starts over: 1234 gives 12.34 and 10000 gives 0.00 again.
    chat.amountValue = double(n % 10000) / 100.0;
    chat.currency = codes.at(n % codes.size());
    chat.amountRaw = QStringLiteral("$%1").arg(chat.amountValue, 0, 'f', 2);
    chat.primaryColor = QStringLiteral("rgba(30,136,229,1.00)");
    chat.timestampLabel = QStringLiteral("1:07 PM");
    chat.receivedAt = receivedAt;
    chat.status = n % 3 == 0 ? Status::acknowledged : Status::newMsg;
    return chat;
}

void storeSampleChats(Db &db, int count, const QStringList &streams)
{
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    // The database stores in the order the inserts were made, so the last one done means all are.
    QCoro::Task<bool> last;
    for (int n = 0; n < count; ++n) {
        // Streams take turns, so the list must not be empty unless count is 0.
        const QString &stream = streams.at(n % streams.size());
        // One millisecond apart, so the times rise with n; 100,000 messages span only 100 seconds
        // and stay in the past.
        last = db.insertSuperchat(sampleChat(n, stream, start.addMSecs(n)), stream);
    }
    // With no inserts, last holds no task to wait for.
    if (count > 0)
        QCoro::waitFor(last);
}

QStringList ids(const QList<Superchat> &messages)
{
    QStringList result;
    result.reserve(messages.size());
    for (const Superchat &message : messages)
        result.append(message.id);
    return result;
}

QStringList ids(const ListedSuperchats &messages)
{
    QStringList result;
    result.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        result.append(messages.id(i));
    return result;
}

QStringList ids(const SuperchatListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.count(); ++row)
        result.append(model.idAt(row));
    return result;
}

} // namespace TestSupport
