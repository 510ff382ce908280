// The tracking half of HomeScreenState: adding, removing and reloading streams, the events of their chat
// clients and pollers, and "clear all".

#include "HomeScreenState.h"

#include "Db.h"
#include "HomeScreenTasks.h"
#include "Settings.h"
#include "SidebarText.h"

#include <QPointer>

#include <algorithm>

ActiveStream *HomeScreenState::_findActive(const QString &streamId)
{
    const int row = streamRow(streamId);
    return row < 0 ? nullptr : &_activeStreams[row];
}

const ActiveStream *HomeScreenState::_findActive(const QString &streamId) const
{
    const int row = streamRow(streamId);
    return row < 0 ? nullptr : &_activeStreams[row];
}

int HomeScreenState::streamRow(const QString &streamId) const
{
    for (int row = 0; row < _activeStreams.size(); ++row) {
        if (_activeStreams[row].ref.id == streamId)
            return row;
    }
    return -1;
}

void HomeScreenState::setUrlText(const QString &text)
{
    if (text == m_urlText)
        return;
    m_urlText = text;
    Q_EMIT urlTextChanged();
}

void HomeScreenState::addStream()
{
    startUnawaited(_addStream(), "adding a stream");
}

QCoro::Task<> HomeScreenState::_addStream()
{
    QCoro::Task<> adding = addAddress(m_urlText, true);
    co_await adding;
}

QString HomeScreenState::resumeText() const
{
    return m_resumable.size() == 1
        ? QStringLiteral("Resume 1 stream from last time")
        : QStringLiteral("Resume %1 streams from last time").arg(m_resumable.size());
}

QCoro::Task<> HomeScreenState::_loadResumable()
{
    if (!m_options.rememberStreams)
        co_return;
    QPointer<HomeScreenState> self(this);
    const QStringList kept = co_await Settings::getTrackedStreams();
    // A stream added meanwhile has already replaced what was kept.
    if (self && self->isMounted() && self->_activeStreams.isEmpty() && self->m_loading.isEmpty())
        self->setResumable(kept);
}

void HomeScreenState::resumeStreams()
{
    const QStringList addresses = m_resumable;
    setResumable({});
    for (const QString &address : addresses)
        startUnawaited(addAddress(address, false), "resuming a stream");
}

void HomeScreenState::dismissResume()
{
    if (m_resumable.isEmpty())
        return;
    setResumable({});
    rememberStreams();
}

void HomeScreenState::setResumable(const QStringList &addresses)
{
    if (addresses == m_resumable)
        return;
    m_resumable = addresses;
    Q_EMIT resumeCountChanged();
}

void HomeScreenState::rememberStreams()
{
    if (!m_options.rememberStreams || !isMounted())
        return;
    QStringList addresses;
    for (const ActiveStream &stream : std::as_const(_activeStreams))
        addresses.append(stream.ref.url);
    startUnawaited(Settings::setTrackedStreams(addresses), "keeping the tracked streams");
}

QCoro::Task<> HomeScreenState::addAddress(QString address, bool fromRow)
{
    if (!isMounted())
        co_return;
    const std::optional<StreamRef> parsed = StreamRef::parse(address);
    if (!parsed) {
        showNotice(QStringLiteral("Paste a YouTube or Rumble live URL."));
        co_return;
    }
    const StreamRef ref = *parsed;
    // A stream still loading counts as tracked, so a quick second add cannot track it twice or push a
    // platform past its limit.
    if (_findActive(ref.id) || m_loading.contains(ref.id)) {
        showNotice(QStringLiteral("Already tracking that stream."));
        co_return;
    }
    const auto tracked = std::count_if(_activeStreams.cbegin(), _activeStreams.cend(),
                             [&](const ActiveStream &stream) { return stream.ref.platform == ref.platform; })
        + std::count_if(m_loading.cbegin(), m_loading.cend(),
            [&](const LoadingStream &loading) { return loading.platform == ref.platform; });
    if (tracked >= MaxStreamsPerPlatform) {
        showNotice(QStringLiteral("Limit is %1 %2 streams. Stop one before adding another.")
                       .arg(MaxStreamsPerPlatform)
                       .arg(Format::platformName(ref.platform)));
        co_return;
    }

    const quint64 token = ++m_lastLoadToken;
    m_loading.insert(ref.id, LoadingStream { .platform = ref.platform, .token = token });
    QPointer<HomeScreenState> self(this);
    const auto stillLoading = [&] {
        const auto found = m_loading.constFind(ref.id);
        return found != m_loading.cend() && found->token == token;
    };
    Db &db = m_db;
    CompactSuperchats loaded;
    std::optional<StreamMeta> meta;
    try {
        auto loading = db.loadCompactByStream(ref.id);
        auto gettingMeta = db.getStream(ref.id);
        loaded = co_await std::move(loading);
        meta = co_await std::move(gettingMeta);
    } catch (...) {
        if (self && stillLoading())
            self->m_loading.remove(ref.id);
        throw;
    }
    // Stored messages loaded before "clear all" or a stop no longer exist; nor does the user's add.
    if (!self || !stillLoading())
        co_return;
    m_loading.remove(ref.id);
    if (!isMounted())
        co_return;

    m_tabs->addStream(ref.platform, ref.id, std::move(loaded));
    m_streamModel->aboutToAppend();
    _activeStreams.append(ActiveStream { .ref = ref, .meta = meta });
    m_streamModel->appended();
    m_streamModel->selectionChanged();
    if (fromRow) {
        setUrlText(QString());
        Q_EMIT addressTaken();
    }
    // Once a stream is tracked, the set kept from last time is replaced by the current one.
    setResumable({});
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();
    rememberStreams();

    m_clients->track(ref.id);
    if (ref.platform == Platform::youtube)
        startUnawaited(m_clients->_refreshYouTubeMeta(ref.id), "YouTube metadata");
    else
        startUnawaited(m_db.upsertStream(ref.id, Platform::rumble), "stream row");
    if (ActiveStream *added = _findActive(ref.id))
        m_clients->startClient(*added);
    m_clients->startPolling(ref);
    m_tabs->_scrollActiveTabToFirstUnread();
}

