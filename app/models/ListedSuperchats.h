#pragma once

#include "CompactSuperchats.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The paid messages the main screen lists, in their order and held compactly (see CompactSuperchats),
// with an index of their ids: no id is listed twice. The table drops the texts no message uses any more
// when a stream's messages are removed or the list is cleared, so a long session does not keep the
// authors of streams stopped long ago.
class ListedSuperchats : public CompactSuperchats
{
public:
    void setStatus(qsizetype i, Status status) { m_records[i].status = quint8(status); }
    // The index of the message with this id, -1 when none is listed.
    qsizetype indexOf(const QString &id) const
    {
        return find(m_slots, m_records.constData(), id, hashOf(id));
    }
    bool contains(const QString &id) const { return indexOf(id) >= 0; }

    // The number of messages of each stream.
    QHash<QString, qsizetype> countByStream() const;

    // Adds a message whose id is not listed yet at the end.
    void append(const Superchat &message);
    // Merges the loaded messages whose ids are not listed yet (the first of several with one id) into the
    // list by time of arrival. The list, when it is in that order, keeps it and each message joins after
    // the listed ones of the same time; the messages themselves are put in order first, keeping the order
    // of equal times (as a stable sort does). Answers the new indices of the merged messages, ascending;
    // none when the list was out of order (a clock set back), in which case the whole list was sorted
    // again, stably.
    std::optional<QList<qsizetype>> merge(CompactSuperchats loaded);
    // Removes every message of the stream; answers how many went.
    qsizetype removeStream(const QString &streamId);
    void clear();

private:
    // The id index: open addressing over the records, a power of two of slots at least twice the number of
    // records. A slot holds the index of a record + 1 (0 when empty) and the hash of its id, so a lookup
    // reads a record only where the hashes agree and the index is rebuilt from the records' hashes alone.
    // Eight bytes a slot, where a hash of the ids would hold each id again with its index.
    struct Slot
    {
        quint32 entry = 0;
        quint32 hash = 0;
    };
    static qsizetype slotCountFor(qsizetype records);
    static qsizetype find(
        const QList<Slot> &slots, const ListedSuperchat *records, QStringView id, quint32 hash);
    static void place(QList<Slot> &slots, qsizetype index, quint32 hash);
    void rebuildIds();
    // Keeps the loaded records that join, in their order, with their keys mapped into this table.
    void takeNew(CompactSuperchats &loaded);

    QList<Slot> m_slots;
};
