#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>
#include <optional>

// Turns instants into date-times showing this system's wall clock, for code that converts many of them
// (a database load, the paid messages of a poll). Asking the zone for every value costs more than all the
// rest of such work: Qt 6.4 re-reads the zone rules for every date-time in local time. The offset only
// changes at the zone's transitions, so it is looked up once per span between two transitions and the
// date-time carries it as a fixed offset, which gives the same instant, date and time.
//
// Made for one piece of work and then dropped: a clock kept for long would miss a change of the system's
// zone.
class LocalClock
{
public:
    QDateTime at(std::int64_t millisSinceEpoch);
    // The current time.
    QDateTime now();

private:
    void lookUp(std::int64_t millis);

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    int m_offset = 0;
    std::int64_t m_from = 0;
    std::int64_t m_until = 0;
};

// A clock made the first time a time is converted, so work that converts none never asks for the zone.
class LazyClock
{
public:
    LocalClock &get() { return m_clock ? *m_clock : m_clock.emplace(); }

private:
    std::optional<LocalClock> m_clock;
};
