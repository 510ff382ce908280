#include "AlertQueue.h"

AlertQueue::AlertQueue(Presenter presenter, AlertQueueTiming timing, QObject *parent)
    : QObject(parent)
    , m_presenter(std::move(presenter))
    , m_timing(timing)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AlertQueue::presentNext);
}

void AlertQueue::enqueue(const PaidAlert &alert)
{
    m_waiting.push_back(alert);
    if (!busy())
        presentNext();
}

void AlertQueue::clear()
{
    m_waiting.clear();
}

void AlertQueue::presentNext()
{
    if (m_waiting.empty())
        return;
    const PaidAlert alert = std::move(m_waiting.front());
    m_waiting.pop_front();
    const bool sounding = m_presenter(alert);
    // Started before anything else can run, so an alert enqueued from the presenter's signals waits.
    m_timer.start(sounding ? m_timing.soundLength + m_timing.gap : m_timing.gap);
}
