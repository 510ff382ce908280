#pragma once

#include "Enums.h"
#include "Superchat.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <limits>
#include <optional>

class LocalClock;

// One paid message as the main screen keeps it: its id and message text are its own, every text that many
// messages repeat is the index of an entry of the list's text table, and its times are milliseconds since
// the epoch. About a third of a full record.
struct ListedSuperchat
{
    // What a time field holds when the record has no time there, and when it holds an invalid date-time.
    static constexpr qint64 NoTime = std::numeric_limits<qint64>::min();
    static constexpr qint64 InvalidTime = NoTime + 1;

    QString id;
    QString message; // meaningful only with hasMessage
    // Indices into the text table; 0 means none for the optional ones (stickerUrl, primaryColor, notes).
    quint32 streamId = 0;
    quint32 author = 0;
    quint32 amountRaw = 0;
    quint32 currency = 0;
    quint32 stickerUrl = 0;
    quint32 primaryColor = 0;
    quint32 timestampLabel = 0;
    quint32 notes = 0;
    double amountValue = 0.0;
    qint64 receivedAtMs = InvalidTime;
    qint64 fulfilledAtMs = NoTime;
    // The enumerations in a byte each (their members fit), so the record stays within 112 bytes.
    quint8 platform = quint8(Platform::youtube);
    quint8 type = quint8(MessageType::superchat);
    quint8 status = quint8(Status::newMsg);
    bool hasMessage = false;
};

// Texts move by their bytes, the rest are plain values: the list grows by reallocating in place.
Q_DECLARE_TYPEINFO(ListedSuperchat, Q_RELOCATABLE_TYPE);

// The paid messages the main screen lists, in their order, held compactly: one record per message and one
// table of the texts they repeat (stream ids, authors, amounts, currencies, colours, stickers, time labels,
// notes), each text held once. Readers take single fields by index and never build a whole record; the few
// callers that need one get it rebuilt by value (its texts are shared, not copied). The table drops the
// texts no message uses any more when a stream's messages are removed or the list is cleared, so a long
// session does not keep the authors of streams stopped long ago.
class ListedSuperchats
{
public:
    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }

    const QString &id(qsizetype i) const { return m_records[i].id; }
    Platform platform(qsizetype i) const { return Platform(m_records[i].platform); }
    const QString &streamId(qsizetype i) const { return text(m_records[i].streamId); }
    MessageType type(qsizetype i) const { return MessageType(m_records[i].type); }
    const QString &author(qsizetype i) const { return text(m_records[i].author); }
    const QString &amountRaw(qsizetype i) const { return text(m_records[i].amountRaw); }
    double amountValue(qsizetype i) const { return m_records[i].amountValue; }
    const QString &currency(qsizetype i) const { return text(m_records[i].currency); }
    bool hasMessage(qsizetype i) const { return m_records[i].hasMessage; }
    // The message text, empty when there is none (see hasMessage).
    const QString &messageText(qsizetype i) const { return m_records[i].message; }
    std::optional<QString> message(qsizetype i) const;
    std::optional<QString> stickerUrl(qsizetype i) const { return optionalText(m_records[i].stickerUrl); }
    std::optional<QString> primaryColor(qsizetype i) const { return optionalText(m_records[i].primaryColor); }
    const QString &timestampLabel(qsizetype i) const { return text(m_records[i].timestampLabel); }
    qint64 receivedAtMs(qsizetype i) const { return m_records[i].receivedAtMs; }
    // The time of receipt as a local date-time at the same instant.
    QDateTime receivedAt(qsizetype i) const { return toDateTime(m_records[i].receivedAtMs, nullptr); }
    Status status(qsizetype i) const { return Status(m_records[i].status); }
    void setStatus(qsizetype i, Status status) { m_records[i].status = quint8(status); }
    std::optional<QDateTime> fulfilledAt(qsizetype i) const;
    std::optional<QString> notes(qsizetype i) const { return optionalText(m_records[i].notes); }
    // The index of the message with this id, -1 when none is listed.
    qsizetype indexOf(const QString &id) const { return find(m_slots, m_records.constData(), id); }
    bool contains(const QString &id) const { return indexOf(id) >= 0; }

    // The whole record, rebuilt.
    Superchat superchat(qsizetype i) const;
    // The number of messages of each stream.
    QHash<QString, qsizetype> countByStream() const;
    // Every record, rebuilt, in order.
    QList<Superchat> superchats() const;

    // Adds a message whose id is not listed yet at the end.
    void append(const Superchat &message);
    // Merges the messages whose ids are not listed yet (the first of several with one id) into the list by
    // time of arrival. The list, when it is in that order, keeps it and each message joins after the listed
    // ones of the same time; the messages themselves are put in order first, keeping the order of equal
    // times (as a stable sort does). Answers the new indices of the merged messages, ascending; none when
    // the list was out of order (a clock set back), in which case the whole list was sorted again, stably.
    std::optional<QList<qsizetype>> merge(QList<Superchat> messages);
    // Removes every message of the stream; answers how many went.
    qsizetype removeStream(const QString &streamId);
    void clear();

    // The number of texts the table holds (for tests: shared texts are held once, unused ones dropped).
    qsizetype textCount() const { return m_texts.size() - 1; }

private:
    const QString &text(quint32 key) const { return m_texts[key]; }
    // The key a text has in the table, 0 when no message holds it.
    quint32 keyOf(const QString &text) const { return m_index.value(text, 0); }
    std::optional<QString> optionalText(quint32 key) const;
    quint32 intern(const QString &text);
    quint32 intern(const QString &text, quint32 &hint);
    quint32 intern(const std::optional<QString> &text, quint32 &hint)
    {
        return text ? intern(*text, hint) : 0;
    }
    ListedSuperchat toRecord(Superchat &&message);
    Superchat build(qsizetype i, LocalClock *clock) const;
    static qint64 toMs(const QDateTime &time);
    static QDateTime toDateTime(qint64 ms, LocalClock *clock);
    // Drops the texts no record uses and renumbers the records' keys.
    void compactTexts();
    // The id index: open addressing over the records, each slot the index of a record + 1 or 0 when empty,
    // a power of two at least twice the number of records. Four bytes a slot, where a hash of the ids would
    // hold each id again with its index.
    static qsizetype slotCountFor(qsizetype records);
    size_t slotOf(QStringView id, qsizetype slotCount) const;
    qsizetype find(const QList<quint32> &slots, const ListedSuperchat *records, QStringView id) const;
    void place(QList<quint32> &slots, const ListedSuperchat *records, qsizetype index) const;
    void rebuildIds();

    QList<ListedSuperchat> m_records;
    // Entry 0 stands for "none" and is never looked up.
    QList<QString> m_texts { QString() };
    QHash<QString, quint32> m_index;
    QList<quint32> m_slots;
    // Per field, the key its last text had.
    struct Hints
    {
        quint32 streamId = 0, author = 0, amountRaw = 0, currency = 0, stickerUrl = 0, primaryColor = 0,
                timestampLabel = 0, notes = 0;
    } m_hints;
};
