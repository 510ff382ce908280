#pragma once

#include "ChatStatus.h"
#include "Config.h"
#include "EventStreamReader.h"
#include "RumbleEventHandler.h"
#include "Superchat.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;
struct HttpResult;

// Intervals, limits and addresses of a RumbleChatService; the defaults are the product's.
struct RumbleChatOptions
{
    std::chrono::milliseconds reconnectDelay { 5000 };
    std::chrono::milliseconds heartbeatInterval { 30000 };
    std::chrono::milliseconds viewerCountInterval { 60000 };
    std::chrono::milliseconds viewerRequestTimeout { 10000 };
    // Longest line, and longest data of one event, of the chat stream.
    qsizetype maxEventBytes = EventStreamReader::DefaultMaxEventBytes;
    // Rumble's origins and the watching-now host pattern.
    Config config = Config::current();
};

// Follows the public chat of one Rumble live stream without login: reads the stream's page once (video id,
// watching-now server, title, author, cookies), then keeps the chat's event stream open, reconnecting after
// every end or failure, reports each rant once, and asks the watching-now service for the viewer count every
// minute. Runs once: start acts on its first call only, never after stop; a stream is restarted by a new
// instance.
class RumbleChatService : public QObject
{
    Q_OBJECT
public:
    using SuperchatCallback = std::function<void(const Superchat &)>;
    using StatusCallback = std::function<void(const ChatStatus &)>;
    using StreamMetaCallback
        = std::function<void(const std::optional<QString> &title, const std::optional<QString> &author)>;
    using ViewerCountCallback = std::function<void(int)>;

    // No network traffic and no callback until start.
    RumbleChatService(QString pageUrl, QString streamId, SuperchatCallback onSuperchat,
        StatusCallback onStatus, StreamMetaCallback onStreamMeta, ViewerCountCallback onViewerCount = {},
        RumbleChatOptions options = {}, QObject *parent = nullptr);
    ~RumbleChatService() override;

    // Completes once the page has been read and the stream, the first viewer count and the timers are set
    // going (without waiting for them), or once the start has failed. Never fails itself.
    QCoro::Task<> start();
    // Ends everything at once: timers, the stream, requests under way. No callback runs after it. Reports no
    // status. Safe before start and more than once.
    void stop();

    const QString &pageUrl() const { return m_pageUrl; }
    const QString &streamId() const { return m_streamId; }
    const ChatStatus &status() const { return _status; }
    bool isStopped() const { return _stopped; }

private:
    // Error text when the page could not be read; none on success (a page without id included).
    QCoro::Task<std::optional<QString>> bootstrap();
    QUrl pageFetchUrl() const;
    void captureCookies(const HttpResult &response);

    void connectStream();
    void onStreamHeaders(QNetworkReply *reply);
    void onStreamData(QNetworkReply *reply);
    void onStreamFinished(QNetworkReply *reply);
    void streamFailed(const QString &error);
    void cancelStream();
    void scheduleReconnect();

    QCoro::Task<> pollViewerCount();
    QCoro::Task<std::optional<QString>> wnFetchFollowingRedirects(QUrl address);

    void emitStatus(const ChatStatus::Changes &changes);
    void emitHeartbeat();
    QNetworkRequest browserRequest(const QUrl &url) const;
    // Only the client's own tasks still count: not deleted, not stopped.
    static bool isLive(const QPointer<RumbleChatService> &self) { return self && !self->_stopped; }

    QString m_pageUrl;
    QString m_streamId;
    SuperchatCallback m_onSuperchat;
    StatusCallback m_onStatus;
    StreamMetaCallback m_onStreamMeta;
    ViewerCountCallback m_onViewerCount;
    RumbleChatOptions m_options;

    QNetworkAccessManager *_client = nullptr;
    QTimer *_heartbeatTimer = nullptr;
    QTimer *_reconnectTimer = nullptr;
    QTimer *_viewerTimer = nullptr;
    QNetworkReply *_subscription = nullptr;
    bool m_streamAnswered = false;
    std::optional<EventStreamReader> m_reader;

    std::optional<QString> _fid;
    QString _cookieHeader;
    QString _wnEndpoint;
    RumbleEventHandler m_handler;
    bool _started = false;
    bool _stopped = false;
    ChatStatus _status;
};
