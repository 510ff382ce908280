#include "YouTubeChatService.h"

#include "Config.h"
#include "HttpExchange.h"
#include "YouTubeChatLog.h"
#include "YouTubeConsent.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcYouTubeChat, "zellmark.youtube")

const QString YouTubeChatService::BrowserIdentity
    = QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/124.0.0.0 Safari/537.36");
const QString YouTubeChatService::WebClientVersion = QStringLiteral("2.20260430.00.00");

namespace {

// JSON text of a string, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString printable(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

YouTubeChatService::YouTubeChatService(const QString &videoId, SuperchatCallback onSuperchat,
    StatusCallback onStatus, Timing timing, const QString &origin, const QString &apiKey, QObject *parent)
    : ChatClient(std::move(onSuperchat), std::move(onStatus), timing.startRetry,
        { lcYouTubeChat, QStringLiteral("[YT-API] ") }, parent)
    , m_videoId(videoId)
    , m_timing(timing)
    , m_origin(origin.isEmpty() ? Config::current().youtubeOrigin : origin)
    , m_apiKey(apiKey.isEmpty() ? Config::current().youtubeApiKey : apiKey)
    , _client(new QNetworkAccessManager(this))
    , m_consentCookie(Config::current().youtubeConsentCookie)
{ }

YouTubeChatService::~YouTubeChatService()
{
    // Ends the exchanges under way while this object is still whole; their coroutines see the stop.
    stop();
}

void YouTubeChatService::stopWork()
{
    if (_pollTimer)
        _pollTimer->stop();
    if (_client) {
        abortAll(_client);
        // An aborted exchange resumes its coroutine from the event loop, through its reply. Detached, the
        // manager and its replies outlive this object until then, even when it is deleted right away, so
        // no coroutine is left waiting for ever.
        _client->setParent(nullptr);
        _client->deleteLater();
        _client = nullptr;
    }
}

QCoro::Task<std::optional<ChatClient::StartFailure>> YouTubeChatService::attemptStart()
{
    QPointer<YouTubeChatService> self(this);
    QCoro::Task<std::optional<StartFailure>> bootstrap = _bootstrapContinuation();
    const std::optional<StartFailure> failure = co_await bootstrap;
    if (!isLive(self))
        co_return std::nullopt;
    if (failure)
        co_return failure;
    if (!_continuation || _continuation->isEmpty()) {
        emitStatus({ .connection = ChatConnection::failed,
            .note = QStringLiteral("Could not extract chat continuation token") });
        co_return std::nullopt;
    }

    startHeartbeat(m_timing.heartbeatInterval);

    // The page alone proves nothing about the chat: the first successful poll reports connected.
    co_await _poll();
    if (!isLive(self))
        co_return std::nullopt;

    // Ticks do not wait for the previous poll: a slow answer never delays the next request, and the id set
    // absorbs the repeats that overlapping polls bring.
    _pollTimer = new QTimer(this);
    connect(_pollTimer, &QTimer::timeout, this, [this] { _poll(); });
    _pollTimer->start(m_timing.pollInterval);
    co_return std::nullopt;
}

void YouTubeChatService::_logConsent(const QUrl &address, const QString &how)
{
    // Once per stream: every retry meets the same wall.
    if (std::exchange(m_consentLogged, true))
        return;
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] YouTube asked for cookie consent: ")
            + address.toString(QUrl::FullyEncoded) + QStringLiteral(" answered with ") + how;
}

QCoro::Task<std::optional<ChatClient::StartFailure>> YouTubeChatService::_bootstrapContinuation()
{
    QNetworkRequest request(QUrl::fromEncoded(
        m_origin.toUtf8() + "/live_chat?is_popout=1&v=" + QUrl::toPercentEncoding(m_videoId)));
    request.setRawHeader("User-Agent", BrowserIdentity.toUtf8());
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
    if (!m_consentCookie.isEmpty())
        request.setRawHeader("Cookie", m_consentCookie.toUtf8());
    disableCookieJar(request);

    QPointer<YouTubeChatService> self(this);
    // Redirects are followed here, so that one to the consent host is seen and not followed.
    QCoro::Task<HttpResult> exchange
        = sendHttpFollowingRedirects(_client, request, HttpLimits { .timeout = m_timing.pageTimeout },
            RedirectRules { .stopAt = YouTubeConsent::isConsentHost });
    const HttpResult result = co_await exchange;
    if (!isLive(self))
        co_return std::nullopt;
    const QUrl redirect = redirectTarget(result);
    if (redirect.isValid() && YouTubeConsent::isConsentHost(redirect)) {
        _logConsent(result.url, QStringLiteral("a redirect to ") + redirect.toString(QUrl::FullyEncoded));
        co_return StartFailure { YouTubeConsent::note(), true };
    }
    if (!result.ok())
        co_return StartFailure { result.error, true };
    if (result.status != 200) {
        co_return StartFailure { QStringLiteral("HTTP %1 loading popout").arg(result.status),
            isTransientFailure(result) };
    }

    const QString page = result.text();
    const std::optional<QJsonObject> initialData = YouTubeChatParser::extractInitialData(page);
    if (!initialData) {
        if (YouTubeConsent::isConsentPage(page)) {
            _logConsent(result.url, QStringLiteral("the consent page"));
            co_return StartFailure { YouTubeConsent::note(), true };
        }
        co_return StartFailure { QStringLiteral("ytInitialData not found in popout HTML"), false };
    }
    _continuation = YouTubeChatParser::extractContinuation(*initialData);

    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] bootstrap continuation: ")
            + (_continuation ? _continuation->left(40) + QStringLiteral("...") : QStringLiteral("MISSING"));
    co_return std::nullopt;
}

