#include "RumbleChatService.h"

#include "HttpExchange.h"
#include "RumbleCookies.h"
#include "RumbleLogging.h"
#include "RumblePage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcRumble, "zellmark.rumble")

namespace {

constexpr QByteArrayView BrowserIdentity
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";
constexpr QByteArrayView AcceptLanguage = "en-US,en;q=0.9";
constexpr qsizetype StreamReadBytes = 64 * 1024;

RumbleViewerCountOptions viewerCountOptions(const RumbleChatOptions &options)
{
    return { .interval = options.viewerCountInterval,
        .requestTimeout = options.viewerRequestTimeout,
        .webOrigin = options.config.rumbleOrigin };
}

} // namespace

RumbleChatService::RumbleChatService(QString pageUrl, QString streamId, SuperchatCallback onSuperchat,
    StatusCallback onStatus, StreamMetaCallback onStreamMeta, ViewerCountCallback onViewerCount,
    RumbleChatOptions options, QObject *parent)
    : ChatClient(std::move(onSuperchat), std::move(onStatus), options.startRetry,
        { lcRumble, QStringLiteral("[RB-API] ") }, parent)
    , m_pageUrl(std::move(pageUrl))
    , m_streamId(std::move(streamId))
    , m_onStreamMeta(std::move(onStreamMeta))
    , m_options(std::move(options))
    , _client(new QNetworkAccessManager(this))
    , _wnEndpoint(m_options.config.rumbleWatchingNowOrigin)
    , m_handler(
          m_streamId, [this](const Superchat &superchat) { reportSuperchat(superchat); },
          [this] { emitHeartbeat(); })
    , m_viewerCount(new RumbleViewerCount(
          _client, m_cookies, std::move(onViewerCount), viewerCountOptions(m_options), this))
{ }

RumbleChatService::~RumbleChatService()
{
    stop();
}

QCoro::Task<std::optional<ChatClient::StartFailure>> RumbleChatService::attemptStart()
{
    QPointer<RumbleChatService> self(this);
    QCoro::Task<std::optional<StartFailure>> pageRead = bootstrap();
    const std::optional<StartFailure> failure = co_await pageRead;
    if (!isLive(self) || failure)
        co_return failure;
    if (!_fid) {
        emitStatus(
            { .connection = ChatConnection::failed, .note = QStringLiteral("Could not extract video FID") });
        co_return std::nullopt;
    }
    startHeartbeat(m_options.heartbeatInterval);

    connectStream();
    if (!isLive(self))
        co_return std::nullopt;
    m_viewerCount->start(RumbleViewerCount::address(_wnEndpoint, *_fid));
    co_return std::nullopt;
}

void RumbleChatService::stopWork()
{
    for (QTimer *timer : { _reconnectTimer, m_streamWatchdog }) {
        if (timer)
            timer->stop();
    }
    m_viewerCount->stop();
    cancelStream();
    if (_client) {
        abortAll(_client);
        _client->deleteLater();
        _client = nullptr;
    }
}

QNetworkRequest RumbleChatService::browserRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", BrowserIdentity.toByteArray());
    // Cookies are kept by hand (see RumbleCookies); the manager's jar must neither add nor keep any.
    disableCookieJar(request);
    return request;
}

QUrl RumbleChatService::pageFetchUrl() const
{
    const QUrl pasted(m_pageUrl, QUrl::TolerantMode);
    const Config &config = m_options.config;
    if (!config.rumbleOriginOverridden)
        return pasted;
    const QString host = pasted.host().toLower();
    const QString domain = config.rumbleDomain.toLower();
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
        return pasted;
    // A development set-up serves Rumble's pages itself: same path and query, other origin.
    QString address = config.rumbleOrigin + pasted.path(QUrl::FullyEncoded);
    if (pasted.hasQuery())
        address += QLatin1Char('?') + pasted.query(QUrl::FullyEncoded);
    return QUrl(address, QUrl::StrictMode);
}

