#pragma once

#include "ChatClient.h"
#include "RecentIds.h"
#include "RetryBackoff.h"
#include "YouTubeChatParser.h"

#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QTimer;

// Intervals and limits of the chat client; tests set them in milliseconds.
struct YouTubeChatTiming
{
    std::chrono::milliseconds pollInterval { 5000 };
    // Whole exchange of one poll, body included.
    std::chrono::milliseconds pollTimeout { 15000 };
    std::chrono::milliseconds heartbeatInterval { 30000 };
    // Whole exchange of the pop-out page, redirects and body included.
    std::chrono::milliseconds pageTimeout { 20000 };
    // Waits between the tries of a start that failed for a passing reason.
    RetryBackoffOptions startRetry;
};

// Follows the public live chat of one YouTube stream through the endpoints the browser's chat pop-out
// uses: one read of the pop-out page for a continuation token, then a poll of the live-chat endpoint every
// few seconds. Only paid messages (Super Chats and Super Stickers) come out, each once, through
// onSuperchat; connection states come out through onStatus. YouTubeChatParser reads the page and the
// answers; this class does the network work and keeps the id set. Its life cycle is ChatClient's: it runs
// once, and a start that fails for a passing reason (no answer, the time limit, 408, 429, 5xx, YouTube's
// cookie-consent interstitial) is tried again by the instance itself, with growing waits, until it succeeds
// or the instance is stopped; a permanent answer ends in failed. "connected" means chat answers are coming:
// it is reported at the first successful poll, not before.
class YouTubeChatService : public ChatClient
{
    Q_OBJECT
public:
    using Timing = YouTubeChatTiming;

    // Browser identity and web client version the requests present, as YouTube's own web client would.
    static const QString BrowserIdentity;
    static const QString WebClientVersion;

    // origin and apiKey default (when empty) to Config::current().
    YouTubeChatService(const QString &videoId, SuperchatCallback onSuperchat, StatusCallback onStatus,
        Timing timing = {}, const QString &origin = {}, const QString &apiKey = {},
        QObject *parent = nullptr);
    ~YouTubeChatService() override;

    // start() completes when the bootstrap and the first poll are over, when the start has failed for good,
    // or when a first try has failed and the next one is scheduled. stop() ends the poll timer and aborts
    // every request under way.

    const QString &videoId() const { return m_videoId; }
    // The token the next poll sends.
    const std::optional<QString> &continuation() const { return _continuation; }

protected:
    // One try of the start: the bootstrap, then the heartbeat, the first poll and the poll timer.
    QCoro::Task<std::optional<StartFailure>> attemptStart() override;
    void stopWork() override;

private:
    // The failure, or none once _continuation holds what the page gave (possibly nothing).
    QCoro::Task<std::optional<StartFailure>> _bootstrapContinuation();
    void _logConsent(const QUrl &address, const QString &how);
    QCoro::Task<> _poll();
    // Takes the next token and reports the paid messages not seen before, in order.
    void _processResponse(const YouTubeChatParser::ChatResponse &response);
    void _emitPaid(const YouTubeChatParser::PaidItem &item);
    // Counts one failed poll; from the third in a row on, the stream is reported stale with the note.
    void _countPollFailure(const QString &logLine, const QString &staleNote);

    QString m_videoId;
    Timing m_timing;
    QString m_origin;
    QString m_apiKey;

    QNetworkAccessManager *_client = nullptr;
    QTimer *_pollTimer = nullptr;
    QString m_consentCookie;
    bool m_consentLogged = false;
    std::optional<QString> _continuation;
    RecentIds _seenIds;
    int _errorCount = 0;
};
