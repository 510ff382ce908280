#pragma once

#include "StreamRef.h"
#include "ViewerCountOptions.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace viewercount_detail {
class Poller;
}

// Keeps one poller per tracked YouTube stream that reads the stream's public watch page every minute and
// reports the number of viewers it finds there. Rumble streams get none: their chat client reports counts.
// Everything runs on the UI thread; counts are reported synchronously from inside a read.
class ViewerCountService : public QObject
{
    Q_OBJECT
public:
    explicit ViewerCountService(QObject *parent = nullptr);
    explicit ViewerCountService(ViewerCountOptions options, QObject *parent = nullptr);
    // Ends every read under way; no callback runs after this.
    ~ViewerCountService() override;

    // Replaces any poller of the stream's id; for a YouTube stream starts a new one that reports each count
    // to onCount.
    void startPolling(const StreamRef &ref, std::function<void(int)> onCount);
    // Stops the stream's poller and forgets it. A read already under way still finishes and may report once.
    void stopPolling(const QString &streamId);
    // Stops and forgets every poller and ends the reads under way: nothing is reported afterwards.
    void disposeAll();

    bool isPolling(const QString &streamId) const { return _pollers.contains(streamId); }
    qsizetype pollerCount() const { return _pollers.size(); }

    // The viewer count in a watch page's text, or none.
    static std::optional<int> parseYouTube(const QString &page);

private:
    ViewerCountOptions m_options;
    QHash<QString, viewercount_detail::Poller *> _pollers;
};
