#pragma once

#include "ChatStatus.h"
#include "RetryBackoff.h"
#include "Superchat.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// The life cycle every platform's chat client shares: one run per instance, a start that is tried again by
// the client itself while its failures are passing ones, the status it holds and reports, and a stop that
// ends everything at once. A platform fills in attemptStart (one try of its start) and stopWork (ending its
// own timers and requests); the rest is here, so that every client starts, retries and stops alike.
//
// Runs once: start acts on its first call only, never after stop; a stream is restarted by a new instance.
// A try that fails for a passing reason is reported as "connecting" with a note saying why and when the
// next try comes ("HTTP 503 loading popout · retrying in 4s"), with waits from RetryBackoff, for as long as
// the instance lives; a permanent failure ends in "failed" ("Init failed: ...").
class ChatClient : public QObject
{
    Q_OBJECT
public:
    using SuperchatCallback = std::function<void(const Superchat &)>;
    using StatusCallback = std::function<void(const ChatStatus &)>;

    // Completes once the first try is over: the client is running, the start has failed for good, or the
    // next try is scheduled. Never fails itself.
    QCoro::Task<> start();
    // Final: ends the timers and every request under way at once. Reports nothing, and no callback runs
    // after it. Safe before start and more than once.
    void stop();

    const ChatStatus &status() const { return _status; }
    bool isStopped() const { return _stopped; }

protected:
    // A platform's log lines ("[YT-API] ", "[RB-API] ") and their category.
    struct LogLines
    {
        QMessageLogger::CategoryFunction category;
        QString prefix;
    };

    // Why a try of the start failed, and whether trying again may help.
    struct StartFailure
    {
        QString error;
        bool transient = false;
    };

    ChatClient(SuperchatCallback onSuperchat, StatusCallback onStatus, RetryBackoffOptions startRetry,
        LogLines log, QObject *parent = nullptr);
    // A subclass's destructor calls stop(), so that its work ends while the whole object still exists.
    ~ChatClient() override;

    // One try of the start. None once the client runs, or once the try has itself reported a final failure
    // that is not an error (a page without what the chat needs); a failure otherwise. A thrown exception is
    // a permanent failure. The caller reports "connecting" before it and handles the failure after it.
    virtual QCoro::Task<std::optional<StartFailure>> attemptStart() = 0;
    // Ends the platform's own timers and requests; called by every stop().
    virtual void stopWork() = 0;

    // The status with the changes, held and reported; nothing once stopped.
    void emitStatus(const ChatStatus::Changes &changes);
    // Reports the time of a sign of life without changing the connection.
    void emitHeartbeat();
    // Sends a heartbeat every interval from now on, whatever the connection's state.
    void startHeartbeat(std::chrono::milliseconds interval);
    // Hands a paid message to the owner; nothing once stopped.
    void reportSuperchat(const Superchat &superchat);
    // Whether a coroutine of the client, back from a co_await, may still touch it: not deleted, not stopped.
    template<typename Client> static bool isLive(const QPointer<Client> &self)
    {
        return self && !self->isStopped();
    }

private:
    // One try with its outcome: running, failed for good, or the next try scheduled.
    QCoro::Task<> tryStart();
    // Reports the wait as a connecting note and tries again after it.
    void scheduleStartRetry(const QString &reason);

    SuperchatCallback m_onSuperchat;
    StatusCallback m_onStatus;
    LogLines m_log;
    RetryBackoff m_startBackoff;
    QTimer *m_startRetryTimer = nullptr;
    QTimer *_heartbeatTimer = nullptr;
    bool _started = false;
    bool _stopped = false;
    ChatStatus _status;
};
