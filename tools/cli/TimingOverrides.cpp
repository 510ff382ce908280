#include "TimingOverrides.h"

#include "ConfigLogging.h"
#include "TrackingOptions.h"

#include <QtGlobal>

using std::chrono::milliseconds;

struct TimingOverrides::Knob
{
    const char *variable;
    std::optional<milliseconds> TimingOverrides::*value;
    const char *what;
    // The product's value, from the controller's own defaults.
    milliseconds (*productDefault)(const TrackingOptions &);
};

const TimingOverrides::Knob TimingOverrides::Knobs[] = {
    { "ZELLMARK_RETRY_FIRST_MS", &TimingOverrides::m_retryFirst,
        "first wait before a failed start is tried again",
        [](const TrackingOptions &o) { return o.youtubeTiming.startRetry.initialDelay; } },
    { "ZELLMARK_RETRY_LONGEST_MS", &TimingOverrides::m_retryLongest, "longest wait between such tries",
        [](const TrackingOptions &o) { return o.youtubeTiming.startRetry.maxDelay; } },
    { "ZELLMARK_PAGE_TIMEOUT_MS", &TimingOverrides::m_pageTimeout, "time limit of a stream's page",
        [](const TrackingOptions &o) { return o.youtubeTiming.pageTimeout; } },
    { "ZELLMARK_POLL_INTERVAL_MS", &TimingOverrides::m_pollInterval, "YouTube chat: time between two polls",
        [](const TrackingOptions &o) { return o.youtubeTiming.pollInterval; } },
    { "ZELLMARK_POLL_TIMEOUT_MS", &TimingOverrides::m_pollTimeout, "YouTube chat: time limit of a poll",
        [](const TrackingOptions &o) { return o.youtubeTiming.pollTimeout; } },
    { "ZELLMARK_EVENTS_TIMEOUT_MS", &TimingOverrides::m_eventsTimeout,
        "Rumble chat: time limit up to the event stream's headers",
        [](const TrackingOptions &o) { return o.rumble.streamHeadersTimeout; } },
    { "ZELLMARK_EVENTS_SILENCE_MS", &TimingOverrides::m_eventsSilence,
        "Rumble chat: silence after which the event stream is reopened",
        [](const TrackingOptions &o) { return o.rumble.streamSilenceTimeout; } },
    { "ZELLMARK_RECONNECT_MS", &TimingOverrides::m_reconnect,
        "Rumble chat: wait before the event stream is reopened",
        [](const TrackingOptions &o) { return o.rumble.reconnectDelay; } },
    { "ZELLMARK_VIEWERS_INTERVAL_MS", &TimingOverrides::m_viewersInterval, "time between two viewer counts",
        [](const TrackingOptions &o) { return o.viewers.interval; } },
    { "ZELLMARK_VIEWERS_TIMEOUT_MS", &TimingOverrides::m_viewersTimeout, "time limit of a viewer count",
        [](const TrackingOptions &o) { return o.viewers.requestTimeout; } },
};

std::optional<TimingOverrides> TimingOverrides::fromEnvironment(QString *error)
{
    TimingOverrides overrides;
    for (const Knob &knob : Knobs) {
        if (!qEnvironmentVariableIsSet(knob.variable))
            continue;
        const QString text = qEnvironmentVariable(knob.variable).trimmed();
        bool ok = false;
        const qint64 millis = text.toLongLong(&ok);
        if (!ok || millis < MinMillis || millis > MaxMillis) {
            *error = QStringLiteral("%1 takes a whole number of milliseconds from %2 to %3, not \"%4\"")
                         .arg(QLatin1String(knob.variable))
                         .arg(MinMillis)
                         .arg(MaxMillis)
                         .arg(text);
            return std::nullopt;
        }
        overrides.*knob.value = milliseconds(millis);
        qCInfo(lcConfig).noquote() << "configuration:" << knob.variable << "overrides the default with"
                                   << millis << "ms";
    }
    const RetryBackoffOptions defaults;
    const milliseconds first = overrides.m_retryFirst.value_or(defaults.initialDelay);
    const milliseconds longest = overrides.m_retryLongest.value_or(defaults.maxDelay);
    if (first > longest) {
        *error = QStringLiteral("the first retry (%1 ms) is longer than the longest (%2 ms): set "
                                "ZELLMARK_RETRY_LONGEST_MS too")
                     .arg(first.count())
                     .arg(longest.count());
        return std::nullopt;
    }
    return overrides;
}

QString TimingOverrides::helpText()
{
    const TrackingOptions defaults;
    QString text = QStringLiteral(
        "Test and diagnostic settings of track: environment variables in whole milliseconds\n"
        "from %1 to %2, read once at start; unset, each is the product's value (in brackets).\n")
                       .arg(MinMillis)
                       .arg(MaxMillis);
    for (const Knob &knob : Knobs) {
        text += QStringLiteral("  %1 %2 (%3)\n")
                    .arg(QLatin1String(knob.variable), -29)
                    .arg(QLatin1String(knob.what))
                    .arg(knob.productDefault(defaults).count());
    }
    return text;
}

void TimingOverrides::applyTo(TrackingOptions &options) const
{
    if (m_retryFirst) {
        options.youtubeTiming.startRetry.initialDelay = *m_retryFirst;
        options.rumble.startRetry.initialDelay = *m_retryFirst;
    }
    if (m_retryLongest) {
        options.youtubeTiming.startRetry.maxDelay = *m_retryLongest;
        options.rumble.startRetry.maxDelay = *m_retryLongest;
    }
    if (m_pageTimeout) {
        options.youtubeTiming.pageTimeout = *m_pageTimeout;
        options.rumble.pageTimeout = *m_pageTimeout;
    }
    if (m_pollInterval)
        options.youtubeTiming.pollInterval = *m_pollInterval;
    if (m_pollTimeout)
        options.youtubeTiming.pollTimeout = *m_pollTimeout;
    if (m_eventsTimeout)
        options.rumble.streamHeadersTimeout = *m_eventsTimeout;
    if (m_eventsSilence)
        options.rumble.streamSilenceTimeout = *m_eventsSilence;
    if (m_reconnect)
        options.rumble.reconnectDelay = *m_reconnect;
    if (m_viewersInterval) {
        options.viewers.interval = *m_viewersInterval;
        options.rumble.viewerCountInterval = *m_viewersInterval;
    }
    if (m_viewersTimeout) {
        options.viewers.requestTimeout = *m_viewersTimeout;
        options.rumble.viewerRequestTimeout = *m_viewersTimeout;
    }
}