void HomeScreenState::_removeStream(const QString &streamId)
{
    if (!isMounted())
        return;
    // A stream still loading is dropped too: its add ends on its own, and adding it again may start at once.
    m_loading.remove(streamId);
    m_clients->forget(streamId);
    m_clients->stopPolling(streamId);
    if (ActiveStream *stream = _findActive(streamId))
        m_clients->stopClient(*stream);

    m_tabs->removeStream(streamId);
    const int row = streamRow(streamId);
    if (row >= 0) {
        m_streamModel->aboutToRemove(row);
        _activeStreams.removeAt(row);
        m_streamModel->removed();
    }
    m_streamModel->selectionChanged();
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();
    rememberStreams();

    // Stopping a stream forgets it: adding it again later starts with no messages.
    startUnawaited(m_db.deleteStream(streamId), "deleting a stream");
}

void HomeScreenState::_reloadStream(const ActiveStream &stream)
{
    _reloadStream(stream.ref.id);
}

void HomeScreenState::_reloadStream(const QString &streamId)
{
    ActiveStream *stream = _findActive(streamId);
    if (!isMounted() || !stream)
        return;
    m_clients->stopClient(*stream);
    // Shown at once: the new client reports its first state only once it has heard from the platform. The
    // old client's note (why it was retrying) no longer holds.
    stream->status = stream->status.copyWith({ .connection = ChatConnection::connecting, .clearNote = true });
    m_streamModel->statusChanged(streamRow(streamId));
    m_clients->startClient(*stream);
}

void HomeScreenState::_onSuperchatFor(const QString &streamId, const Superchat &message)
{
    if (!isMounted())
        return;
    if (message.id.isEmpty()) {
        qCDebug(lcHome).noquote() << QStringLiteral("[home] dropping superchat with empty id from ")
                + streamId;
        return;
    }
    if (m_tabs->contains(message.id))
        return;
    const int row = streamRow(streamId);
    if (row < 0) {
        qCDebug(lcHome).noquote() << QStringLiteral("[home] superchat arrived for inactive stream ")
                + streamId + QStringLiteral(", ignoring");
        return;
    }
    m_tabs->append(message);
    ++_activeStreams[row].messageCount;
    m_streamModel->messageCountChanged(row);
    startUnawaited(storeSuperchat(message, streamId), "storing a superchat");
}

QCoro::Task<> HomeScreenState::storeSuperchat(Superchat message, QString streamId)
{
    QPointer<HomeScreenState> self(this);
    // Queued now, before this coroutine first suspends: inserts keep the order messages arrived in. A
    // passing failure of the database never ends it; it completes once the row is durable.
    QCoro::Task<> stored = m_db.insertSuperchat(message, streamId);
    co_await stored;
    if (self)
        Q_EMIT self->superchatStored(message);
}

void HomeScreenState::_onStatus(const QString &streamId, const ChatStatus &status)
{
    const int row = streamRow(streamId);
    if (!isMounted() || row < 0)
        return;
    _activeStreams[row].status = status;
    m_streamModel->statusChanged(row);
}

void HomeScreenState::_onViewerCount(const QString &streamId, std::optional<int> count)
{
    const int row = streamRow(streamId);
    if (!isMounted() || row < 0)
        return;
    _activeStreams[row].viewers = count;
    m_streamModel->viewersChanged(row);
    m_footer->refresh();
}

void HomeScreenState::showStoredMeta(const QString &streamId, const std::optional<StreamMeta> &meta)
{
    if (!isMounted() || !meta)
        return;
    const int row = streamRow(streamId);
    if (row < 0)
        return;
    _activeStreams[row].meta = meta;
    m_streamModel->metaChanged(row);
}

// ---- Hooks of the menu commands

void HomeScreenState::onHistoryCleared()
{
    if (!isMounted())
        return;
    for (ActiveStream &stream : _activeStreams)
        m_clients->stopClient(stream);
    m_clients->disposeAll();
    m_clients->forgetAll();
    m_loading.clear();
    m_tabs->clear();
    m_streamModel->aboutToReset();
    _activeStreams.clear();
    m_streamModel->resetDone();
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();
    rememberStreams();
}
