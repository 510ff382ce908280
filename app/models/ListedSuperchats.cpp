#include "ListedSuperchats.h"

#include <algorithm>

QHash<QString, qsizetype> ListedSuperchats::countByStream() const
{
    // Counted by key, then named: no text is hashed per message.
    QList<qsizetype> counts(m_texts.size(), 0);
    for (const ListedSuperchat &record : m_records)
        ++counts[record.streamId];
    QHash<QString, qsizetype> result;
    for (qsizetype key = 0; key < counts.size(); ++key) {
        if (counts[key] > 0)
            result.insert(m_texts[key], counts[key]);
    }
    return result;
}

void ListedSuperchats::append(const Superchat &message)
{
    Q_ASSERT(!contains(message.id));
    m_records.append(toRecord(Superchat(message)));
    if (m_slots.size() < slotCountFor(m_records.size()))
        rebuildIds();
    else
        place(m_slots, m_records.size() - 1, m_records.constLast().idHash);
}

void ListedSuperchats::takeNew(CompactSuperchats &loaded)
{
    // Each loaded key maps to this table's key for the same text, found the first time a joining record
    // uses it: the texts of records that do not join are never added.
    QList<quint32> keys(loaded.m_texts.size(), 0);
    const auto map = [&](quint32 &key) {
        if (key == 0)
            return;
        quint32 &mapped = keys[key];
        if (mapped == 0)
            mapped = intern(loaded.m_texts[key]);
        key = mapped;
    };
    // Kept in place, so a load never exists twice. Of several with one id, the first one joins.
    QList<ListedSuperchat> &records = loaded.m_records;
    QList<Slot> seen(loaded.m_idsDistinct ? 0 : slotCountFor(records.size()));
    qsizetype kept = 0;
    for (ListedSuperchat &record : records) {
        if (find(m_slots, m_records.constData(), record.id, record.idHash) >= 0
            || find(seen, records.constData(), record.id, record.idHash) >= 0)
            continue;
        map(record.streamId);
        map(record.author);
        map(record.amountRaw);
        map(record.currency);
        map(record.stickerUrl);
        map(record.primaryColor);
        map(record.timestampLabel);
        map(record.notes);
        if (&record != &records[kept])
            records[kept] = std::move(record);
        if (!seen.isEmpty())
            place(seen, kept, records[kept].idHash);
        ++kept;
    }
    records.resize(kept);
    loaded.m_texts = {};
    loaded.m_index = {};
}

std::optional<QList<qsizetype>> ListedSuperchats::merge(CompactSuperchats loaded)
{
    takeNew(loaded);
    QList<ListedSuperchat> added = std::move(loaded.m_records);
    if (added.isEmpty())
        return QList<qsizetype> {};

    const auto earlier
        = [](const ListedSuperchat &a, const ListedSuperchat &b) { return a.receivedAtMs < b.receivedAtMs; };
    // When the list has been put out of order, it is sorted again as a whole, as it always was.
    if (!std::is_sorted(m_records.cbegin(), m_records.cend(), earlier)) {
        m_records.append(std::move(added));
        std::stable_sort(m_records.begin(), m_records.end(), earlier);
        rebuildIds();
        return std::nullopt;
    }

    if (!std::is_sorted(added.cbegin(), added.cend(), earlier)) {
        // The database gives a stream's messages newest first, equal times in the order they were stored:
        // turned around, with each run of equal times turned back, they are sorted as a stable sort leaves
        // them.
        const auto later = [](const ListedSuperchat &a, const ListedSuperchat &b) {
            return b.receivedAtMs < a.receivedAtMs;
        };
        if (std::is_sorted(added.cbegin(), added.cend(), later)) {
            std::reverse(added.begin(), added.end());
            for (auto run = added.begin(); run != added.end();) {
                const auto end = std::find_if(run, added.end(),
                    [&](const ListedSuperchat &record) { return record.receivedAtMs != run->receivedAtMs; });
                std::reverse(run, end);
                run = end;
            }
        } else {
            std::stable_sort(added.begin(), added.end(), earlier);
        }
    }

    // Merged from the back into the list grown in place: each record moves once.
    const qsizetype listed = m_records.size();
    m_records.resize(listed + added.size());
    ListedSuperchat *list = m_records.data();
    ListedSuperchat *from = added.data();
    QList<qsizetype> insertedAt(added.size());
    qsizetype old = listed - 1;
    qsizetype next = added.size() - 1;
    for (qsizetype to = m_records.size() - 1; next >= 0; --to) {
        // On equal times the listed message stays first.
        if (old >= 0 && from[next].receivedAtMs < list[old].receivedAtMs) {
            list[to] = std::move(list[old--]);
        } else {
            list[to] = std::move(from[next]);
            insertedAt[next--] = to;
        }
    }
    rebuildIds();
    return insertedAt;
}

qsizetype ListedSuperchats::removeStream(const QString &streamId)
{
    const quint32 key = keyOf(streamId);
    if (key == 0)
        return 0;
    const qsizetype removed
        = m_records.removeIf([key](const ListedSuperchat &record) { return record.streamId == key; });
    compactTexts();
    rebuildIds();
    return removed;
}

void ListedSuperchats::clear()
{
    clearRecordsAndTexts();
    m_slots = {};
}

qsizetype ListedSuperchats::slotCountFor(qsizetype records)
{
    qsizetype slots = 16;
    while (slots < 2 * records)
        slots *= 2;
    return slots;
}

qsizetype ListedSuperchats::find(
    const QList<Slot> &slots, const ListedSuperchat *records, QStringView id, quint32 hash)
{
    if (slots.isEmpty())
        return -1;
    const size_t mask = size_t(slots.size() - 1);
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &entry = slots[qsizetype(slot)];
        if (entry.entry == 0)
            return -1;
        if (entry.hash == hash && records[entry.entry - 1].id == id)
            return qsizetype(entry.entry - 1);
    }
}

void ListedSuperchats::place(QList<Slot> &slots, qsizetype index, quint32 hash)
{
    const size_t mask = size_t(slots.size() - 1);
    size_t slot = hash & mask;
    while (slots[qsizetype(slot)].entry != 0)
        slot = (slot + 1) & mask;
    slots[qsizetype(slot)] = Slot { quint32(index + 1), hash };
}

void ListedSuperchats::rebuildIds()
{
    m_slots = QList<Slot>(slotCountFor(m_records.size()));
    for (qsizetype i = 0; i < m_records.size(); ++i)
        place(m_slots, i, m_records.at(i).idHash);
}
