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
    : QObject(parent)
    , m_videoId(videoId)
    , m_onSuperchat(std::move(onSuperchat))
    , m_onStatus(std::move(onStatus))
    , m_timing(timing)
    , m_origin(origin.isEmpty() ? Config::current().youtubeOrigin : origin)
    , m_apiKey(apiKey.isEmpty() ? Config::current().youtubeApiKey : apiKey)
    , _client(new QNetworkAccessManager(this))
    , m_startBackoff(timing.startRetry)
    , m_consentCookie(Config::current().youtubeConsentCookie)
{ }

YouTubeChatService::~YouTubeChatService()
{
    // Ends the exchanges under way while this object is still whole; their coroutines see the stop.
    stop();
}

void YouTubeChatService::stop()
{
    _stopped = true;
    if (_pollTimer)
        _pollTimer->stop();
    if (_heartbeatTimer)
        _heartbeatTimer->stop();
    if (_retryTimer)
        _retryTimer->stop();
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

QCoro::Task<> YouTubeChatService::start()
{
    if (_started || _stopped)
        co_return;
    _started = true;
    QCoro::Task<> attempt = _attemptStart();
    co_await attempt;
}

QCoro::Task<> YouTubeChatService::_attemptStart()
{
    QPointer<YouTubeChatService> self(this);
    _emit(_status.copyWith({ .connection = ChatConnection::connecting, .clearNote = true }));
    if (!self || _stopped)
        co_return;

    try {
        QCoro::Task<std::optional<StartFailure>> bootstrap = _bootstrapContinuation();
        const std::optional<StartFailure> failure = co_await bootstrap;
        if (!self || _stopped)
            co_return;
        if (failure && failure->transient) {
            _scheduleRetry(failure->error);
            co_return;
        }
        if (failure)
            throw std::runtime_error(failure->error.toStdString());
        if (!_continuation || _continuation->isEmpty()) {
            _emit(_status.copyWith({ .connection = ChatConnection::failed,
                .note = QStringLiteral("Could not extract chat continuation token") }));
            co_return;
        }

        _heartbeatTimer = new QTimer(this);
        connect(_heartbeatTimer, &QTimer::timeout, this, &YouTubeChatService::_emitHeartbeat);
        _heartbeatTimer->start(m_timing.heartbeatInterval);

        // The page alone proves nothing about the chat: the first successful poll reports connected.
        co_await _poll();
        if (!self || _stopped)
            co_return;

        // Ticks do not wait for the previous poll: a slow answer never delays the next request, and the id
        // set absorbs the repeats that overlapping polls bring.
        _pollTimer = new QTimer(this);
        connect(_pollTimer, &QTimer::timeout, this, [this] { _poll(); });
        _pollTimer->start(m_timing.pollInterval);
    } catch (const std::exception &error) {
        if (!self || _stopped)
            co_return;
        qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] start error: ") + printable(error);
        _emit(_status.copyWith({ .connection = ChatConnection::failed,
            .note = QStringLiteral("Init failed: ") + printable(error) }));
    }
}

void YouTubeChatService::_scheduleRetry(const QString &reason)
{
    const std::chrono::milliseconds wait = m_startBackoff.next();
    const QString note = reason + QStringLiteral(" \u00B7 retrying in ") + RetryBackoff::secondsText(wait);
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] start error: ") + note;
    QPointer<YouTubeChatService> self(this);
    _emit(_status.copyWith({ .connection = ChatConnection::connecting, .note = note }));
    if (!self || _stopped)
        return;
    if (!_retryTimer) {
        _retryTimer = new QTimer(this);
        _retryTimer->setSingleShot(true);
        connect(_retryTimer, &QTimer::timeout, this, [this] {
            if (!_stopped)
                _attemptStart();
        });
    }
    _retryTimer->start(wait);
}

void YouTubeChatService::_logConsent(const QUrl &address, const QString &how)
{
    // Once per stream: every retry meets the same wall.
    if (std::exchange(m_consentLogged, true))
        return;
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] YouTube asked for cookie consent: ")
            + address.toString(QUrl::FullyEncoded) + QStringLiteral(" answered with ") + how;
}

QCoro::Task<std::optional<YouTubeChatService::StartFailure>> YouTubeChatService::_bootstrapContinuation()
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
    if (!self || _stopped)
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
    if (_stopped || !_continuation)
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

        const HttpResult result = co_await sendHttp(
            _client, request, "POST", body, HttpLimits { .timeout = m_timing.pollTimeout });
        if (!self || _stopped)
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
        if (!self || _stopped)
            co_return;
        // Only a response read through to the end counts as a success; a 200 with a body we cannot read
        // is a failure like any other and must not reset the count.
        _errorCount = 0;
        _emit(_status.copyWith({ .connection = ChatConnection::connected,
            .lastHeartbeat = QDateTime::currentDateTime(),
            .clearNote = true }));
    } catch (const std::exception &error) {
        if (!self || _stopped)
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
        _emit(_status.copyWith({ .connection = ChatConnection::stale, .note = staleNote }));
}

void YouTubeChatService::_processResponse(const YouTubeChatParser::ChatResponse &response)
{
    if (response.continuation)
        _continuation = response.continuation;
    for (const YouTubeChatParser::PaidItem &item : response.paid) {
        if (_stopped)
            return;
        _emitPaid(item);
    }
}

void YouTubeChatService::_emitPaid(const YouTubeChatParser::PaidItem &item)
{
    // An id joins the set even when the rest of its renderer is malformed, so no later copy of that
    // renderer is reported either.
    if (!item.id.isEmpty()) {
        if (_seenIds.contains(item.id))
            return;
        _seenIds.insert(item.id);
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
        if (m_onSuperchat)
            m_onSuperchat(*item.message);
    } catch (const std::exception &error) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] skipped malformed paid message: ") + printable(error);
    }
}

void YouTubeChatService::_emit(const ChatStatus &status)
{
    if (_stopped)
        return;
    _status = status;
    if (m_onStatus)
        m_onStatus(_status);
}

void YouTubeChatService::_emitHeartbeat()
{
    _emit(_status.copyWith({ .lastHeartbeat = QDateTime::currentDateTime() }));
}
