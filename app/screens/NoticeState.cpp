#include "NoticeState.h"

NoticeState::NoticeState(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeState::hide);
}

void NoticeState::show(const QString &text, std::chrono::milliseconds duration)
{
    m_text = text;
    m_shown = true;
    ++m_serial;
    m_timer.start(duration);
    Q_EMIT changed();
}

void NoticeState::show(const QString &text, int seconds)
{
    show(text, std::chrono::seconds(qMax(seconds, 0)));
}

void NoticeState::hide()
{
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}
