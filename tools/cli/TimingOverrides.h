#pragma once

#include <QString>

#include <chrono>
#include <optional>

struct TrackingOptions;

// The tracker's intervals and time limits, shortened or lengthened from outside: environment variables
// read once at start-up, whole milliseconds. They exist for tests (a fault suite that must not wait out a
// 60-second silence) and for diagnosing a connection; without them every default is the product's.
class TimingOverrides
{
public:
    static constexpr qint64 MinMillis = 10;
    // One day: a QTimer counts in int milliseconds, and no interval of the tracker is anywhere near it.
    static constexpr qint64 MaxMillis = 86400000;

    // The overrides the environment sets, each checked and logged; a value that is not a whole number in
    // range, or a first retry longer than the longest, fails with the reason.
    static std::optional<TimingOverrides> fromEnvironment(QString *error);

    // The variables with what each sets and its default, for --help.
    static QString helpText();

    // Puts the overrides into the controller's options; what is not overridden stays as it is.
    void applyTo(TrackingOptions &options) const;

private:
    struct Knob;
    static const Knob Knobs[];

    std::optional<std::chrono::milliseconds> m_retryFirst;
    std::optional<std::chrono::milliseconds> m_retryLongest;
    std::optional<std::chrono::milliseconds> m_pageTimeout;
    std::optional<std::chrono::milliseconds> m_pollInterval;
    std::optional<std::chrono::milliseconds> m_pollTimeout;
    std::optional<std::chrono::milliseconds> m_eventsTimeout;
    std::optional<std::chrono::milliseconds> m_eventsSilence;
    std::optional<std::chrono::milliseconds> m_reconnect;
    std::optional<std::chrono::milliseconds> m_viewersInterval;
    std::optional<std::chrono::milliseconds> m_viewersTimeout;
};
