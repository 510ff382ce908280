#include "RumbleChatService.h"

#include "HttpExchange.h"
#include "RumbleCookies.h"
#include "RumbleLogging.h"
#include "RumblePage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>
#include <limits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcRumble, "zellmark.rumble")

namespace {

constexpr QByteArrayView BrowserIdentity
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";
constexpr QByteArrayView AcceptLanguage = "en-US,en;q=0.9";
constexpr int MaxViewerCountRequests = 3;
// A watching-now answer is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxViewerCountBodyBytes = 1024 * 1024;
constexpr qsizetype StreamReadBytes = 64 * 1024;

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A count as the service writes it, an integer or a real number whose fraction is dropped.
int viewerCount(const QJsonValue &value)
{
    const QVariant number = value.toVariant();
    const double count = number.typeId() == QMetaType::LongLong ? static_cast<double>(number.toLongLong())
                                                                : std::trunc(value.toDouble());
    return static_cast<int>(std::clamp(count, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

RumbleChatService::RumbleChatService(QString pageUrl, QString streamId, SuperchatCallback onSuperchat,
    StatusCallback onStatus, StreamMetaCallback onStreamMeta, ViewerCountCallback onViewerCount,
    RumbleChatOptions options, QObject *parent)
    : QObject(parent)
    , m_pageUrl(std::move(pageUrl))
    , m_streamId(std::move(streamId))
    , m_onSuperchat(std::move(onSuperchat))
    , m_onStatus(std::move(onStatus))
    , m_onStreamMeta(std::move(onStreamMeta))
    , m_onViewerCount(std::move(onViewerCount))
    , m_options(std::move(options))
    , _client(new QNetworkAccessManager(this))
    , m_startBackoff(m_options.startRetry)
    , _wnEndpoint(m_options.config.rumbleWatchingNowOrigin)
    , m_handler(
          m_streamId,
          [this](const Superchat &superchat) {
              if (!_stopped && m_onSuperchat)
                  m_onSuperchat(superchat);
          },
          [this] { emitHeartbeat(); })
{ }

RumbleChatService::~RumbleChatService()
{
    stop();
}

QCoro::Task<> RumbleChatService::start()
{
    if (_started || _stopped)
        co_return;
    _started = true;
    QCoro::Task<> attempt = attemptStart();
    co_await attempt;
}

QCoro::Task<> RumbleChatService::attemptStart()
{
    QPointer<RumbleChatService> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .clearNote = true });
    if (!isLive(self))
        co_return;

    std::optional<StartFailure> failure;
    try {
        QCoro::Task<std::optional<StartFailure>> pageRead = bootstrap();
        failure = co_await pageRead;
        if (!isLive(self))
            co_return;
        if (!failure) {
            if (!_fid) {
                emitStatus({ .connection = ChatConnection::failed,
                    .note = QStringLiteral("Could not extract video FID") });
                co_return;
            }
            _heartbeatTimer = new QTimer(this);
            connect(_heartbeatTimer, &QTimer::timeout, this, &RumbleChatService::emitHeartbeat);
            _heartbeatTimer->start(m_options.heartbeatInterval);

            connectStream();
            if (!isLive(self))
                co_return;
            pollViewerCount();
            if (!isLive(self))
                co_return;
            _viewerTimer = new QTimer(this);
            // Each tick starts its own poll; a slow one does not hold back the next.
            connect(_viewerTimer, &QTimer::timeout, this, [this] { pollViewerCount(); });
            _viewerTimer->start(m_options.viewerCountInterval);
        }
    } catch (const std::exception &e) {
        failure = StartFailure { QString::fromUtf8(e.what()), false };
    }
    if (!failure || !isLive(self))
        co_return;
    if (failure->transient) {
        scheduleStartRetry(failure->error);
        co_return;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] start error: ") + failure->error;
    emitStatus(
        { .connection = ChatConnection::failed, .note = QStringLiteral("Init failed: ") + failure->error });
}

void RumbleChatService::scheduleStartRetry(const QString &reason)
{
    const std::chrono::milliseconds wait = m_startBackoff.next();
    const QString note = reason + QStringLiteral(" \u00B7 retrying in ") + RetryBackoff::secondsText(wait);
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] start error: ") + note;
    QPointer<RumbleChatService> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .note = note });
    if (!isLive(self))
        return;
    if (!m_startRetryTimer) {
        m_startRetryTimer = new QTimer(this);
        m_startRetryTimer->setSingleShot(true);
        connect(m_startRetryTimer, &QTimer::timeout, this, [this] {
            if (!_stopped)
                attemptStart();
        });
    }
    m_startRetryTimer->start(wait);
}

void RumbleChatService::stop()
{
    _stopped = true;
    for (QTimer **timer :
        { &_heartbeatTimer, &_reconnectTimer, &_viewerTimer, &m_startRetryTimer, &m_streamWatchdog }) {
        if (*timer) {
            (*timer)->stop();
            // Not deleted at once: stop may be called from the timer's own tick.
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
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

QCoro::Task<std::optional<RumbleChatService::StartFailure>> RumbleChatService::bootstrap()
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

    captureCookies(page);
    const QString text = page.text();
    const QString &hostPattern = m_options.config.rumbleWatchingNowHostPattern;
    _fid = RumblePage::extractFid(text, hostPattern);
    if (auto endpoint = RumblePage::extractWatchingNowEndpoint(text, hostPattern))
        _wnEndpoint = *endpoint;
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] bootstrap fid: ")
            + _fid.value_or(QStringLiteral("null")) + ", wn endpoint: " + _wnEndpoint;

    const std::optional<QString> title = RumblePage::extractTitle(text);
    const std::optional<QString> author = RumblePage::extractAuthor(text);
    if ((title || author) && m_onStreamMeta)
        m_onStreamMeta(title, author);
    co_return std::nullopt;
}

void RumbleChatService::captureCookies(const HttpResult &response)
{
    const QString joined = RumbleCookies::joinSetCookie(response.headerValues("set-cookie"));
    if (joined.isEmpty())
        return;
    const RumbleCookies::Captured captured = RumbleCookies::parse(joined);
    _cookieHeader = captured.header;
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] cookies captured: ") + listText(captured.names);
}

