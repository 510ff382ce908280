#include "HttpExchange.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include <coroutine>

namespace {

// Resumes the awaiting coroutine right when the reply finishes (or is destroyed unfinished), inside that
// signal: an owner that aborts its replies in stop() sees every exchange end before stop() returns.
class ReplyFinished
{
public:
    explicit ReplyFinished(QNetworkReply *reply)
        : m_reply(reply)
    { }
    bool await_ready() const { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resumeOnce = [handle, resumed] {
            if (std::exchange(*resumed, true))
                return;
            handle.resume();
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resumeOnce, Qt::SingleShotConnection);
        QObject::connect(m_reply, &QObject::destroyed, resumeOnce);
    }
    void await_resume() const { }

private:
    QPointer<QNetworkReply> m_reply;
};

// Errors Qt derives from an HTTP status; the response itself arrived and is the caller's to judge. Qt files
// 400 (and 418) under ProtocolInvalidOperationError, outside the content range.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

QByteArray HttpResult::header(const QByteArray &name) const
{
    for (const auto &[key, value] : rawHeaders) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> HttpResult::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : rawHeaders) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

QString HttpResult::text(bool *ok) const
{
    QByteArray charset = "UTF-8";
    const QByteArray contentType = header("Content-Type");
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset="))
            charset = trimmed.mid(8).trimmed().replace('"', "");
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(body);
    if (ok)
        *ok = !decoder.hasError();
    return decoded;
}

QCoro::Task<HttpResult> sendHttp(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray verb,
    QByteArray body, HttpLimits limits)
{
    HttpResult result;
    result.url = request.url();
    if (!manager) {
        result.error = QStringLiteral("HTTP client closed");
        co_return result;
    }

    QNetworkReply *reply = manager->sendCustomRequest(request, verb, body);
    bool tooLarge = false;
    QByteArray data;

    // Reads what has arrived, keeping at most the bound (plus one byte to tell "exactly the bound" from
    // "more than the bound").
    auto drain = [&] {
        const qint64 cap = limits.truncateAtMax ? limits.maxBodyBytes : limits.maxBodyBytes + 1;
        // Only what has arrived: QIODevice::read(n) reserves n bytes up front and the result keeps that
        // capacity, which for the bound would pin 16 MiB per response.
        if (data.size() < cap)
            data += reply->read(qMin(cap - data.size(), reply->bytesAvailable()));
        if (data.size() >= cap && reply->isRunning()) {
            if (limits.truncateAtMax)
                result.truncated = true;
            else
                tooLarge = true;
            reply->abort();
        } else if (data.size() >= cap && !limits.truncateAtMax) {
            tooLarge = true;
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    QTimer timer;
    if (limits.timeout.count() > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply, [&result, reply] {
            result.timedOut = true;
            // Aborted from the event loop, not inside the timer's signal: the abort resumes the caller at
            // once, which may end this exchange (its timer with it) and delete the reply's manager.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        timer.start(limits.timeout);
    }

    QPointer<QNetworkReply> alive(reply);
    co_await ReplyFinished(reply);
    timer.stop();
    if (!alive) {
        // The manager went away with the reply still running.
        result.error = QStringLiteral("HTTP client closed");
        co_return result;
    }
    if (!tooLarge && !result.truncated && reply->bytesAvailable() > 0)
        drain();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.rawHeaders = reply->rawHeaderPairs();
    result.url = reply->url();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    reply->deleteLater();

    if (result.timedOut) {
        result.error = QStringLiteral("timed out after %1 ms").arg(limits.timeout.count());
    } else if (tooLarge) {
        result.error = QStringLiteral("response body larger than %1 bytes").arg(limits.maxBodyBytes);
    } else if (result.truncated) {
        // The part we asked for has arrived; the abort that cut off the rest is not a failure.
    } else if (error != QNetworkReply::NoError && !(result.status > 0 && isHttpStatusError(error))) {
        result.error = errorString;
    }
    if (result.ok())
        result.body = std::move(data);
    co_return result;
}

bool isTransientFailure(const HttpResult &result)
{
    if (!result.ok())
        return true;
    return result.status == 408 || result.status == 429 || (result.status >= 500 && result.status <= 599);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QUrl redirectTarget(const HttpResult &result)
{
    if (!result.ok() || !isRedirectStatus(result.status))
        return {};
    const QByteArray location = result.header("Location");
    if (location.isEmpty())
        return {};
    return result.url.resolved(QUrl::fromEncoded(location));
}

QCoro::Task<HttpResult> sendHttpFollowingRedirects(
    QNetworkAccessManager *manager, QNetworkRequest request, HttpLimits limits, RedirectRules rules)
{
    // The manager may go away between two hops (its owner stopped); sendHttp then answers at once.
    const QPointer<QNetworkAccessManager> alive(manager);
    const bool limited = limits.timeout.count() > 0;
    const QDeadlineTimer deadline(limited ? QDeadlineTimer(limits.timeout) : QDeadlineTimer::Forever);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (int hop = 0;; ++hop) {
        HttpLimits hopLimits = limits;
        // Whichever limit ends first bounds this hop, and a time-out names that limit.
        bool overallBinds = false;
        if (limited) {
            hopLimits.timeout
                = std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(deadline.remainingTime()));
            overallBinds = rules.hopTimeout.count() <= 0 || hopLimits.timeout < rules.hopTimeout;
        }
        if (!overallBinds && rules.hopTimeout.count() > 0)
            hopLimits.timeout = rules.hopTimeout;
        QCoro::Task<HttpResult> exchange = sendHttp(alive.data(), request, "GET", {}, hopLimits);
        HttpResult result = co_await exchange;
        if (result.timedOut && overallBinds)
            result.error = QStringLiteral("timed out after %1 ms").arg(limits.timeout.count());
        const QUrl target = redirectTarget(result);
        if (!target.isValid())
            co_return result;
        if (hop >= rules.maxRedirects) {
            result.error = QStringLiteral("too many redirects");
            result.tooManyRedirects = true;
            result.body.clear();
            co_return result;
        }
        const QString scheme = target.scheme().toLower();
        const bool lessSafe = request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && scheme == QLatin1String("http");
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || lessSafe)
            co_return result;
        if (rules.stopAt && rules.stopAt(target))
            co_return result;
        // A cookie meant for one host is not handed to another.
        if (target.host().compare(request.url().host(), Qt::CaseInsensitive) != 0)
            request.setRawHeader("Cookie", QByteArray());
        request.setUrl(target);
        if (rules.beforeFollowing)
            rules.beforeFollowing(result, request);
    }
}

void abortAll(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    const auto replies = manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

void disableCookieJar(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
}
