// The tracking half of HomeScreenState: adding, removing and reloading streams and the events of their
// chat clients and pollers.

#include "HomeScreenState.h"

#include "Db.h"
#include "RumbleChatService.h"
#include "SidebarText.h"
#include "ViewerCountService.h"
#include "YouTubeChatService.h"
#include "YouTubeMeta.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

QCoro::Task<> loggingFailure(QCoro::Task<> write, const char *what)
{
    try {
        co_await std::move(write);
    } catch (const std::exception &error) {
        qCWarning(lcHome).noquote() << QStringLiteral("[home] %1 failed: %2")
                                           .arg(QLatin1String(what), QString::fromUtf8(error.what()));
    }
}

} // namespace

void HomeScreenState::startWrite(QCoro::Task<> write, const char *what)
{
    loggingFailure(std::move(write), what);
}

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
    startWrite(_addStream(), "adding a stream");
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

    for (const Superchat &chat : std::as_const(loaded)) {
        if (!_seenIds.contains(chat.id)) {
            _seenIds.insert(chat.id, -1);
            _superchats.append(chat);
        }
    }
    std::stable_sort(_superchats.begin(), _superchats.end(),
        [](const Superchat &a, const Superchat &b) { return a.receivedAt < b.receivedAt; });
    m_streamModel->aboutToAppend();
    _activeStreams.append(ActiveStream { .ref = ref, .meta = meta });
    m_streamModel->appended();
    _selectedStream.insert(ref.platform, ref.id);
    m_streamModel->selectionChanged();
    setUrlText(QString());
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();

    if (ref.platform == Platform::youtube)
        startWrite(_refreshYouTubeMeta(ref.id), "YouTube metadata");
    else
        startWrite(m_db.upsertStream(ref.id, Platform::rumble), "stream row");
    if (ActiveStream *added = _findActive(ref.id))
        startClient(*added);
    _viewerCounts->startPolling(ref, [self, id = ref.id](int count) {
        if (self)
            self->_onViewerCount(id, count);
    });
    _scrollActiveTabToFirstUnread();
}

void HomeScreenState::startClient(ActiveStream &stream)
{
    const QString id = stream.ref.id;
    QPointer<HomeScreenState> self(this);
    auto onSuperchat = [self, id](const Superchat &chat) {
        if (self)
            self->_onSuperchatFor(id, chat);
    };
    auto onStatus = [self, id](const ChatStatus &status) {
        if (self)
            self->_onStatus(id, status);
    };
    if (stream.ref.platform == Platform::youtube) {
        auto *client = new YouTubeChatService(id, onSuperchat, onStatus, m_options.youtubeTiming,
            m_options.youtubeOrigin, m_options.youtubeApiKey, this);
        stream.youtubeService = client;
        client->start();
    } else {
        auto onStreamMeta
            = [self, id](const std::optional<QString> &title, const std::optional<QString> &author) {
                  if (self)
                      startWrite(self->_onRumbleStreamMeta(id, author, title), "Rumble metadata");
              };
        auto onViewerCount = [self, id](int count) {
            if (self)
                self->_onViewerCount(id, count);
        };
        auto *client = new RumbleChatService(
            stream.ref.url, id, onSuperchat, onStatus, onStreamMeta, onViewerCount, m_options.rumble, this);
        stream.rumbleService = client;
        client->start();
    }
}

void HomeScreenState::stopClient(ActiveStream &stream)
{
    if (stream.youtubeService) {
        stream.youtubeService->stop();
        stream.youtubeService->deleteLater();
        stream.youtubeService = nullptr;
    }
    if (stream.rumbleService) {
        stream.rumbleService->stop();
        stream.rumbleService->deleteLater();
        stream.rumbleService = nullptr;
    }
}

void HomeScreenState::_removeStream(const QString &streamId)
{
    if (!isMounted())
        return;
    _viewerCounts->stopPolling(streamId);
    if (ActiveStream *stream = _findActive(streamId))
        stopClient(*stream);

    _superchats.removeIf([&](const Superchat &chat) { return chat.streamId == streamId; });
    const int row = streamRow(streamId);
    if (row >= 0) {
        m_streamModel->aboutToRemove(row);
        _activeStreams.removeAt(row);
        m_streamModel->removed();
    }
    _selectedStream.removeIf([&](const auto &entry) { return entry.value() == streamId; });
    m_streamModel->selectionChanged();
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();

    // Stopping a stream forgets it: adding it again later starts with no messages.
    startWrite(m_db.deleteStream(streamId), "deleting a stream");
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
    stopClient(*stream);
    startClient(*stream);
}

void HomeScreenState::_onSuperchatFor(const QString &streamId, const Superchat &message)
{
    if (!isMounted())
        return;
    if (message.id.isEmpty()) {
        qCDebug(lcHome).noquote() << "[home] dropping superchat with empty id from " + streamId;
        return;
    }
    if (_seenIds.contains(message.id))
        return;
    const int row = streamRow(streamId);
    if (row < 0) {
        qCDebug(lcHome).noquote() << "[home] superchat arrived for inactive stream " + streamId
                + ", ignoring";
        return;
    }
    _superchats.append(message);
    _seenIds.insert(message.id, _superchats.size() - 1);
    ++_activeStreams[row].messageCount;
    m_streamModel->messageCountChanged(row);
    m_search.appended();
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceAppended();
    Q_EMIT messageCountChanged();
    startWrite(m_db.insertSuperchat(message, streamId), "storing a superchat");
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
    Q_EMIT footerChanged();
}

QCoro::Task<> HomeScreenState::_onRumbleStreamMeta(
    QString streamId, std::optional<QString> author, std::optional<QString> title)
{
    if (!author && !title)
        co_return;
    QPointer<HomeScreenState> self(this);
    Db &db = m_db;
    co_await db.upsertStream(streamId, Platform::rumble, title, author);
    const std::optional<StreamMeta> meta = co_await db.getStream(streamId);
    if (self)
        self->showStoredMeta(streamId, meta);
}

QCoro::Task<> HomeScreenState::_refreshYouTubeMeta(QString streamId)
{
    QPointer<HomeScreenState> self(this);
    Db &db = m_db;
    const std::optional<FetchedMeta> fetched = co_await YouTubeMeta::fetch(streamId, m_options.youtubeMeta);
    // The row is written even when the stream stopped being tracked meanwhile.
    const FetchedMeta found = fetched.value_or(FetchedMeta {});
    co_await db.upsertStream(streamId, Platform::youtube, found.title, found.authorName, found.thumbnailUrl);
    const std::optional<StreamMeta> meta = co_await db.getStream(streamId);
    if (self)
        self->showStoredMeta(streamId, meta);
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
        stopClient(stream);
    _viewerCounts->disposeAll();
    ++m_clearGeneration;
    _superchats.clear();
    m_streamModel->aboutToReset();
    _activeStreams.clear();
    _selectedStream.clear();
    m_streamModel->resetDone();
    sourceReset();
    Q_EMIT streamCountChanged();
    updateClock();
}