QCoro::Task<std::optional<ChatClient::StartFailure>> RumbleChatService::bootstrap()
{
    QPointer<RumbleChatService> self(this);
    QNetworkRequest request = browserRequest(pageFetchUrl());
    request.setRawHeader("Accept-Language", AcceptLanguage.toByteArray());
    QCoro::Task<HttpResult> exchange
        = sendHttp(_client, request, "GET", {}, HttpLimits { .timeout = m_options.pageTimeout });
    const HttpResult page = co_await exchange;
    if (!isLive(self))
        co_return std::nullopt;
    if (!page.ok())
        co_return StartFailure { page.error, true };
    if (page.status != 200) {
        co_return StartFailure { QStringLiteral("HTTP %1 loading %2")
                                     .arg(page.status)
                                     .arg(QUrl(m_pageUrl, QUrl::TolerantMode).path()),
            isTransientFailure(page) };
    }

    m_cookies.capture(page);
    const QString text = page.text();
    const QString &hostPattern = m_options.config.rumbleWatchingNowHostPattern;
    _fid = RumblePage::extractFid(text, hostPattern);
    if (auto endpoint = RumblePage::extractWatchingNowEndpoint(text, hostPattern))
        _wnEndpoint = *endpoint;
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] bootstrap fid: ")
            + _fid.value_or(QStringLiteral("null")) + QStringLiteral(", wn endpoint: ") + _wnEndpoint;

    const std::optional<QString> title = RumblePage::extractTitle(text);
    const std::optional<QString> author = RumblePage::extractAuthor(text);
    if ((title || author) && m_onStreamMeta)
        m_onStreamMeta(title, author);
    co_return std::nullopt;
}

void RumbleChatService::connectStream()
{
    if (isStopped() || !_fid || !_client)
        return;
    QPointer<RumbleChatService> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .clearNote = true });
    if (!isLive(self))
        return;

    QNetworkRequest request = browserRequest(QUrl(m_options.config.rumbleChatOrigin
        + QStringLiteral("/chat/api/chat/") + *_fid + QStringLiteral("/stream")));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    m_cookies.applyTo(request);
    // The stream stays open while the chat is quiet; its time limits are the watchdog's.
    request.setTransferTimeout(0);

    m_streamAnswered = false;
    m_streamFlowing = false;
    m_reader.emplace(m_options.maxEventBytes, m_options.maxSkippedLineBytes);
    m_skippedEventsLogged = 0;
    QNetworkReply *reply = _client->get(request);
    _subscription = reply;
    if (!m_streamWatchdog) {
        m_streamWatchdog = new QTimer(this);
        m_streamWatchdog->setSingleShot(true);
        connect(m_streamWatchdog, &QTimer::timeout, this, &RumbleChatService::onStreamWatchdog);
    }
    m_streamWatchdog->start(m_options.streamHeadersTimeout);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { onStreamHeaders(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onStreamData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onStreamFinished(reply); });
}

