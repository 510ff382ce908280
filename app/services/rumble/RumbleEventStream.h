#pragma once

#include "ChatStatus.h"
#include "EventStreamReader.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class RumbleSessionCookies;

// Time limits and bounds of a RumbleEventStream.
struct RumbleEventStreamOptions
{
    std::chrono::milliseconds reconnectDelay { 5000 };
    // From the request to its response headers.
    std::chrono::milliseconds headersTimeout { 20000 };
    // An open stream from which no byte has come for this long is closed and opened again.
    std::chrono::milliseconds silenceTimeout { 60000 };
    // Longest line, and longest data of one event; a larger event is skipped.
    qsizetype maxEventBytes = EventStreamReader::DefaultMaxEventBytes;
    // A line still unfinished after this many bytes ends the connection.
    qsizetype maxSkippedLineBytes = Utf8LineSplitter::DefaultMaxSkippedLineBytes;
};

// The chat's event stream (server-sent events) of one Rumble video, kept open for as long as it runs: each
// event's data goes to onEvent, in order. A watchdog guards each connection: no headers in time, or no byte
// for too long, closes it like an end. After every end, failure or silence the stream is reported stale
// and opened again after a pause, without limit. "connected" is reported when the first bytes come, so a
// stream that answers its headers and then nothing never shows connected.
class RumbleEventStream : public QObject
{
    Q_OBJECT
public:
    using EventCallback = std::function<void(const QString &data)>;
    using StatusCallback = std::function<void(const ChatStatus::Changes &changes)>;

    // The network manager and the cookies are the owning chat client's, shared with its other requests; the
    // owner stops this object before either goes away.
    RumbleEventStream(QNetworkAccessManager *network, const RumbleSessionCookies &cookies,
        RumbleEventStreamOptions options, EventCallback onEvent, StatusCallback onStatus,
        QObject *parent = nullptr);
    ~RumbleEventStream() override;

    // Connects to the address now, and again after every end.
    void open(const QUrl &address);
    // Final: ends the connection and the timers; no callback runs after it.
    void stop();
    bool isStopped() const { return m_stopped; }

private:
    void connectStream();
    void onHeaders(QNetworkReply *reply);
    void onData(QNetworkReply *reply);
    void onFinished(QNetworkReply *reply);
    // The time limits: no headers in time, or no byte for too long.
    void onWatchdog();
    void failed(const QString &error);
    // Hands a change of the connection's state to the owner; nothing once stopped.
    void report(const ChatStatus::Changes &changes);
    void cancel();
    void scheduleReconnect();
    // Whether the stream, back from a callback, is still the one to carry on with this reply.
    static bool isCurrent(const QPointer<RumbleEventStream> &self, const QNetworkReply *reply);

    QPointer<QNetworkAccessManager> m_network;
    const RumbleSessionCookies &m_cookies;
    RumbleEventStreamOptions m_options;
    EventCallback m_onEvent;
    StatusCallback m_onStatus;
    QUrl m_address;

    QTimer *_reconnectTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    QNetworkReply *_subscription = nullptr;
    bool m_answered = false;
    bool m_flowing = false; // a byte has come on the current connection
    int m_skippedEventsLogged = 0;
    std::optional<EventStreamReader> m_reader;
    bool m_stopped = false;
};
