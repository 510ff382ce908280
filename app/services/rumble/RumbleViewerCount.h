#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;
class RumbleSessionCookies;
struct HttpResult;

// Intervals, limits and the origin of a RumbleViewerCount; the defaults are the product's.
struct RumbleViewerCountOptions
{
    std::chrono::milliseconds interval { 60000 };
    // Each request of a read on its own, every redirect hop a request of its own.
    std::chrono::milliseconds requestTimeout { 10000 };
    // Rumble's web origin: the requests' Origin header, and with "/" their Referer.
    QString webOrigin;
};

// The viewer count of one Rumble stream, from Rumble's watching-now service: read once at start and then
// at every interval, each read on its own (a slow one does not hold back the next). Redirects are followed
// by hand, at most three requests in all, so that the cookies each hop sets go with the next request.
// Failures are logged only; they never reach the chat's status.
class RumbleViewerCount : public QObject
{
    Q_OBJECT
public:
    using CountCallback = std::function<void(int)>;

    // Requests of one read, the first included.
    static constexpr int MaxRequests = 3;

    // The network manager and the cookies are the owning chat client's, shared with its other requests; the
    // owner stops this object before either goes away.
    RumbleViewerCount(QNetworkAccessManager *network, RumbleSessionCookies &cookies, CountCallback onCount,
        RumbleViewerCountOptions options, QObject *parent = nullptr);
    ~RumbleViewerCount() override;

    // The service's address for one video on one watching-now server.
    static QUrl address(const QString &endpoint, const QString &fid);

    // Starts a read of the address now (without waiting for it) and then one at every interval.
    void start(const QUrl &address);
    // One read. Never fails: problems are logged and no count is reported.
    QCoro::Task<> read(QUrl address);
    // Final: ends the timer, and reads under way report nothing (their requests end when the owner aborts
    // its manager's replies).
    void stop();
    bool isStopped() const { return m_stopped; }

private:
    // The body of the service's answer, or none when there is no answer to read; throws on failures.
    QCoro::Task<std::optional<QString>> fetch(const QUrl &address);
    void logRedirect(const HttpResult &answer) const;

    QPointer<QNetworkAccessManager> m_network;
    RumbleSessionCookies &m_cookies;
    CountCallback m_onCount;
    RumbleViewerCountOptions m_options;
    QTimer *m_timer = nullptr;
    bool m_stopped = false;
};
