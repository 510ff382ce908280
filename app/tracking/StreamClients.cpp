#include "StreamClients.h"

#include "Db.h"
#include "RumbleChatService.h"
#include "UnawaitedTask.h"
#include "ViewerCountService.h"
#include "YouTubeChatService.h"
#include "YouTubeMeta.h"

#include <QPointer>

StreamClients::StreamClients(const TrackingOptions &options, Db &db, Events events, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_db(db)
    , m_events(std::move(events))
    , _viewerCounts(new ViewerCountService(options.viewers, this))
{ }

void StreamClients::track(const QString &streamId)
{
    m_tokens.insert(streamId, ++m_lastToken);
}

void StreamClients::forget(const QString &streamId)
{
    m_tokens.remove(streamId);
}

void StreamClients::forgetAll()
{
    m_tokens.clear();
}

void StreamClients::startClient(ActiveStream &stream)
{
    const QString id = stream.ref.id;
    const quint64 token = tokenOf(id);
    QPointer<StreamClients> self(this);
    auto onSuperchat = [self, id, token](const Superchat &chat) {
        if (self && self->isCurrent(id, token))
            self->m_events.superchat(id, chat);
    };
    auto onStatus = [self, id, token](const ChatStatus &status) {
        if (self && self->isCurrent(id, token))
            self->m_events.status(id, status);
    };
    if (stream.ref.platform == Platform::youtube) {
        auto *client = new YouTubeChatService(id, onSuperchat, onStatus, m_options.youtubeTiming,
            m_options.youtubeOrigin, m_options.youtubeApiKey, this);
        stream.youtubeService = client;
        client->start();
    } else {
        auto onStreamMeta
            = [self, id, token](const std::optional<QString> &title, const std::optional<QString> &author) {
                  if (self && self->isCurrent(id, token))
                      startUnawaited(self->_onRumbleStreamMeta(id, author, title), "Rumble metadata");
              };
        auto onViewerCount = [self, id, token](int count) {
            if (self && self->isCurrent(id, token))
                self->m_events.viewers(id, count);
        };
        auto *client = new RumbleChatService(
            stream.ref.url, id, onSuperchat, onStatus, onStreamMeta, onViewerCount, m_options.rumble, this);
        stream.rumbleService = client;
        client->start();
    }
}

void StreamClients::stopClient(ActiveStream &stream)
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

void StreamClients::startPolling(const StreamRef &ref)
{
    QPointer<StreamClients> self(this);
    _viewerCounts->startPolling(ref, [self, id = ref.id, token = tokenOf(ref.id)](int count) {
        // A read under way when polling stopped may still answer.
        if (self && self->isCurrent(id, token))
            self->m_events.viewers(id, count);
    });
}

void StreamClients::stopPolling(const QString &streamId)
{
    _viewerCounts->stopPolling(streamId);
}

void StreamClients::disposeAll()
{
    _viewerCounts->disposeAll();
}

QCoro::Task<> StreamClients::_onRumbleStreamMeta(
    QString streamId, std::optional<QString> author, std::optional<QString> title)
{
    if (!author && !title)
        co_return;
    QPointer<StreamClients> self(this);
    const quint64 token = tokenOf(streamId);
    if (!isCurrent(streamId, token))
        co_return;
    Db &db = m_db;
    co_await db.upsertStream(streamId, Platform::rumble, title, author);
    const std::optional<StreamMeta> meta = co_await db.getStream(streamId);
    if (self && self->isCurrent(streamId, token))
        self->m_events.metaStored(streamId, meta);
}

QCoro::Task<> StreamClients::_refreshYouTubeMeta(QString streamId)
{
    QPointer<StreamClients> self(this);
    const quint64 token = tokenOf(streamId);
    Db &db = m_db;
    const std::optional<FetchedMeta> fetched = co_await YouTubeMeta::fetch(streamId, m_options.youtubeMeta);
    // A stream stopped or cleared while the lookup ran is gone from the database, and stays gone. The
    // upsert is queued at once, so a later stop or clear deletes the row after it.
    if (!self || !self->isCurrent(streamId, token))
        co_return;
    const FetchedMeta found = fetched.value_or(FetchedMeta {});
    co_await db.upsertStream(streamId, Platform::youtube, found.title, found.authorName, found.thumbnailUrl);
    const std::optional<StreamMeta> meta = co_await db.getStream(streamId);
    if (self && self->isCurrent(streamId, token))
        self->m_events.metaStored(streamId, meta);
}
