#pragma once

#include "Enums.h"
#include "Superchat.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <limits>
#include <optional>

class LocalClock;

// One paid message held compactly: its id and message text are its own, every text that many messages
// repeat is the index of an entry of its list's text table, and its times are milliseconds since the
// epoch. About a third of a full record.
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
    // CompactSuperchats::hashOf(id), made where the record is (a load: on the database's thread), so the
    // list's id index is built and grown without reading an id again.
    quint32 idHash = 0;
};

// Texts move by their bytes, the rest are plain values: the list grows by reallocating in place.
Q_DECLARE_TYPEINFO(ListedSuperchat, Q_RELOCATABLE_TYPE);

// Paid messages in compact records with one table of the texts they repeat (stream ids, authors, amounts,
// currencies, colours, stickers, time labels, notes), each text held once. A database load builds one on
// its own thread, so a large load never exists as full records; the main screen's list is one too (see
// ListedSuperchats), which merges loads into itself. Readers take single fields by index; a whole record
// is rebuilt by value only for the callers that need one (its texts are shared, not copied).
class CompactSuperchats
{
public:
    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    void reserve(qsizetype size) { m_records.reserve(size); }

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
    std::optional<QDateTime> fulfilledAt(qsizetype i) const;
    std::optional<QString> notes(qsizetype i) const { return optionalText(m_records[i].notes); }

    // The whole record, rebuilt.
    Superchat superchat(qsizetype i) const;
    // Every record, rebuilt, in order.
    QList<Superchat> superchats() const;

    // Adds a message at the end; ids are not looked at here (the list that merges these keeps the first of
    // several with one id).
    void append(Superchat message);
    // Adds a record whose text fields are keys of this table (see intern).
    void append(ListedSuperchat &&record);
    // The key of a text in the table, added when new.
    quint32 intern(const QString &text);
    // Tells that no two records have one id (rows of a table keyed by id), so a merge need not check.
    void setIdsDistinct() { m_idsDistinct = true; }
    // The number of texts the table holds (for tests: shared texts are held once, unused ones dropped).
    qsizetype textCount() const { return m_texts.size() - 1; }

    // The key a text has in the table, 0 when it holds none.
    quint32 keyOf(const QString &text) const { return m_index.value(text, 0); }

protected:
    // The hash of an id, seeded per process: ids come from the network, and a known hash would let a chat
    // crowd one run of the list's id index.
    static quint32 hashOf(QStringView id);
    static qint64 toMs(const QDateTime &time);
    static QDateTime toDateTime(qint64 ms, LocalClock *clock);
    const QString &text(quint32 key) const { return m_texts[key]; }
    std::optional<QString> optionalText(quint32 key) const;
    quint32 intern(const QString &text, quint32 &hint);
    quint32 intern(const std::optional<QString> &text, quint32 &hint)
    {
        return text ? intern(*text, hint) : 0;
    }
    ListedSuperchat toRecord(Superchat &&message);
    Superchat build(qsizetype i, LocalClock *clock) const;
    void clearRecordsAndTexts();
    // Drops the texts no record uses and renumbers the records' keys.
    void compactTexts();

    QList<ListedSuperchat> m_records;
    // Entry 0 stands for "none" and is never looked up.
    QList<QString> m_texts { QString() };
    QHash<QString, quint32> m_index;
    bool m_idsDistinct = false;
    // Per field, the key its last text had.
    struct Hints
    {
        quint32 streamId = 0, author = 0, amountRaw = 0, currency = 0, stickerUrl = 0, primaryColor = 0,
                timestampLabel = 0, notes = 0;
    } m_hints;

    // The list merges loads: it takes their records and maps their keys into its own table.
    friend class ListedSuperchats;
};
