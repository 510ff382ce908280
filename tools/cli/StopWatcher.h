#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class StopSignals;

// Tells when the tracker should stop: at SIGINT, SIGTERM or SIGHUP, or when its time is up. The request is
// latched, so one that came while the streams were still being added is not missed. Signals that come
// after it are only logged, for as long as this object lives: the last writes are not cut short (a
// logout sends SIGTERM and SIGHUP together); SIGKILL still ends the process.
class StopWatcher : public QObject
{
    Q_OBJECT
public:
    // Starts watching the signals; the deadline, when given, counts from now.
    explicit StopWatcher(std::optional<std::chrono::seconds> runFor, QObject *parent = nullptr);

    bool isStopRequested() const { return m_stopRequested; }
    // Stops for a reason of the tracker's own (every stream failed); the first request wins.
    void request(const QString &reason);

Q_SIGNALS:
    // Emitted once; `reason` is "time is up" or the signal's name.
    void stopRequested(const QString &reason);

private:
    StopSignals *m_signals;
    QTimer m_deadline;
    bool m_stopRequested = false;
};
