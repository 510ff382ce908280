#include "RumbleEventStream.h"

#include "HttpExchange.h"
#include "RetryBackoff.h"
#include "RumbleBrowserRequest.h"
#include "RumbleCookies.h"
#include "RumbleLogging.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <utility>

namespace {

constexpr qsizetype ReadBytes = 64 * 1024;

} // namespace

RumbleEventStream::RumbleEventStream(QNetworkAccessManager *network, const RumbleSessionCookies &cookies,
    RumbleEventStreamOptions options, EventCallback onEvent, StatusCallback onStatus, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_cookies(cookies)
    , m_options(options)
    , m_onEvent(std::move(onEvent))
    , m_onStatus(std::move(onStatus))
{ }

RumbleEventStream::~RumbleEventStream()
{
    stop();
}

void RumbleEventStream::open(const QUrl &address)
{
    m_address = address;
    connectStream();
}

void RumbleEventStream::stop()
{
    m_stopped = true;
    if (_reconnectTimer)
        _reconnectTimer->stop();
    cancel();
}

bool RumbleEventStream::isCurrent(const QPointer<RumbleEventStream> &self, const QNetworkReply *reply)
{
    return self && !self->m_stopped && self->_subscription == reply;
}

void RumbleEventStream::report(const ChatStatus::Changes &changes)
{
    if (!m_stopped && m_onStatus)
        m_onStatus(changes);
}

void RumbleEventStream::connectStream()
{
    if (m_stopped || !m_network)
        return;
    QPointer<RumbleEventStream> self(this);
    report({ .connection = ChatConnection::connecting, .clearNote = true });
    if (!self || m_stopped)
        return;

    QNetworkRequest request = RumbleBrowserRequest::make(m_address);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    m_cookies.applyTo(request);
    // The stream stays open while the chat is quiet; its time limits are the watchdog's.
    request.setTransferTimeout(0);

    m_answered = false;
    m_flowing = false;
    m_reader.emplace(m_options.maxEventBytes, m_options.maxSkippedLineBytes);
    m_skippedEventsLogged = 0;
    QNetworkReply *reply = m_network->get(request);
    _subscription = reply;
    if (!m_watchdog) {
        m_watchdog = new QTimer(this);
        m_watchdog->setSingleShot(true);
        connect(m_watchdog, &QTimer::timeout, this, &RumbleEventStream::onWatchdog);
    }
    m_watchdog->start(m_options.headersTimeout);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { onHeaders(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void RumbleEventStream::onHeaders(QNetworkReply *reply)
{
    if (reply != _subscription || m_answered)
        return;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return;
    const int status = statusAttribute.toInt();
    // Qt follows the stream's redirects itself; the headers of a hop it is about to follow are not the
    // answer.
    if (isRedirectStatus(status) && reply->isRunning()
        && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
        return;
    m_answered = true;

    if (status == 200) {
        // Headers alone are not a chat: connected is reported when the first bytes come.
        if (m_watchdog)
            m_watchdog->start(m_options.silenceTimeout);
        return;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream HTTP %1").arg(status);
    QPointer<RumbleEventStream> self(this);
    report({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE HTTP %1").arg(status) });
    if (self)
        scheduleReconnect();
}

void RumbleEventStream::onData(QNetworkReply *reply)
{
    if (reply != _subscription)
        return;
    if (!m_answered) {
        onHeaders(reply);
        if (reply != _subscription || !m_answered)
            return;
    }
    QPointer<RumbleEventStream> self(this);
    if (reply->bytesAvailable() > 0) {
        if (m_watchdog)
            m_watchdog->start(m_options.silenceTimeout);
        if (!m_flowing) {
            m_flowing = true;
            report({ .connection = ChatConnection::connected,
                .lastHeartbeat = QDateTime::currentDateTime(),
                .clearNote = true });
            if (!isCurrent(self, reply))
                return;
        }
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(ReadBytes);
        QStringList events;
        const bool ok = m_reader->feed(chunk, events);
        for (const QString &event : std::as_const(events)) {
            m_onEvent(event);
            // A callback may have stopped the client.
            if (!isCurrent(self, reply))
                return;
        }
        while (m_skippedEventsLogged < m_reader->skippedEvents()) {
            ++m_skippedEventsLogged;
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] skipped an event larger than %1 bytes").arg(m_reader->maxBytes());
        }
        if (!ok) {
            failed(m_reader->error());
            return;
        }
    }
}

void RumbleEventStream::onFinished(QNetworkReply *reply)
{
    if (reply != _subscription)
        return;
    QPointer<RumbleEventStream> self(this);
    if (!m_answered) {
        onHeaders(reply);
        if (!isCurrent(self, reply))
            return;
        if (!m_answered) {
            const QString error = reply->errorString();
            qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] connect error: ") + error;
            report(
                { .connection = ChatConnection::stale, .note = QStringLiteral("Connect error: ") + error });
            if (self)
                scheduleReconnect();
            return;
        }
    }

    onData(reply);
    if (!isCurrent(self, reply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        failed(reply->errorString());
        return;
    }
    if (!m_reader->finish()) {
        failed(m_reader->error());
        return;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream closed");
    report({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE closed") });
    if (self)
        scheduleReconnect();
}

void RumbleEventStream::onWatchdog()
{
    if (m_stopped || !_subscription)
        return;
    QPointer<RumbleEventStream> self(this);
    if (!m_answered) {
        const QString error = QStringLiteral("timed out after %1 ms").arg(m_options.headersTimeout.count());
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] connect error: ") + error;
        report({ .connection = ChatConnection::stale, .note = QStringLiteral("Connect error: ") + error });
    } else {
        // Treated like an end of the stream: a new connection's init event brings back what was missed,
        // and the seen ids keep its repeats from being reported twice.
        const QString silence = RetryBackoff::secondsText(m_options.silenceTimeout);
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream silent for ") + silence;
        report({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE silent for ") + silence });
    }
    if (self)
        scheduleReconnect();
}

void RumbleEventStream::failed(const QString &error)
{
    QPointer<RumbleEventStream> self(this);
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] stream error: ") + error;
    report({ .connection = ChatConnection::stale, .note = QStringLiteral("SSE error: ") + error });
    if (self)
        scheduleReconnect();
}

void RumbleEventStream::cancel()
{
    if (m_watchdog)
        m_watchdog->stop();
    m_reader.reset();
    QNetworkReply *reply = std::exchange(_subscription, nullptr);
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    // Often called from one of the reply's own signals; Qt's reply does not expect to be aborted from inside
    // them, so the abort waits for the next turn of the event loop. Nothing reaches this client any more.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

void RumbleEventStream::scheduleReconnect()
{
    if (m_stopped)
        return;
    cancel();
    if (!_reconnectTimer) {
        _reconnectTimer = new QTimer(this);
        _reconnectTimer->setSingleShot(true);
        connect(_reconnectTimer, &QTimer::timeout, this, [this] {
            if (!m_stopped)
                connectStream();
        });
    }
    // Restarting replaces a pending reconnection: at most one is ever waiting.
    _reconnectTimer->start(m_options.reconnectDelay);
}