void RumbleChatService::onStreamHeaders(QNetworkReply *reply)
{
    if (reply != _subscription || m_streamAnswered)
        return;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return;
    const int status = statusAttribute.toInt();
    // Qt follows the stream's redirects itself; the headers of a hop it is about to follow are not the
    // answer.
    if (isRedirectStatus(status) && reply->isRunning()
        && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
        return;
    m_streamAnswered = true;

    if (status == 200) {
        // Headers alone are not a chat: connected is reported when the first bytes come.
        if (m_streamWatchdog)
            m_streamWatchdog->start(m_options.streamSilenceTimeout);
        return;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream HTTP %1").arg(status);
    QPointer<RumbleChatService> self(this);
    emitStatus({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE HTTP %1").arg(status) });
    if (self)
        scheduleReconnect();
}

void RumbleChatService::onStreamData(QNetworkReply *reply)
{
    if (reply != _subscription)
        return;
    if (!m_streamAnswered) {
        onStreamHeaders(reply);
        if (reply != _subscription || !m_streamAnswered)
            return;
    }
    QPointer<RumbleChatService> self(this);
    if (reply->bytesAvailable() > 0) {
        if (m_streamWatchdog)
            m_streamWatchdog->start(m_options.streamSilenceTimeout);
        if (!m_streamFlowing) {
            m_streamFlowing = true;
            emitStatus({ .connection = ChatConnection::connected,
                .lastHeartbeat = QDateTime::currentDateTime(),
                .clearNote = true });
            if (!isLive(self) || reply != _subscription)
                return;
        }
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(StreamReadBytes);
        QStringList events;
        const bool ok = m_reader->feed(chunk, events);
        for (const QString &event : std::as_const(events)) {
            m_handler.handleSseData(event);
            // A callback may have stopped the client.
            if (!isLive(self) || reply != _subscription)
                return;
        }
        while (m_skippedEventsLogged < m_reader->skippedEvents()) {
            ++m_skippedEventsLogged;
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped an event larger than %1 bytes").arg(m_reader->maxBytes());
        }
        if (!ok) {
            streamFailed(m_reader->error());
            return;
        }
    }
}

void RumbleChatService::onStreamFinished(QNetworkReply *reply)
{
    if (reply != _subscription)
        return;
    QPointer<RumbleChatService> self(this);
    if (!m_streamAnswered) {
        onStreamHeaders(reply);
        if (!isLive(self) || reply != _subscription)
            return;
        if (!m_streamAnswered) {
            const QString error = reply->errorString();
            qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] connect error: ") + error;
            emitStatus(
                { .connection = ChatConnection::stale, .note = QStringLiteral("Connect error: ") + error });
            if (self)
                scheduleReconnect();
            return;
        }
    }

    onStreamData(reply);
    if (!isLive(self) || reply != _subscription)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        streamFailed(reply->errorString());
        return;
    }
    if (!m_reader->finish()) {
        streamFailed(m_reader->error());
        return;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream closed");
    emitStatus({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE closed") });
    if (self)
        scheduleReconnect();
}

void RumbleChatService::onStreamWatchdog()
{
    if (isStopped() || !_subscription)
        return;
    QPointer<RumbleChatService> self(this);
    if (!m_streamAnswered) {
        const QString error
            = QStringLiteral("timed out after %1 ms").arg(m_options.streamHeadersTimeout.count());
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] connect error: ") + error;
        emitStatus(
            { .connection = ChatConnection::stale, .note = QStringLiteral("Connect error: ") + error });
    } else {
        // Treated like an end of the stream: a new connection's init event brings back what was missed,
        // and the seen ids keep its repeats from being reported twice.
        const QString silence = RetryBackoff::secondsText(m_options.streamSilenceTimeout);
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream silent for ") + silence;
        emitStatus(
            { .connection = ChatConnection::stale, .note = QStringLiteral("SSE silent for ") + silence });
    }
    if (self)
        scheduleReconnect();
}

void RumbleChatService::streamFailed(const QString &error)
{
    QPointer<RumbleChatService> self(this);
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream error: ") + error;
    emitStatus({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE error: ") + error });
    if (self)
        scheduleReconnect();
}

void RumbleChatService::cancelStream()
{
    if (m_streamWatchdog)
        m_streamWatchdog->stop();
    m_reader.reset();
    QNetworkReply *reply = std::exchange(_subscription, nullptr);
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    // Often called from one of the reply's own signals; Qt's reply does not expect to be aborted from inside
    // them, so the abort waits for the next turn of the event loop. Nothing reaches this client any more.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

void RumbleChatService::scheduleReconnect()
{
    if (isStopped())
        return;
    cancelStream();
    if (!_reconnectTimer) {
        _reconnectTimer = new QTimer(this);
        _reconnectTimer->setSingleShot(true);
        connect(_reconnectTimer, &QTimer::timeout, this, [this] {
            if (!isStopped())
                connectStream();
        });
    }
    // Restarting replaces a pending reconnection: at most one is ever waiting.
    _reconnectTimer->start(m_options.reconnectDelay);
}
