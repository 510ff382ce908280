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
    QString currency; // ISO 4217 code; empty when the amount's sign is unknown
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

    // "CA$10.00" -> (10.0, "CAD"), "KD 1.500" -> (1.5, "KWD"). Never fails: what cannot be read is 0 in
    // the parsed currency. A sign the reader does not know gives no currency (the empty text), so that no
    // total counts the amount as something it is not; a bare number is in dollars. Separators are read
    // by the number of decimals the currency is shown with. `knownCurrency`, when the platform names the
    // currency apart from the text, decides that in place of the parsed code.
    static std::pair<double, QString> _parseAmount(
        const QString &text, const std::optional<QString> &knownCurrency = std::nullopt);
    // "CA$" -> "CAD", "د.ك.‏" -> "KWD"; three capital letters are taken as the code; anything unknown
    // gives the empty text.
    static QString _currencyFromSymbol(const QString &symbol);

    friend bool operator==(const Superchat &, const Superchat &) = default;
};

// Every member moves by its bytes (Qt's texts and date-times, and optionals of them), so a list of messages
// grows by reallocating in place instead of moving each record into a second block.
Q_DECLARE_TYPEINFO(Superchat, Q_RELOCATABLE_TYPE);