void RumbleChatService::connectStream()
{
    if (_stopped || !_fid || !_client)
        return;
    QPointer<RumbleChatService> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .clearNote = true });
    if (!isLive(self))
        return;

    QNetworkRequest request = browserRequest(QUrl(m_options.config.rumbleChatOrigin
        + QStringLiteral("/chat/api/chat/") + *_fid + QStringLiteral("/stream")));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    if (!_cookieHeader.isEmpty())
        request.setRawHeader("Cookie", _cookieHeader.toLatin1());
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
    if (isRedirect(status) && reply->isRunning()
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
    if (_stopped || !_subscription)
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
    if (_stopped)
        return;
    cancelStream();
    if (!_reconnectTimer) {
        _reconnectTimer = new QTimer(this);
        _reconnectTimer->setSingleShot(true);
        connect(_reconnectTimer, &QTimer::timeout, this, [this] {
            if (!_stopped)
                connectStream();
        });
    }
    // Restarting replaces a pending reconnection: at most one is ever waiting.
    _reconnectTimer->start(m_options.reconnectDelay);
}

QCoro::Task<> RumbleChatService::pollViewerCount()
{
    if (_stopped || !_fid)
        co_return;
    QPointer<RumbleChatService> self(this);
    try {
        const QUrl first(_wnEndpoint + QStringLiteral("/service.php?video_id=") + *_fid
            + QStringLiteral("&name=video.watching-now"));
        const std::optional<QString> body = co_await wnFetchFollowingRedirects(first);
        if (!isLive(self) || !body)
            co_return;

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error("invalid JSON: " + parseError.errorString().toStdString());
        if (!document.isObject())
            co_return;
        const QJsonValue data = document.object().value(QLatin1String("data"));
        if (!data.isObject()) {
            qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count: data field missing. keys: ")
                    + listText(document.object().keys());
            co_return;
        }
        const QJsonObject fields = data.toObject();
        QJsonValue value = fields.value(QLatin1String("num_watching_now"));
        if (value.isUndefined() || value.isNull())
            value = fields.value(QLatin1String("viewer_count"));
        if (!value.isDouble()) {
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] viewer count missing in data. keys: ") + listText(fields.keys());
            co_return;
        }
        const int count = viewerCount(value);
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count: %1").arg(count);
        if (m_onViewerCount)
            m_onViewerCount(count);
    } catch (const std::exception &e) {
        if (isLive(self))
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] viewer count error: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<std::optional<QString>> RumbleChatService::wnFetchFollowingRedirects(QUrl address)
{
    QPointer<RumbleChatService> self(this);
    const QString &webOrigin = m_options.config.rumbleOrigin;
    for (int hop = 0; hop < MaxViewerCountRequests; ++hop) {
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count hop %1 GET ").arg(hop)
                + address.toString(QUrl::FullyEncoded);
        QNetworkRequest request = browserRequest(address);
        // Hops are followed here, so each one's cookies reach the next request.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Origin", webOrigin.toUtf8());
        request.setRawHeader("Referer", (webOrigin + QLatin1Char('/')).toUtf8());
        request.setRawHeader("Accept", "*/*");
        request.setRawHeader("Accept-Language", AcceptLanguage.toByteArray());
        if (!_cookieHeader.isEmpty())
            request.setRawHeader("Cookie", _cookieHeader.toLatin1());

        const HttpResult response = co_await sendHttp(_client, request, "GET", {},
            HttpLimits {
                .timeout = m_options.viewerRequestTimeout, .maxBodyBytes = MaxViewerCountBodyBytes });
        if (!isLive(self))
            co_return std::nullopt;
        if (!response.ok())
            throw std::runtime_error(response.error.toStdString());
        captureCookies(response);

        if (response.status == 200) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString body = utf8.decode(response.body);
            if (utf8.hasError())
                throw std::runtime_error("viewer-count body is not valid UTF-8");
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] viewer count 200 body preview: ") + body.left(200);
            co_return body;
        }
        if (isRedirect(response.status)) {
            const QByteArray location = response.header("location");
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] viewer count %1 -> location: ").arg(response.status)
                    + (location.isEmpty() ? QStringLiteral("null") : QString::fromUtf8(location));
            if (location.isEmpty())
                co_return std::nullopt;
            address = address.resolved(QUrl::fromEncoded(location));
            continue;
        }
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count HTTP %1").arg(response.status);
        co_return std::nullopt;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count too many redirects");
    co_return std::nullopt;
}

void RumbleChatService::emitStatus(const ChatStatus::Changes &changes)
{
    if (_stopped)
        return;
    _status = _status.copyWith(changes);
    if (m_onStatus)
        m_onStatus(_status);
}

void RumbleChatService::emitHeartbeat()
{
    emitStatus({ .lastHeartbeat = QDateTime::currentDateTime() });
}
