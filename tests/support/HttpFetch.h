#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkAccessManager;

// One HTTP exchange from a test, through a real QNetworkAccessManager, for looking at what a server
// (the simulator) answers, or fails to answer, as the application's client would see it.
namespace TestSupport {

struct Request
{
    QString url;
    QByteArray method = "GET";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // How long to wait for the end; a reply that has not ended by then is aborted and counts as hung.
    std::chrono::milliseconds wait { 5000 };
    // Ends the wait early once the body read so far satisfies it (for streams).
    std::function<bool(const QByteArray &)> enough;
};

struct Reply
{
    int status = 0; // 0: no response headers came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
    qint64 contentLength = -1;
    bool finished = false;

    bool hung() const { return !finished; }
};

// Sends the request and spins the event loop until the reply ends or the wait is over. Redirects are not
// followed.
Reply fetch(QNetworkAccessManager &manager, const Request &request);

} // namespace TestSupport
