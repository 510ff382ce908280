// The tracking half of HomeScreenState: adding, removing and reloading streams, the events of their chat
// clients and pollers, and "clear all".

#include "HomeScreenState.h"

#include "Db.h"
#include "HomeScreenTasks.h"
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
    if (!isMounted())
        co_return;
    const std::optional<StreamRef> parsed = StreamRef::parse(m_urlText);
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
        + std::count(m_loading.cbegin(), m_loading.cend(), ref.platform);
    if (tracked >= MaxStreamsPerPlatform) {
        showNotice(QStringLiteral("Limit is %1 %2 streams. Stop one before adding another.")
                       .arg(MaxStreamsPerPlatform)
                       .arg(Format::platformName(ref.platform)));
        co_return;
    }

    m_loading.insert(ref.id, ref.platform);
    const quint64 generation = m_clearGeneration;
    QPointer<HomeScreenState> self(this);
    Db &db = m_db;
    QList<Superchat> loaded;
    std::optional<StreamMeta> meta;
    try {
        auto loading = db.loadByStream(ref.id);
        auto gettingMeta = db.getStream(ref.id);
        loaded = co_await std::move(loading);
        meta = co_await std::move(gettingMeta);
    } catch (...) {
        if (self)
            self->m_loading.remove(ref.id);
        throw;
    }
    if (!self)
        co_return;
    m_loading.remove(ref.id);
    // Stored messages loaded before "clear all" no longer exist; nor does the user's add.
    if (!isMounted() || generation != m_clearGeneration)
        co_return;

    m_tabs->addStream(ref.platform, ref.id, loaded);
    m_streamModel->aboutToAppend();
    _activeStreams.append(ActiveStream { .ref = ref, .meta = meta });
    m_streamModel->appended();
    m_streamModel->selectionChanged();
    setUrlText(QString());
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();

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
    m_clients->startClient(*stream);
}

void HomeScreenState::_onSuperchatFor(const QString &streamId, const Superchat &message)
{
    if (!isMounted())
        return;
    if (message.id.isEmpty()) {
        qCDebug(lcHome).noquote() << "[home] dropping superchat with empty id from " + streamId;
        return;
    }
    if (m_tabs->contains(message.id))
        return;
    const int row = streamRow(streamId);
    if (row < 0) {
        qCDebug(lcHome).noquote() << "[home] superchat arrived for inactive stream " + streamId
                + ", ignoring";
        return;
    }
    m_tabs->append(message);
    ++_activeStreams[row].messageCount;
    m_streamModel->messageCountChanged(row);
    startUnawaited(m_db.insertSuperchat(message, streamId), "storing a superchat");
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
    ++m_clearGeneration;
    m_tabs->clear();
    m_streamModel->aboutToReset();
    _activeStreams.clear();
    m_streamModel->resetDone();
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();
}
