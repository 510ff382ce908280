#include "ChatClient.h"

#include <QDateTime>
#include <QTimer>

#include <exception>
#include <utility>

ChatClient::ChatClient(SuperchatCallback onSuperchat, StatusCallback onStatus, RetryBackoffOptions startRetry,
    LogLines log, QObject *parent)
    : QObject(parent)
    , m_onSuperchat(std::move(onSuperchat))
    , m_onStatus(std::move(onStatus))
    , m_log(std::move(log))
    , m_startBackoff(startRetry)
{ }

ChatClient::~ChatClient() = default;

QCoro::Task<> ChatClient::start()
{
    if (_started || _stopped)
        co_return;
    _started = true;
    QCoro::Task<> attempt = tryStart();
    co_await attempt;
}

void ChatClient::stop()
{
    _stopped = true;
    // Stopped, not deleted: stop may be called from the timer's own tick.
    if (m_startRetryTimer)
        m_startRetryTimer->stop();
    if (_heartbeatTimer)
        _heartbeatTimer->stop();
    stopWork();
}

QCoro::Task<> ChatClient::tryStart()
{
    QPointer<ChatClient> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .clearNote = true });
    if (!isLive(self))
        co_return;

    std::optional<StartFailure> failure;
    try {
        QCoro::Task<std::optional<StartFailure>> attempt = attemptStart();
        failure = co_await attempt;
    } catch (const std::exception &error) {
        failure = StartFailure { QString::fromUtf8(error.what()), false };
    }
    if (!failure || !isLive(self))
        co_return;
    if (failure->transient) {
        scheduleStartRetry(failure->error);
        co_return;
    }
    qCDebug(m_log.category).noquote() << m_log.prefix + QStringLiteral("start error: ") + failure->error;
    emitStatus(
        { .connection = ChatConnection::failed, .note = QStringLiteral("Init failed: ") + failure->error });
}

void ChatClient::scheduleStartRetry(const QString &reason)
{
    const std::chrono::milliseconds wait = m_startBackoff.next();
    const QString note = reason + QStringLiteral(" \u00B7 retrying in ") + RetryBackoff::secondsText(wait);
    qCDebug(m_log.category).noquote() << m_log.prefix + QStringLiteral("start error: ") + note;
    QPointer<ChatClient> self(this);
    emitStatus({ .connection = ChatConnection::connecting, .note = note });
    if (!isLive(self))
        return;
    if (!m_startRetryTimer) {
        m_startRetryTimer = new QTimer(this);
        m_startRetryTimer->setSingleShot(true);
        connect(m_startRetryTimer, &QTimer::timeout, this, [this] {
            if (!_stopped)
                tryStart();
        });
    }
    m_startRetryTimer->start(wait);
}

void ChatClient::emitStatus(const ChatStatus::Changes &changes)
{
    if (_stopped)
        return;
    _status = _status.copyWith(changes);
    if (m_onStatus)
        m_onStatus(_status);
}

void ChatClient::emitHeartbeat()
{
    emitStatus({ .lastHeartbeat = QDateTime::currentDateTime() });
}

void ChatClient::startHeartbeat(std::chrono::milliseconds interval)
{
    if (!_heartbeatTimer) {
        _heartbeatTimer = new QTimer(this);
        connect(_heartbeatTimer, &QTimer::timeout, this, &ChatClient::emitHeartbeat);
    }
    _heartbeatTimer->start(interval);
}

void ChatClient::reportSuperchat(const Superchat &superchat)
{
    if (!_stopped && m_onSuperchat)
        m_onSuperchat(superchat);
}
