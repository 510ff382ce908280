#include "ListedSuperchats.h"

#include "LocalClock.h"

#include <algorithm>

// What a listed message costs besides its own id and text; the figures in the performance notes rely on it.
static_assert(sizeof(void *) != 8 || sizeof(ListedSuperchat) <= 112);

std::optional<QString> ListedSuperchats::message(qsizetype i) const
{
    const ListedSuperchat &record = m_records[i];
    if (!record.hasMessage)
        return std::nullopt;
    return record.message;
}

std::optional<QDateTime> ListedSuperchats::fulfilledAt(qsizetype i) const
{
    const qint64 ms = m_records[i].fulfilledAtMs;
    if (ms == ListedSuperchat::NoTime)
        return std::nullopt;
    return toDateTime(ms, nullptr);
}

std::optional<QString> ListedSuperchats::optionalText(quint32 key) const
{
    if (key == 0)
        return std::nullopt;
    return m_texts[key];
}

qint64 ListedSuperchats::toMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : ListedSuperchat::InvalidTime;
}

QDateTime ListedSuperchats::toDateTime(qint64 ms, LocalClock *clock)
{
    if (ms == ListedSuperchat::InvalidTime)
        return {};
    return clock ? clock->at(ms) : QDateTime::fromMSecsSinceEpoch(ms);
}

Superchat ListedSuperchats::superchat(qsizetype i) const
{
    return build(i, nullptr);
}

QList<Superchat> ListedSuperchats::superchats() const
{
    QList<Superchat> result;
    result.reserve(m_records.size());
    // One zone lookup per span between its transitions, not one per message.
    LocalClock clock;
    for (qsizetype i = 0; i < m_records.size(); ++i)
        result.append(build(i, &clock));
    return result;
}

Superchat ListedSuperchats::build(qsizetype i, LocalClock *clock) const
{
    const ListedSuperchat &record = m_records[i];
    Superchat chat;
    chat.id = record.id;
    chat.platform = Platform(record.platform);
    chat.streamId = text(record.streamId);
    chat.type = MessageType(record.type);
    chat.author = text(record.author);
    chat.amountRaw = text(record.amountRaw);
    chat.amountValue = record.amountValue;
    chat.currency = text(record.currency);
    chat.message = message(i);
    chat.stickerUrl = optionalText(record.stickerUrl);
    chat.primaryColor = optionalText(record.primaryColor);
    chat.timestampLabel = text(record.timestampLabel);
    chat.receivedAt = toDateTime(record.receivedAtMs, clock);
    chat.status = Status(record.status);
    if (record.fulfilledAtMs != ListedSuperchat::NoTime)
        chat.fulfilledAt = toDateTime(record.fulfilledAtMs, clock);
    chat.notes = optionalText(record.notes);
    return chat;
}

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

quint32 ListedSuperchats::intern(const QString &text, quint32 &hint)
{
    // A load shares each repeated text among its rows: the same buffer as the entry found last time for
    // this field is that entry, without hashing the text. (A text is held once, so a buffer shared with
    // any entry can only be that entry's.)
    if (hint != 0 && hint < quint32(m_texts.size()) && m_texts[hint].constData() == text.constData()
        && m_texts[hint].size() == text.size())
        return hint;
    hint = intern(text);
    return hint;
}

quint32 ListedSuperchats::intern(const QString &text)
{
    const auto found = m_index.constFind(text);
    if (found != m_index.cend())
        return *found;
    const auto key = quint32(m_texts.size());
    m_texts.append(text);
    m_index.insert(text, key);
    return key;
}

ListedSuperchat ListedSuperchats::toRecord(Superchat &&message)
{
    ListedSuperchat record;
    record.id = std::move(message.id);
    record.hasMessage = message.message.has_value();
    if (message.message)
        record.message = std::move(*message.message);
    record.streamId = intern(message.streamId, m_hints.streamId);
    record.author = intern(message.author, m_hints.author);
    record.amountRaw = intern(message.amountRaw, m_hints.amountRaw);
    record.currency = intern(message.currency, m_hints.currency);
    record.stickerUrl = intern(message.stickerUrl, m_hints.stickerUrl);
    record.primaryColor = intern(message.primaryColor, m_hints.primaryColor);
    record.timestampLabel = intern(message.timestampLabel, m_hints.timestampLabel);
    record.notes = intern(message.notes, m_hints.notes);
    record.amountValue = message.amountValue;
    record.receivedAtMs = toMs(message.receivedAt);
    record.fulfilledAtMs = message.fulfilledAt ? toMs(*message.fulfilledAt) : ListedSuperchat::NoTime;
    record.platform = quint8(message.platform);
    record.type = quint8(message.type);
    record.status = quint8(message.status);
    return record;
}

