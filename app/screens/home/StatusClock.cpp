#include "StatusClock.h"

#include <QTimer>

StatusClock::StatusClock(
    std::function<QDateTime()> clock, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_now(m_clock())
    , _clockTimer(new QTimer(this))
{
    _clockTimer->setInterval(interval);
    connect(_clockTimer, &QTimer::timeout, this, &StatusClock::tick);
}

bool StatusClock::isRunning() const
{
    return _clockTimer->isActive();
}

void StatusClock::setRunning(bool running)
{
    if (!running) {
        _clockTimer->stop();
    } else if (!_clockTimer->isActive()) {
        tick();
        _clockTimer->start();
    }
}

void StatusClock::tick()
{
    m_now = m_clock();
    Q_EMIT nowChanged();
}
