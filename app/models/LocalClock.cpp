#include "LocalClock.h"

#include <limits>

QDateTime LocalClock::at(std::int64_t millis)
{
    // Qt gives times before 1970 the zone's standard offset; that rare case keeps Qt's own path.
    if (millis < 0)
        return QDateTime::fromMSecsSinceEpoch(millis, m_zone);
    if (millis < m_from || millis >= m_until)
        lookUp(millis);
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::OffsetFromUTC, m_offset);
}

QDateTime LocalClock::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

void LocalClock::lookUp(std::int64_t millis)
{
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    m_offset = m_zone.offsetFromUtc(instant);
    // The last transition at or before the instant, and the first one after it.
    const QTimeZone::OffsetData previous = m_zone.previousTransition(instant.addMSecs(1));
    const QTimeZone::OffsetData next = m_zone.nextTransition(instant);
    m_from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : 0;
    m_until
        = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<std::int64_t>::max();
    // A span the zone cannot bound holds only the instant looked up.
    if (m_from > millis || m_until <= millis) {
        m_from = millis;
        m_until = millis + 1;
    }
}