void ListedSuperchats::append(const Superchat &message)
{
    Q_ASSERT(!contains(message.id));
    m_records.append(toRecord(Superchat(message)));
    if (m_slots.size() < slotCountFor(m_records.size()))
        rebuildIds();
    else
        place(m_slots, m_records.constData(), m_records.size() - 1);
}

std::optional<QList<qsizetype>> ListedSuperchats::merge(QList<Superchat> messages)
{
    messages.removeIf([this](const Superchat &message) { return contains(message.id); });
    if (messages.isEmpty())
        return QList<qsizetype> {};
    // The full records go as soon as their compact ones exist: their own texts move over, and the repeated
    // ones are looked up in the table. Of several with one id, the first one joins.
    QList<ListedSuperchat> added;
    added.reserve(messages.size());
    QList<quint32> batch(slotCountFor(messages.size()), 0);
    for (Superchat &message : messages) {
        if (find(batch, added.constData(), message.id) >= 0)
            continue;
        added.append(toRecord(std::move(message)));
        place(batch, added.constData(), added.size() - 1);
    }
    batch = {};
    messages = {};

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
    m_records.clear();
    m_texts = { QString() };
    m_index.clear();
    m_slots = {};
}

void ListedSuperchats::compactTexts()
{
    // Old key -> new key, 0 for a text no record uses.
    QList<quint32> renumbered(m_texts.size(), 0);
    QList<QString> texts { QString() };
    QHash<QString, quint32> index;
    const auto keep = [&](quint32 &key) {
        if (key == 0)
            return;
        quint32 &now = renumbered[key];
        if (now == 0) {
            now = quint32(texts.size());
            texts.append(m_texts[key]);
            index.insert(m_texts[key], now);
        }
        key = now;
    };
    for (ListedSuperchat &record : m_records) {
        keep(record.streamId);
        keep(record.author);
        keep(record.amountRaw);
        keep(record.currency);
        keep(record.stickerUrl);
        keep(record.primaryColor);
        keep(record.timestampLabel);
        keep(record.notes);
    }
    m_texts = std::move(texts);
    m_index = std::move(index);
}

qsizetype ListedSuperchats::slotCountFor(qsizetype records)
{
    qsizetype slots = 16;
    while (slots < 2 * records)
        slots *= 2;
    return slots;
}

size_t ListedSuperchats::slotOf(QStringView id, qsizetype slotCount) const
{
    // Seeded per process: ids come from the network, and a known hash would let a chat crowd one run.
    return qHash(id, QHashSeed::globalSeed()) & size_t(slotCount - 1);
}

qsizetype ListedSuperchats::find(
    const QList<quint32> &slots, const ListedSuperchat *records, QStringView id) const
{
    if (slots.isEmpty())
        return -1;
    const size_t mask = size_t(slots.size() - 1);
    for (size_t slot = slotOf(id, slots.size());; slot = (slot + 1) & mask) {
        const quint32 entry = slots[qsizetype(slot)];
        if (entry == 0)
            return -1;
        if (records[entry - 1].id == id)
            return qsizetype(entry - 1);
    }
}

void ListedSuperchats::place(QList<quint32> &slots, const ListedSuperchat *records, qsizetype index) const
{
    const size_t mask = size_t(slots.size() - 1);
    size_t slot = slotOf(records[index].id, slots.size());
    while (slots[qsizetype(slot)] != 0)
        slot = (slot + 1) & mask;
    slots[qsizetype(slot)] = quint32(index + 1);
}

void ListedSuperchats::rebuildIds()
{
    m_slots = QList<quint32>(slotCountFor(m_records.size()), 0);
    for (qsizetype i = 0; i < m_records.size(); ++i)
        place(m_slots, m_records.constData(), i);
}
