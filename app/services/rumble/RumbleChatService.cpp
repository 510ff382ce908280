#include "RumbleChatService.h"

#include "HostName.h"
#include "HttpExchange.h"
#include "RumbleBrowserRequest.h"
#include "RumbleLogging.h"
#include "RumblePage.h"

#include <QNetworkAccessManager>

#include <utility>

Q_LOGGING_CATEGORY(lcRumble, "zellmark.rumble")

namespace {

RumbleViewerCountOptions viewerCountOptions(const RumbleChatOptions &options)
{
    return { .interval = options.viewerCountInterval,
        .requestTimeout = options.viewerRequestTimeout,
        .webOrigin = options.config.rumbleOrigin };
}

RumbleEventStreamOptions eventStreamOptions(const RumbleChatOptions &options)
{
    return { .reconnectDelay = options.reconnectDelay,
        .headersTimeout = options.streamHeadersTimeout,
        .silenceTimeout = options.streamSilenceTimeout,
        .maxEventBytes = options.maxEventBytes,
        .maxSkippedLineBytes = options.maxSkippedLineBytes };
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
    , m_stream(new RumbleEventStream(
          _client, m_cookies, eventStreamOptions(m_options),
          [this](const QString &data) { m_handler.handleSseData(data); },
          [this](const ChatStatus::Changes &changes) { emitStatus(changes); }, this))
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

    m_stream->open(QUrl(m_options.config.rumbleChatOrigin + QStringLiteral("/chat/api/chat/") + *_fid
        + QStringLiteral("/stream")));
    if (!isLive(self))
        co_return std::nullopt;
    m_viewerCount->start(RumbleViewerCount::address(_wnEndpoint, *_fid));
    co_return std::nullopt;
}

void RumbleChatService::stopWork()
{
    m_stream->stop();
    m_viewerCount->stop();
    if (_client) {
        abortAll(_client);
        _client->deleteLater();
        _client = nullptr;
    }
}

QUrl RumbleChatService::pageFetchUrl() const
{
    QUrl pasted(m_pageUrl, QUrl::TolerantMode);
    const Config &config = m_options.config;
    // Every spelling of Rumble's host ("rumble.com.", "RUMBLE.COM") is Rumble's, and goes where the
    // configuration sends Rumble.
    if (!HostName::isWithin(pasted.host(), config.rumbleDomain))
        return pasted;
    pasted.setHost(HostName::plain(pasted.host()));
    if (!config.rumbleOriginOverridden)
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
    QNetworkRequest request = RumbleBrowserRequest::make(pageFetchUrl());
    request.setRawHeader("Accept-Language", RumbleBrowserRequest::AcceptLanguage.toByteArray());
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
