#include "CompactSuperchats.h"

#include "LocalClock.h"

#include <QHashFunctions>

// What a listed message costs besides its own id and text; the figures in the performance notes rely on it.
static_assert(sizeof(void *) != 8 || sizeof(ListedSuperchat) <= 112);

std::optional<QString> CompactSuperchats::message(qsizetype i) const
{
    const ListedSuperchat &record = m_records[i];
    if (!record.hasMessage)
        return std::nullopt;
    return record.message;
}

std::optional<QDateTime> CompactSuperchats::fulfilledAt(qsizetype i) const
{
    const qint64 ms = m_records[i].fulfilledAtMs;
    if (ms == ListedSuperchat::NoTime)
        return std::nullopt;
    return toDateTime(ms, nullptr);
}

std::optional<QString> CompactSuperchats::optionalText(quint32 key) const
{
    if (key == 0)
        return std::nullopt;
    return m_texts[key];
}

qint64 CompactSuperchats::toMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : ListedSuperchat::InvalidTime;
}

QDateTime CompactSuperchats::toDateTime(qint64 ms, LocalClock *clock)
{
    if (ms == ListedSuperchat::InvalidTime)
        return {};
    return clock ? clock->at(ms) : QDateTime::fromMSecsSinceEpoch(ms);
}

Superchat CompactSuperchats::superchat(qsizetype i) const
{
    return build(i, nullptr);
}

QList<Superchat> CompactSuperchats::superchats() const
{
    QList<Superchat> result;
    result.reserve(m_records.size());
    // One zone lookup per span between its transitions, not one per message.
    LocalClock clock;
    for (qsizetype i = 0; i < m_records.size(); ++i)
        result.append(build(i, &clock));
    return result;
}

Superchat CompactSuperchats::build(qsizetype i, LocalClock *clock) const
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

quint32 CompactSuperchats::intern(const QString &text, quint32 &hint)
{
    // Messages of one stream mostly share the buffers of their repeated texts (its id, a rebuilt record's
    // texts): the same buffer as the entry found last time for this field is that entry, without hashing
    // the text. (A text is held once, so a buffer shared with any entry can only be that entry's.)
    if (hint != 0 && hint < quint32(m_texts.size()) && m_texts[hint].constData() == text.constData()
        && m_texts[hint].size() == text.size())
        return hint;
    hint = intern(text);
    return hint;
}

quint32 CompactSuperchats::intern(const QString &text)
{
    const auto found = m_index.constFind(text);
    if (found != m_index.cend())
        return *found;
    const auto key = quint32(m_texts.size());
    m_texts.append(text);
    m_index.insert(text, key);
    return key;
}

ListedSuperchat CompactSuperchats::toRecord(Superchat &&message)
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
    record.idHash = hashOf(record.id);
    return record;
}

void CompactSuperchats::compactTexts()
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

void CompactSuperchats::append(Superchat message)
{
    m_records.append(toRecord(std::move(message)));
}

void CompactSuperchats::append(ListedSuperchat &&record)
{
    record.idHash = hashOf(record.id);
    m_records.append(std::move(record));
}

quint32 CompactSuperchats::hashOf(QStringView id)
{
    const size_t hash = qHash(id, QHashSeed::globalSeed());
    return quint32(hash ^ (quint64(hash) >> 32));
}

void CompactSuperchats::clearRecordsAndTexts()
{
    m_records.clear();
    m_texts = { QString() };
    m_index.clear();
    m_hints = {};
}
