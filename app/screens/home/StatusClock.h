#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// The main screen's clock: "now" for the status labels ("Connected · 12s ago"), advanced once a second
// while it runs. The screen runs it only while a stream is tracked, so an idle window does no work.
class StatusClock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

public:
    StatusClock(
        std::function<QDateTime()> clock, std::chrono::milliseconds interval, QObject *parent = nullptr);

    const QDateTime &now() const { return m_now; }
    bool isRunning() const;
    // Starting reads the time at once; stopping leaves `now` as it was.
    void setRunning(bool running);

Q_SIGNALS:
    void nowChanged();

private:
    void tick();

    std::function<QDateTime()> m_clock;
    QDateTime m_now;
    QTimer *_clockTimer;
};
