#pragma once

#include "ChatClient.h"
#include "Config.h"
#include "EventStreamReader.h"
#include "RetryBackoff.h"
#include "RumbleCookies.h"
#include "RumbleEventHandler.h"
#include "RumbleEventStream.h"
#include "RumbleViewerCount.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Intervals, limits and addresses of a RumbleChatService; the defaults are the product's.
struct RumbleChatOptions
{
    std::chrono::milliseconds reconnectDelay { 5000 };
    std::chrono::milliseconds heartbeatInterval { 30000 };
    std::chrono::milliseconds viewerCountInterval { 60000 };
    // Each request of a viewer-count read on its own; every redirect hop is a request.
    std::chrono::milliseconds viewerRequestTimeout { 10000 };
    // Whole exchange of the stream page, redirects and body included.
    std::chrono::milliseconds pageTimeout { 20000 };
    // From the event-stream request to its response headers.
    std::chrono::milliseconds streamHeadersTimeout { 20000 };
    // An open event stream from which no byte has come for this long is closed and opened again.
    std::chrono::milliseconds streamSilenceTimeout { 60000 };
    // Waits between the tries of a start that failed for a passing reason.
    RetryBackoffOptions startRetry;
    // Longest line, and longest data of one event, of the chat stream; a larger event is skipped.
    qsizetype maxEventBytes = EventStreamReader::DefaultMaxEventBytes;
    // A line of the chat stream still unfinished after this many bytes ends the connection.
    qsizetype maxSkippedLineBytes = Utf8LineSplitter::DefaultMaxSkippedLineBytes;
    // Rumble's origins and the watching-now host pattern.
    Config config = Config::current();
};

// Follows the public chat of one Rumble live stream without login: reads the stream's page once (video id,
// watching-now server, title, author, cookies), then keeps the chat's event stream open, reconnecting after
// every end or failure (a RumbleEventStream), reports each rant once (a RumbleEventHandler), and has a
// RumbleViewerCount ask the watching-now service for the viewer count every minute. Its life cycle is
// ChatClient's: it runs once, and a page read that fails for a passing reason (no answer, the time limit,
// 408, 429, 5xx) is tried again by the instance itself, with growing waits, until it succeeds or the instance
// is stopped. "connected" means bytes are coming on the event stream: a stream that answers its headers and
// then nothing stays "connecting", and one that falls silent is closed and opened again.
class RumbleChatService : public ChatClient
{
    Q_OBJECT
public:
    using StreamMetaCallback
        = std::function<void(const std::optional<QString> &title, const std::optional<QString> &author)>;
    using ViewerCountCallback = RumbleViewerCount::CountCallback;

    // No network traffic and no callback until start.
    RumbleChatService(QString pageUrl, QString streamId, SuperchatCallback onSuperchat,
        StatusCallback onStatus, StreamMetaCallback onStreamMeta, ViewerCountCallback onViewerCount = {},
        RumbleChatOptions options = {}, QObject *parent = nullptr);
    ~RumbleChatService() override;

    // start() completes once the page has been read and the stream, the first viewer count and the timers
    // are set going (without waiting for them), once the start has failed for good, or once a first try has
    // failed and the next one is scheduled. stop() also ends the stream and the viewer counts.

    const QString &pageUrl() const { return m_pageUrl; }
    const QString &streamId() const { return m_streamId; }

protected:
    // One try of the start: the page read, then the stream, the viewer count and the heartbeat.
    QCoro::Task<std::optional<StartFailure>> attemptStart() override;
    void stopWork() override;

private:
    // None on success (a page without id included).
    QCoro::Task<std::optional<StartFailure>> bootstrap();
    QUrl pageFetchUrl() const;

    QString m_pageUrl;
    QString m_streamId;
    StreamMetaCallback m_onStreamMeta;
    RumbleChatOptions m_options;

    QNetworkAccessManager *_client = nullptr;

    std::optional<QString> _fid;
    RumbleSessionCookies m_cookies;
    QString _wnEndpoint;
    RumbleEventHandler m_handler;
    RumbleEventStream *m_stream = nullptr;
    RumbleViewerCount *m_viewerCount = nullptr;
};
