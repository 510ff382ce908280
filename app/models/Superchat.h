#pragma once

#include "Enums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

// One paid message: a YouTube Super Chat or Super Sticker, or a Rumble rant. Only status changes after
// construction. Built by fromScrapedJson (chat clients) and by the database's row mapping.
struct Superchat
{
    QString id; // empty when the platform gave none
    Platform platform = Platform::youtube;
    QString streamId;
    MessageType type = MessageType::superchat;
    QString author;
    QString amountRaw;
    double amountValue = 0.0;
    QString currency;
    std::optional<QString> message;
    std::optional<QString> stickerUrl;
    std::optional<QString> primaryColor;
    QString timestampLabel;
    QDateTime receivedAt;
    Status status = Status::newMsg;
    std::optional<QDateTime> fulfilledAt;
    std::optional<QString> notes;

    // Turns the map a chat client filled for one paid message into a record received now.
    // Throws TypeError when a key holds a value of the wrong JSON kind.
    static Superchat fromScrapedJson(const QJsonObject &map, Platform platform, const QString &streamId);
    // The same with the time of receipt given, for readers that convert many times through one clock.
    static Superchat fromScrapedJson(
        const QJsonObject &map, Platform platform, const QString &streamId, const QDateTime &receivedAt);

    // "CA$10.00" -> (10.0, "CAD"). Never fails: what cannot be read is 0 in the parsed currency.
    // `knownCurrency`, when the platform names the currency apart from the text, decides how the
    // separators are read in place of the parsed code (three decimals for KWD and its like).
    static std::pair<double, QString> _parseAmount(
        const QString &text, const std::optional<QString> &knownCurrency = std::nullopt);
    // "CA$" -> "CAD"; three capital letters are taken as the code; anything unknown is "USD".
    static QString _currencyFromSymbol(const QString &symbol);

    friend bool operator==(const Superchat &, const Superchat &) = default;
};

// Every member moves by its bytes (Qt's texts and date-times, and optionals of them), so a list of messages
// grows by reallocating in place instead of moving each record into a second block.
Q_DECLARE_TYPEINFO(Superchat, Q_RELOCATABLE_TYPE);
