#pragma once

#include "PaidAlert.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// How the alerts are spaced.
struct AlertQueueTiming
{
    // How long an alert's sound plays; the next alert waits for it.
    std::chrono::milliseconds soundLength { 0 };
    // The pause after each alert (after its sound, when it had one) before the next one starts.
    std::chrono::milliseconds gap { 600 };
};

// Alerts one after another: each waits for the one before it to end, so several paid messages arriving
// at once are all presented, in the order they came, and their sounds never play over each other. Nothing
// is dropped while alerts are on; clear() empties the line (alerts turned off).
class AlertQueue : public QObject
{
    Q_OBJECT

public:
    // Presents one alert (sound, notification); answers whether a sound started, which the next alert then
    // waits for.
    using Presenter = std::function<bool(const PaidAlert &alert)>;

    AlertQueue(Presenter presenter, AlertQueueTiming timing, QObject *parent = nullptr);

    // Presents the alert now when none is under way, else after those before it.
    void enqueue(const PaidAlert &alert);
    // Drops the alerts still waiting; the one under way ends as it would.
    void clear();

    // Alerts waiting, not counting the one under way.
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }
    bool busy() const { return m_timer.isActive(); }

    void setTiming(AlertQueueTiming timing) { m_timing = timing; }

private:
    void presentNext();

    Presenter m_presenter;
    AlertQueueTiming m_timing;
    std::deque<PaidAlert> m_waiting;
    // Runs while an alert is under way.
    QTimer m_timer;
};