QCoro::Task<> YouTubeChatService::_poll()
{
    if (isStopped() || !_continuation)
        co_return;
    QPointer<YouTubeChatService> self(this);

    try {
        QNetworkRequest request(
            QUrl::fromEncoded(m_origin.toUtf8() + "/youtubei/v1/live_chat/get_live_chat?key="
                + QUrl::toPercentEncoding(m_apiKey) + "&prettyPrint=false"));
        // The charset is what YouTube's own web client declares too.
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        request.setRawHeader("User-Agent", BrowserIdentity.toUtf8());
        request.setRawHeader("Origin", m_origin.toUtf8());
        request.setRawHeader("Referer", m_origin.toUtf8() + "/watch?v=" + QUrl::toPercentEncoding(m_videoId));
        request.setRawHeader("X-YouTube-Client-Name", "1");
        request.setRawHeader("X-YouTube-Client-Version", WebClientVersion.toUtf8());
        disableCookieJar(request);

        // Written by hand: the endpoint's own client sends its members in this order, and QJsonObject would
        // sort them.
        const QByteArray body = "{\"context\":{\"client\":{\"clientName\":\"WEB\",\"clientVersion\":"
            + jsonString(WebClientVersion)
            + ",\"hl\":\"en\",\"gl\":\"US\"}},\"continuation\":" + jsonString(*_continuation) + "}";

        QCoro::Task<HttpResult> polling
            = sendHttp(_client, request, "POST", body, HttpLimits { .timeout = m_timing.pollTimeout });
        const HttpResult result = co_await polling;
        if (!isLive(self))
            co_return;
        if (!result.ok()) {
            // Qt's error texts quote the address, which holds the key.
            const QString error = QString(result.error)
                                      .replace(m_apiKey, QStringLiteral("(key)"))
                                      .replace(QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)),
                                          QStringLiteral("(key)"));
            _countPollFailure(
                QStringLiteral("[YT-API] poll error: ") + error, QStringLiteral("Poll error: ") + error);
            co_return;
        }
        if (result.status != 200) {
            const QString status = QString::number(result.status);
            _countPollFailure(
                QStringLiteral("[YT-API] poll HTTP ") + status, QStringLiteral("API errors: HTTP ") + status);
            co_return;
        }

        _processResponse(YouTubeChatParser::readChatResponse(result.body, m_videoId));
        if (!isLive(self))
            co_return;
        // Only a response read through to the end counts as a success; a 200 with a body we cannot read
        // is a failure like any other and must not reset the count.
        _errorCount = 0;
        emitStatus({ .connection = ChatConnection::connected,
            .lastHeartbeat = QDateTime::currentDateTime(),
            .clearNote = true });
    } catch (const std::exception &error) {
        if (!isLive(self))
            co_return;
        _countPollFailure(QStringLiteral("[YT-API] poll error: ") + printable(error),
            QStringLiteral("Poll error: ") + printable(error));
    }
}

void YouTubeChatService::_countPollFailure(const QString &logLine, const QString &staleNote)
{
    ++_errorCount;
    qCDebug(lcYouTubeChat).noquote() << logLine + QStringLiteral(" (errors=%1)").arg(_errorCount);
    if (_errorCount >= 3)
        emitStatus({ .connection = ChatConnection::stale, .note = staleNote });
}

void YouTubeChatService::_processResponse(const YouTubeChatParser::ChatResponse &response)
{
    if (response.continuation)
        _continuation = response.continuation;
    for (const YouTubeChatParser::PaidItem &item : response.paid) {
        if (isStopped())
            return;
        _emitPaid(item);
    }
}

void YouTubeChatService::_emitPaid(const YouTubeChatParser::PaidItem &item)
{
    // An id joins the set even when the rest of its renderer is malformed, so no later copy of that
    // renderer is reported either.
    if (!item.id.isEmpty()) {
        if (!_seenIds.insert(item.id))
            return;
    }
    if (!item.message) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] skipped malformed paid message: ") + item.problem;
        return;
    }
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] emit ") + item.id + QLatin1Char(' ')
            + item.scraped.value(QLatin1String("amountRaw")).toString() + QLatin1Char(' ')
            + item.scraped.value(QLatin1String("author")).toString();
    // A receiver that throws costs that message only, as a malformed renderer does.
    try {
        reportSuperchat(*item.message);
    } catch (const std::exception &error) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] skipped malformed paid message: ") + printable(error);
    }
}
