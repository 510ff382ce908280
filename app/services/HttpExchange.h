#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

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

// Aborts every reply of the manager that is still running; their exchanges finish with an error at once.
void abortAll(QNetworkAccessManager *manager);

// A request that neither sends nor stores cookies through the manager's jar (clients that handle cookies
// by hand, or that must carry none).
void disableCookieJar(QNetworkRequest &request);
