#pragma once

#include "ViewerCountOptions.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;

// The polling loop behind ViewerCountService; nothing else creates one.
namespace viewercount_detail {

// Reads the first part of one stream's watch page at once and then at every interval, and reports each
// viewer count it finds there.
class Poller : public QObject
{
    Q_OBJECT
public:
    // The watch page holds its count in the embedded data near the top; more is never read.
    static constexpr qint64 MaxPageBytes = 200001;
    static constexpr const char *UserAgent
        = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
          "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";

    Poller(QString url, std::function<void(int)> onCount, const ViewerCountOptions &options,
        QObject *parent = nullptr);
    // Ends any read still under way without reporting it.
    ~Poller() override;

    // Starts a read now (without waiting for it) and then one at every interval.
    void start();
    // Cancels the timer; a read already under way still finishes and may still report.
    void stop();
    // stop(), then deletes the poller once no read is under way (at once when there is none).
    void retire();
    // stop(), and ends reads under way at once without reporting them: the owner of onCount is going away.
    void dispose();
    bool isRunning() const { return _timer != nullptr; }

    // One read of the watch page. Never fails: problems are logged and nothing is reported.
    QCoro::Task<> _fetch();

    // The viewer count in a watch page, or none. A pure function of the text.
    static std::optional<int> _parseYouTube(const QString &page);

    const QString url;
    const std::function<void(int)> onCount;

private:
    friend class ReadInProgress;
    void readFinished();

    // Logs YouTube's cookie-consent interstitial, once per poller: every later read meets the same wall.
    void consentMet(const QString &how);

    ViewerCountOptions m_options;
    QTimer *_timer = nullptr;
    bool m_consentLogged = false;
    // One manager per poller; its requests carry no cookies.
    QNetworkAccessManager *m_manager = nullptr;
    int m_readsUnderWay = 0;
    bool m_retired = false;
    bool m_disposed = false;
};

} // namespace viewercount_detail
