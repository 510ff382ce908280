#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

// Limits of one HTTP exchange.
struct HttpLimits
{
    // Time limit for the whole exchange, body included; zero means none. (QNetworkRequest's transfer timeout
    // only limits inactivity, which a slow trickle of bytes never trips.)
    std::chrono::milliseconds timeout { 0 };
    // Upper bound of the body kept in memory. A larger body fails the exchange, unless truncateAtMax is set:
    // then the first maxBodyBytes are kept, the rest is not read, and the exchange succeeds.
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    bool truncateAtMax = false;
};

// What came back. A response with any HTTP status is a success at this level (error() empty); callers judge
// the status themselves. Transport failures, the time limit and an oversized body are errors.
struct HttpResult
{
    int status = 0; // 0 when no response arrived
    QByteArray body;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> rawHeaders;
    QString error; // empty on success: the printable form of the failure otherwise
    bool timedOut = false;
    bool truncated = false;
    // sendHttpFollowingRedirects only: the answer is a redirect past the number of hops allowed.
    bool tooManyRedirects = false;

    bool ok() const { return error.isEmpty(); }
    // The first value of a header (names compared without case), or an empty array.
    QByteArray header(const QByteArray &name) const;
    // Every value of a header, in order; Qt may also have joined repeated headers into one value.
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // The body decoded by the charset the response declares (UTF-8 when none or unknown); *ok is false when
    // the bytes are not valid in that charset.
    QString text(bool *ok = nullptr) const;
};

// Sends one request on the given manager and collects the answer within the limits. Never throws for
// network failures: they come back in HttpResult::error. The reply is a child of the manager, so an owner
// that aborts its manager's replies (see abortAll) ends every exchange under way at once.
QCoro::Task<HttpResult> sendHttp(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray verb,
    QByteArray body = {}, HttpLimits limits = {});

// Whether a failed answer may well succeed when asked again: no answer at all (a network failure, the time
// limit), 408, 429 or any 5xx. Every other status is the server's considered answer.
bool isTransientFailure(const HttpResult &result);

// Which redirects a GET follows when it follows them by hand (sendHttpFollowingRedirects).
struct RedirectRules
{
    // Hops followed at most; a further redirect fails the exchange ("too many redirects").
    int maxRedirects = 5;
    // A redirect whose target this accepts is not followed: its answer (the 3xx with its Location) is the
    // result. Redirects that would leave http(s), or go from https to http, are never followed either.
    std::function<bool(const QUrl &target)> stopAt;
    // Time limit of each request on its own (zero: none), besides HttpLimits::timeout over all of them.
    std::chrono::milliseconds hopTimeout { 0 };
    // Called with each redirect answer that is followed, and with the request about to go to its target
    // (its address set, its Cookie header already dropped for another host), which it may change: a caller
    // that keeps cookies by hand takes the answer's here and hands them to the next request.
    std::function<void(const HttpResult &answer, QNetworkRequest &next)> beforeFollowing;
};

// A GET whose redirects are followed here rather than by Qt, so that the caller sees and may refuse each
// target before any request goes there. The time limit covers every hop together (and
// RedirectRules::hopTimeout each one alone); the headers go along to each hop, a Cookie header only while
// the host stays the same.
QCoro::Task<HttpResult> sendHttpFollowingRedirects(QNetworkAccessManager *manager, QNetworkRequest request,
    HttpLimits limits = {}, RedirectRules rules = {});

// Whether the status is one of the redirects a GET may follow: 301, 302, 303, 307, 308.
bool isRedirectStatus(int status);

// The target of a redirect answer, resolved against the address asked for; empty when the answer is not a
// redirect or names no target.
QUrl redirectTarget(const HttpResult &result);

// Aborts every reply of the manager that is still running; their exchanges finish with an error at once.
void abortAll(QNetworkAccessManager *manager);

// A request that neither sends nor stores cookies through the manager's jar (clients that handle cookies
// by hand, or that must carry none).
void disableCookieJar(QNetworkRequest &request);
