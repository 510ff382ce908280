#include "StopWatcher.h"

#include "CliOutput.h"
#include "StopSignals.h"

StopWatcher::StopWatcher(std::optional<std::chrono::seconds> runFor, QObject *parent)
    : QObject(parent)
    , m_signals(new StopSignals(this))
{
    connect(m_signals, &StopSignals::received, this, [this](int number) {
        const QString name = StopSignals::nameOf(number);
        if (m_stopRequested) {
            CliOutput::err(
                QStringLiteral("zellmark-cli: %1 while stopping: the last writes go on").arg(name));
            return;
        }
        request(name);
    });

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
    m_deadline.stop();
    Q_EMIT stopRequested(reason);
}
