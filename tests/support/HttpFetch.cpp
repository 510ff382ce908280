/*
 * Turns an asynchronous network request into a blocking call by running a local event loop. The
 * loop stops when the reply finishes, when the body read so far is enough for the caller, or when
 * the timer runs out, and the reply's state afterwards decides what is recorded.
 */
#include "HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

namespace TestSupport {

Reply fetch(QNetworkAccessManager &manager, const Request &request)
{
    QNetworkRequest netRequest { QUrl(request.url) };
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(netRequest, request.method, request.body);

    Reply out;
    QEventLoop loop;
    const auto readHeaders = [&out, reply] {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.location = reply->rawHeader("Location");
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        out.contentLength = length.isValid() ? length.toLongLong() : -1;
    };
    // Taken as soon as headers arrive, so a reply aborted later still has its status.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, readHeaders);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        out.body += reply->readAll();
        if (request.enough && request.enough(out.body))
            loop.quit();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(request.wait, &loop, &QEventLoop::quit);
    loop.exec();

    // A stream cut short by enough is usually unfinished here too, so hung() is then true as after
    // a timeout.
    out.finished = reply->isFinished();
    if (out.finished) {
        readHeaders();
        out.body += reply->readAll();
        out.error = reply->error();
    } else {
        reply->abort();
    }
    delete reply;
    return out;
}

} // namespace TestSupport
