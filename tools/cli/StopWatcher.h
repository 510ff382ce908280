#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// Tells when the tracker should stop: at SIGINT or SIGTERM, or when its time is up. The request is latched,
// so one that came while the streams were still being added is not missed.
class StopWatcher : public QObject
{
    Q_OBJECT
public:
    // Installs the signal handlers; the deadline, when given, counts from now.
    explicit StopWatcher(std::optional<std::chrono::seconds> runFor, QObject *parent = nullptr);

    bool isStopRequested() const { return m_stopRequested; }
    // Stops for a reason of the tracker's own (every stream failed); the first request wins.
    void request(const QString &reason);

Q_SIGNALS:
    // Emitted once; `reason` is "time is up" or the signal's name.
    void stopRequested(const QString &reason);

private:
    QTimer m_signalCheck;
    QTimer m_deadline;
    bool m_stopRequested = false;
};
