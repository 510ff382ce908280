#pragma once

#include "ActiveStream.h"
#include "ChatStatus.h"
#include "StreamMeta.h"
#include "Superchat.h"
#include "TrackingOptions.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class Db;
class ViewerCountService;

// The network side of the tracked streams: each stream's chat client, the viewer-count pollers and the
// metadata lookups. Every client and poller reports through the events below, bound to the id of the
// stream it was made for; the tracking core looks the stream up again each time, so reports of a stream
// that is gone fall on the floor.
class StreamClients : public QObject
{
    Q_OBJECT

public:
    struct Events
    {
        std::function<void(const QString &streamId, const Superchat &message)> superchat;
        std::function<void(const QString &streamId, const ChatStatus &status)> status;
        std::function<void(const QString &streamId, std::optional<int> count)> viewers;
        // A metadata lookup stored the stream's row; this is what the database holds now.
        std::function<void(const QString &streamId, const std::optional<StreamMeta> &meta)> metaStored;
    };

    // The options give the platforms' origins and timings; `db` stores the streams' rows.
    StreamClients(const TrackingOptions &options, Db &db, Events events, QObject *parent = nullptr);

    // A stream starts or stops being tracked. Whatever was started for a stream (its client, its poller, a
    // metadata lookup) reports only while the stream is still tracked under the same token: a lookup or a
    // count that answers after "stop tracking" or "clear all" falls on the floor and writes nothing, even
    // when the same stream has been added again meanwhile.
    void track(const QString &streamId);
    void forget(const QString &streamId);
    void forgetAll();

    // Makes the chat client of the stream's platform, stores it in the stream and starts it.
    void startClient(ActiveStream &stream);
    // Stops the stream's client at once and lets it go.
    void stopClient(ActiveStream &stream);
    // Viewer counts of a YouTube stream, every minute until stopped.
    void startPolling(const StreamRef &ref);
    void stopPolling(const QString &streamId);
    // Ends every poller; no count arrives afterwards.
    void disposeAll();

    // The Rumble client found the stream's title or author: stored, then read back.
    QCoro::Task<> _onRumbleStreamMeta(
        QString streamId, std::optional<QString> author, std::optional<QString> title);
    // Looks the video up (title, channel, thumbnail) and stores what it found, or an empty row.
    QCoro::Task<> _refreshYouTubeMeta(QString streamId);

private:
    // The token of the stream while it is tracked; 0 when it is not.
    quint64 tokenOf(const QString &streamId) const { return m_tokens.value(streamId); }
    bool isCurrent(const QString &streamId, quint64 token) const
    {
        return token != 0 && tokenOf(streamId) == token;
    }

    const TrackingOptions &m_options;
    Db &m_db;
    Events m_events;
    ViewerCountService *_viewerCounts;
    QHash<QString, quint64> m_tokens;
    quint64 m_lastToken = 0;
};
