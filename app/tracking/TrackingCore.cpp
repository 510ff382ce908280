#include "TrackingCore.h"

#include "Db.h"
#include "FreedMemory.h"
#include "Settings.h"
#include "StreamClients.h"
#include "UnawaitedTask.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

TrackingCore::TrackingCore(TrackingOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_db(m_options.db ? *m_options.db : Db::instance())
{
    QPointer<TrackingCore> self(this);
    StreamClients::Events events;
    events.superchat = [self](const QString &id, const Superchat &message) {
        if (self)
            self->_onSuperchatFor(id, message);
    };
    events.status = [self](const QString &id, const ChatStatus &status) {
        if (self)
            self->_onStatus(id, status);
    };
    events.viewers = [self](const QString &id, std::optional<int> count) {
        if (self)
            self->_onViewerCount(id, count);
    };
    events.metaStored = [self](const QString &id, const std::optional<StreamMeta> &meta) {
        if (self)
            self->showStoredMeta(id, meta);
    };
    m_clients = new StreamClients(m_options, m_db, std::move(events), this);
}

TrackingCore::~TrackingCore()
{
    dispose();
}

void TrackingCore::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_clients->disposeAll();
    // Left running, a client would go on polling and storing messages for a front end that is gone.
    for (ActiveStream &stream : _activeStreams)
        m_clients->stopClient(stream);
}

StorageStatus *TrackingCore::storage() const
{
    return m_db.status();
}

ActiveStream *TrackingCore::_findActive(const QString &streamId)
{
    const int row = streamRow(streamId);
    return row < 0 ? nullptr : &_activeStreams[row];
}

const ActiveStream *TrackingCore::_findActive(const QString &streamId) const
{
    const int row = streamRow(streamId);
    return row < 0 ? nullptr : &_activeStreams[row];
}

int TrackingCore::streamRow(const QString &streamId) const
{
    for (int row = 0; row < _activeStreams.size(); ++row) {
        if (_activeStreams[row].ref.id == streamId)
            return row;
    }
    return -1;
}

void TrackingCore::showNotice(const QString &text)
{
    Q_EMIT noticeRequested(text, 4);
}

// ---- Resuming last time's streams

QCoro::Task<> TrackingCore::loadResumable()
{
    if (!m_options.rememberStreams)
        co_return;
    QPointer<TrackingCore> self(this);
    QCoro::Task<QStringList> reading = Settings::getTrackedStreams();
    const QStringList kept = co_await reading;
    // A stream added meanwhile has already replaced what was kept.
    if (self && self->isMounted() && self->_activeStreams.isEmpty() && self->m_loading.isEmpty())
        self->setResumable(kept);
}

void TrackingCore::resumeStreams()
{
    const QStringList addresses = m_resumable;
    setResumable({});
    for (const QString &address : addresses)
        startUnawaited(addAddress(address), "resuming a stream");
}

void TrackingCore::dismissResume()
{
    if (m_resumable.isEmpty())
        return;
    setResumable({});
    rememberStreams();
}

void TrackingCore::setResumable(const QStringList &addresses)
{
    if (addresses == m_resumable)
        return;
    m_resumable = addresses;
    Q_EMIT resumableChanged();
}

void TrackingCore::rememberStreams()
{
    if (!m_options.rememberStreams || !isMounted())
        return;
    QStringList addresses;
    for (const ActiveStream &stream : std::as_const(_activeStreams))
        addresses.append(stream.ref.url);
    startUnawaited(Settings::setTrackedStreams(addresses), "keeping the tracked streams");
}

// ---- Adding, stopping, reloading

