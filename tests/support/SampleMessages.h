#pragma once

#include "Enums.h"
#include "Superchat.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Db;
class ListedSuperchats;
class SuperchatListModel;

// Paid messages the tests and benchmarks are made of, and what a list of them holds.
namespace TestSupport {

// A five-dollar message of stream "liveVideo01", received now, as the database would hold it.
Superchat storedMessage(const QString &id);

// A paid message as a chat client reports it; its amount text is the currency code and the amount
// ("USD5.00"), its time label "1:07 PM".
Superchat makeChat(const QString &id, Platform platform, const QString &streamId, const QString &author,
    double amount = 5.0, const QString &currency = QStringLiteral("USD"),
    std::optional<QString> message = std::nullopt, QDateTime receivedAt = QDateTime::currentDateTime(),
    Status status = Status::newMsg);
// The messages as the main screen lists them, in the same order.
void assign(ListedSuperchats &listed, const QList<Superchat> &messages);

// Message number n of a large YouTube sample: five authors, mostly dollars, amounts up to 99.99, every third
// one read, each with its own text.
Superchat sampleChat(int n, const QString &streamId, const QDateTime &receivedAt);
// Stores `count` sample messages, dealt to the streams in turn and received a millisecond apart from a day
// ago on; returns once the last one is stored.
void storeSampleChats(Db &db, int count, const QStringList &streams);

// The ids of the messages, in order.
QStringList ids(const QList<Superchat> &messages);
QStringList ids(const ListedSuperchats &messages);
// The ids of a list model's rows, in order.
QStringList ids(const SuperchatListModel &model);

} // namespace TestSupport
