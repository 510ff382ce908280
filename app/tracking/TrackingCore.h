#pragma once

#include "ActiveStream.h"
#include "ChatStatus.h"
#include "ListedSuperchats.h"
#include "RecentIds.h"
#include "StreamMeta.h"
#include "Superchat.h"
#include "TrackingOptions.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class Db;
class StorageStatus;
class StreamClients;

// What tracks streams, under every front end: the tracked streams with their chat clients and viewer
// pollers, the paid messages of those streams held in memory (each id once), the storing of every message
// that arrives, and the addresses kept for resuming. It knows nothing of a window. The main screen, the
// command-line tracker, the alerts and the overlay listen to it: each change of its state is announced by
// one signal below, after (or, for the rows of a list, around) the change, so a model follows it without
// being told by hand; and `superchatStored` is the one feed of newly arrived paid messages.
//
// "Mounted" is this object being alive and not disposed: every continuation after a wait, every client
// callback and every timer checks it before it touches the state.
class TrackingCore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main screen and the command-line tracker")

public:
    static constexpr int MaxStreamsPerPlatform = 3;

    // What changed in one tracked stream.
    enum class StreamChange { status, meta, viewers, messageCount };
    Q_ENUM(StreamChange)

    explicit TrackingCore(TrackingOptions options = {}, QObject *parent = nullptr);
    ~TrackingCore() override;

    // Stops every client and poller; nothing of this object runs afterwards. Also run by the destructor.
    void dispose();
    bool isMounted() const { return !m_disposed; }

    // The paid messages the database has not stored yet (the database's own status).
    StorageStatus *storage() const;
    StreamClients *clients() const { return m_clients; }

    const QList<ActiveStream> &activeStreams() const { return _activeStreams; }
    int streamCount() const { return int(_activeStreams.size()); }
    const ListedSuperchats &superchats() const { return _superchats; }
    // The streams tracked when the application last closed or crashed, offered while none is tracked;
    // empty once taken up, dismissed, or a stream was added.
    const QStringList &resumable() const { return m_resumable; }

    // ---- Operations
    // Checks the address, loads the stream's stored messages and title, then starts tracking it. Answers
    // whether the stream is now tracked; a refusal is said in a notice.
    QCoro::Task<bool> addAddress(QString address);
    Q_INVOKABLE void removeStream(const QString &streamId);
    // A new chat client for the stream; its messages, title and viewer poller stay.
    Q_INVOKABLE void reloadStream(const QString &streamId);
    // "Clear all" emptied the database: nothing is tracked or listed any more.
    void clearAll();
    // Reads the addresses kept from the last run and offers them (when the core remembers streams).
    QCoro::Task<> loadResumable();
    // Adds every offered stream, all at once.
    Q_INVOKABLE void resumeStreams();
    // The offer goes, and with it the kept addresses.
    Q_INVOKABLE void dismissResume();
    // The read state of listed messages, in memory at once and then in the database (several in one
    // transaction).
    void setStatus(qsizetype index, Status status);
    void setStatuses(const QList<qsizetype> &indices, Status status);

    ActiveStream *_findActive(const QString &streamId);
    const ActiveStream *_findActive(const QString &streamId) const;
    int streamRow(const QString &streamId) const;

    // Events of the chat clients and pollers, each bound to the stream it was created for.
    void _onSuperchatFor(const QString &streamId, const Superchat &message);
    void _onStatus(const QString &streamId, const ChatStatus &status);
    void _onViewerCount(const QString &streamId, std::optional<int> count);

Q_SIGNALS:
    // Around a change of the list of tracked streams.
    void streamAboutToBeAdded(int row);
    void streamAdded(int row);
    void streamAboutToBeRemoved(int row);
    void streamRemoved(const QString &streamId);
    void streamsAboutToBeCleared();
    void streamsCleared();
    void streamCountChanged();
    void streamChanged(int row, TrackingCore::StreamChange change);
    // Every stream's message count may have changed.
    void messageCountsChanged();

    // The message list: one message at the end; a stream's stored messages merged in at these indices
    // (ascending; possibly none); anything else (a stream's messages gone, the list sorted again or emptied).
    void superchatAppended(qsizetype index);
    void superchatsMerged(const QList<qsizetype> &insertedAt);
    void superchatsReset();

    void resumableChanged();
    // Why an address was refused, for a transient notice.
    void noticeRequested(const QString &text, int seconds);
    // A paid message that arrived while tracking is now durably stored (also after disposal, for the
    // inserts still in flight then). Messages loaded with an added stream never come here.
    void superchatStored(const Superchat &message);

private:
    void setResumable(const QStringList &addresses);
    // The set of tracked streams changed: their addresses are kept for the next start.
    void rememberStreams();
    void showNotice(const QString &text);
    // The list was merged into, reordered or shrunk: every stream's message count is taken again, and a
    // large change hands freed memory back.
    void recountMessages();
    // After a metadata lookup: the stored row's title becomes the stream's, if the stream is still tracked.
    void showStoredMeta(const QString &streamId, const std::optional<StreamMeta> &meta);
    // Stores an accepted message and announces it once it is durable.
    QCoro::Task<> storeSuperchat(Superchat message, QString streamId);

    TrackingOptions m_options;
    Db &m_db;
    bool m_disposed = false;

    QStringList m_resumable;
    QList<ActiveStream> _activeStreams;
    // The messages, which also index their ids (the ids seen).
    ListedSuperchats _superchats;
    // Streams whose add is waiting for the database; they count as tracked for the add's checks. Each add
    // has its own token: "clear all" or stopping the stream drops the entry, and the add that finds its
    // token gone (or replaced by a newer add of the same stream) ends without tracking anything.
    struct LoadingStream
    {
        Platform platform;
        quint64 token;
    };
    QMap<QString, LoadingStream> m_loading;
    // Without the list: the ids seen last, and the newest stored of each added stream, so that a repeat
    // is dropped before it reaches the database. Bounded: the database tells any older repeat.
    RecentIds m_knownIds { 10000 };
    static constexpr int RecentStoredIds = 1000;
    quint64 m_lastLoadToken = 0;
    // Messages listed at the last recount; a change of LargeListChange or more hands freed memory back.
    qsizetype m_listedAtRecount = 0;
    static constexpr qsizetype LargeListChange = 10000;
    StreamClients *m_clients = nullptr;
};