QCoro::Task<bool> TrackingCore::addAddress(QString address)
{
    if (!isMounted())
        co_return false;
    const std::optional<StreamRef> parsed = StreamRef::parse(address);
    if (!parsed) {
        showNotice(QStringLiteral("Paste a YouTube or Rumble live URL."));
        co_return false;
    }
    const StreamRef ref = *parsed;
    // A stream still loading counts as tracked, so a quick second add cannot track it twice or push a
    // platform past its limit.
    if (_findActive(ref.id) || m_loading.contains(ref.id)) {
        showNotice(QStringLiteral("Already tracking that stream."));
        co_return false;
    }
    const auto tracked = std::count_if(_activeStreams.cbegin(), _activeStreams.cend(),
                             [&](const ActiveStream &stream) { return stream.ref.platform == ref.platform; })
        + std::count_if(m_loading.cbegin(), m_loading.cend(),
            [&](const LoadingStream &loading) { return loading.platform == ref.platform; });
    if (tracked >= MaxStreamsPerPlatform) {
        showNotice(QStringLiteral("Limit is %1 %2 streams. Stop one before adding another.")
                       .arg(MaxStreamsPerPlatform)
                       .arg(displayName(ref.platform)));
        co_return false;
    }

    const quint64 token = ++m_lastLoadToken;
    m_loading.insert(ref.id, LoadingStream { .platform = ref.platform, .token = token });
    QPointer<TrackingCore> self(this);
    const auto stillLoading = [&] {
        const auto found = m_loading.constFind(ref.id);
        return found != m_loading.cend() && found->token == token;
    };
    Db &db = m_db;
    CompactSuperchats loaded;
    QStringList recentIds;
    std::optional<StreamMeta> meta;
    try {
        if (m_options.keepMessages) {
            auto loading = db.loadCompactByStream(ref.id);
            auto gettingMeta = db.getStream(ref.id);
            loaded = co_await std::move(loading);
            meta = co_await std::move(gettingMeta);
        } else {
            // A platform repeats its recent chat to a new reader: those stored before are known by id.
            auto loading = db.loadRecentIds(ref.id, RecentStoredIds);
            auto gettingMeta = db.getStream(ref.id);
            recentIds = co_await std::move(loading);
            meta = co_await std::move(gettingMeta);
        }
    } catch (...) {
        if (self && stillLoading())
            self->m_loading.remove(ref.id);
        throw;
    }
    // Stored messages loaded before "clear all" or a stop no longer exist; nor does the user's add.
    if (!self || !stillLoading())
        co_return false;
    m_loading.remove(ref.id);
    if (!isMounted())
        co_return false;

    const int row = int(_activeStreams.size());
    if (m_options.keepMessages) {
        // Only the messages not listed yet join; none of them is announced as new.
        const std::optional<QList<qsizetype>> insertedAt = _superchats.merge(std::move(loaded));
        Q_EMIT streamAboutToBeAdded(row);
        _activeStreams.append(ActiveStream { .ref = ref, .meta = meta });
        Q_EMIT streamAdded(row);
        recountMessages();
        if (insertedAt)
            Q_EMIT superchatsMerged(*insertedAt);
        else
            Q_EMIT superchatsReset();
    } else {
        for (const QString &id : std::as_const(recentIds))
            m_knownIds.insert(id);
        Q_EMIT streamAboutToBeAdded(row);
        _activeStreams.append(ActiveStream { .ref = ref, .meta = meta });
        Q_EMIT streamAdded(row);
    }
    // Once a stream is tracked, the set kept from last time is replaced by the current one.
    setResumable({});
    Q_EMIT streamCountChanged();
    rememberStreams();

    m_clients->track(ref.id);
    if (ref.platform == Platform::youtube)
        startUnawaited(m_clients->_refreshYouTubeMeta(ref.id), "YouTube metadata");
    else
        startUnawaited(m_db.upsertStream(ref.id, Platform::rumble), "stream row");
    if (ActiveStream *added = _findActive(ref.id))
        m_clients->startClient(*added);
    m_clients->startPolling(ref);
    co_return true;
}

void TrackingCore::removeStream(const QString &streamId)
{
    if (!isMounted())
        return;
    // A stream still loading is dropped too: its add ends on its own, and adding it again may start at once.
    m_loading.remove(streamId);
    m_clients->forget(streamId);
    m_clients->stopPolling(streamId);
    if (ActiveStream *stream = _findActive(streamId))
        m_clients->stopClient(*stream);

    _superchats.removeStream(streamId);
    const int row = streamRow(streamId);
    if (row >= 0) {
        Q_EMIT streamAboutToBeRemoved(row);
        _activeStreams.removeAt(row);
        Q_EMIT streamRemoved(streamId);
    }
    recountMessages();
    Q_EMIT superchatsReset();
    Q_EMIT streamCountChanged();
    rememberStreams();

    // Stopping a stream forgets it: adding it again later starts with no messages.
    startUnawaited(m_db.deleteStream(streamId), "deleting a stream");
}

void TrackingCore::reloadStream(const QString &streamId)
{
    const int row = streamRow(streamId);
    if (!isMounted() || row < 0)
        return;
    ActiveStream &stream = _activeStreams[row];
    m_clients->stopClient(stream);
    // Shown at once: the new client reports its first state only once it has heard from the platform. The
    // old client's note (why it was retrying) no longer holds.
    stream.status = stream.status.copyWith({ .connection = ChatConnection::connecting, .clearNote = true });
    Q_EMIT streamChanged(row, StreamChange::status);
    m_clients->startClient(stream);
}

