#include "StopWatcher.h"

#include <csignal>

namespace {

// A signal handler may only store to a flag of this type; the event loop reads it.
volatile std::sig_atomic_t receivedSignal = 0;

void onSignal(int number)
{
    receivedSignal = number;
}

} // namespace

StopWatcher::StopWatcher(std::optional<std::chrono::seconds> runFor, QObject *parent)
    : QObject(parent)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    connect(&m_signalCheck, &QTimer::timeout, this, [this] {
        if (receivedSignal != 0)
            request(receivedSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    });
    m_signalCheck.start(100);

    if (runFor) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { request(QStringLiteral("time is up")); });
        m_deadline.start(*runFor);
    }
}

void StopWatcher::request(const QString &reason)
{
    if (m_stopRequested)
        return;
    m_stopRequested = true;
    // A second Ctrl-C ends a shutdown that hangs.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_signalCheck.stop();
    m_deadline.stop();
    Q_EMIT stopRequested(reason);
}