void TrackingCore::clearAll()
{
    if (!isMounted())
        return;
    for (ActiveStream &stream : _activeStreams)
        m_clients->stopClient(stream);
    m_clients->disposeAll();
    m_clients->forgetAll();
    m_loading.clear();
    _superchats.clear();
    Q_EMIT streamsAboutToBeCleared();
    _activeStreams.clear();
    Q_EMIT streamsCleared();
    recountMessages();
    Q_EMIT superchatsReset();
    Q_EMIT streamCountChanged();
    rememberStreams();
}

void TrackingCore::recountMessages()
{
    // Without a list, each stream counts what arrived while it was tracked.
    if (!m_options.keepMessages) {
        Q_EMIT messageCountsChanged();
        return;
    }
    const QHash<QString, qsizetype> perStream = _superchats.countByStream();
    for (ActiveStream &stream : _activeStreams)
        stream.messageCount = perStream.value(stream.ref.id);
    // Adding or dropping many messages at once frees about as much as it keeps (the loaded rows, the
    // old indices, the load's own tables on the database thread), scattered through the heap. Handed back
    // once the change's work (the rest of an add, say) is done.
    const qsizetype listed = _superchats.size();
    if (std::abs(listed - m_listedAtRecount) >= LargeListChange)
        QTimer::singleShot(0, this, &releaseFreedMemory);
    m_listedAtRecount = listed;
    Q_EMIT messageCountsChanged();
}

// ---- Read states

void TrackingCore::setStatus(qsizetype index, Status status)
{
    if (!isMounted() || index < 0 || index >= _superchats.size())
        return;
    _superchats.setStatus(index, status);
    startUnawaited(m_db.updateStatus(_superchats.id(index), status), "status update");
}

void TrackingCore::setStatuses(const QList<qsizetype> &indices, Status status)
{
    if (!isMounted() || indices.isEmpty())
        return;
    QList<QString> ids;
    ids.reserve(indices.size());
    for (const qsizetype index : indices) {
        _superchats.setStatus(index, status);
        ids.append(_superchats.id(index));
    }
    // One transaction: after a crash either every one of them has the new state or none has.
    startUnawaited(m_db.updateStatuses(ids, status), "marking all read");
}

// ---- Events of the clients and pollers

void TrackingCore::_onSuperchatFor(const QString &streamId, const Superchat &message)
{
    if (!isMounted())
        return;
    if (message.id.isEmpty()) {
        qCDebug(lcHome).noquote() << QStringLiteral("[home] dropping superchat with empty id from ")
                + streamId;
        return;
    }
    if (m_options.keepMessages ? _superchats.contains(message.id) : !m_knownIds.insert(message.id))
        return;
    const int row = streamRow(streamId);
    if (row < 0) {
        qCDebug(lcHome).noquote() << QStringLiteral("[home] superchat arrived for inactive stream ")
                + streamId + QStringLiteral(", ignoring");
        return;
    }
    if (m_options.keepMessages) {
        _superchats.append(message);
        Q_EMIT superchatAppended(_superchats.size() - 1);
    }
    ++_activeStreams[row].messageCount;
    Q_EMIT streamChanged(row, StreamChange::messageCount);
    startUnawaited(storeSuperchat(message, streamId), "storing a superchat");
}

QCoro::Task<> TrackingCore::storeSuperchat(Superchat message, QString streamId)
{
    QPointer<TrackingCore> self(this);
    // Queued now, before this coroutine first suspends: inserts keep the order messages arrived in. A
    // passing failure of the database never ends it; it completes once the row is durable.
    QCoro::Task<bool> stored = m_db.insertSuperchat(message, streamId);
    const bool added = co_await stored;
    // With the list, it already told a repeat from a new message; without it, the database tells.
    if (self && (added || self->m_options.keepMessages))
        Q_EMIT self->superchatStored(message);
}

void TrackingCore::_onStatus(const QString &streamId, const ChatStatus &status)
{
    const int row = streamRow(streamId);
    if (!isMounted() || row < 0)
        return;
    _activeStreams[row].status = status;
    Q_EMIT streamChanged(row, StreamChange::status);
}

void TrackingCore::_onViewerCount(const QString &streamId, std::optional<int> count)
{
    const int row = streamRow(streamId);
    if (!isMounted() || row < 0)
        return;
    _activeStreams[row].viewers = count;
    Q_EMIT streamChanged(row, StreamChange::viewers);
}

void TrackingCore::showStoredMeta(const QString &streamId, const std::optional<StreamMeta> &meta)
{
    if (!isMounted() || !meta)
        return;
    const int row = streamRow(streamId);
    if (row < 0)
        return;
    _activeStreams[row].meta = meta;
    Q_EMIT streamChanged(row, StreamChange::meta);
}
