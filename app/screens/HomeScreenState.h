#pragma once

#include "ActiveStream.h"
#include "FooterState.h"
#include "HomeScreenOptions.h"
#include "SearchState.h"
#include "SidebarState.h"
#include "StatusClock.h"
#include "StorageStatus.h"
#include "StreamClients.h"
#include "StreamListModel.h"
#include "Superchat.h"
#include "TabsState.h"
#include "UpdateBannerState.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// The main screen's state and its tracking core: the tracked streams, what their chat clients and pollers
// report, and the adding, stopping and reloading of streams. The rest of the screen's state lives in parts
// of their own, which QML reaches as constant properties: the messages and their tabs (`tabs`), the
// sidebar's layout, the search, the current tab's figures and the update banner; the clients themselves
// and the clock are parts too. The views only bind to these objects and call their operations; none of
// them touches an item, and the window is asked to scroll or to show a notice through intent signals.
//
// "Mounted" is this object being alive and not disposed: every continuation after a wait, every client
// callback and every timer checks it before it touches the state.
class HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by HomeScreenHost once the screen's start-up values are in")
    Q_PROPERTY(StreamListModel *streams READ streams CONSTANT)
    Q_PROPERTY(TabsState *tabs READ tabs CONSTANT)
    Q_PROPERTY(SidebarState *sidebar READ sidebar CONSTANT)
    Q_PROPERTY(SearchState *search READ search CONSTANT)
    Q_PROPERTY(FooterState *footer READ footer CONSTANT)
    Q_PROPERTY(UpdateBannerState *updateBanner READ updateBanner CONSTANT)
    // The paid messages the database has not stored yet (the database's own status).
    Q_PROPERTY(StorageStatus *storage READ storage CONSTANT)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(int streamCount READ streamCount NOTIFY streamCountChanged)
    // The streams tracked when the application last closed or crashed, offered while none is tracked;
    // zero once taken up, dismissed, or a stream was added.
    Q_PROPERTY(int resumeCount READ resumeCount NOTIFY resumeCountChanged)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY resumeCountChanged)

public:
    static constexpr int MaxStreamsPerPlatform = 3;

    // Initialisation: the tabs, the clock, the hook slots of the menu commands and (when enabled) the
    // automatic update check.
    explicit HomeScreenState(HomeScreenOptions options = {}, QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Disposal: stops the timers, every viewer poller and every chat client, and empties the hook slots
    // this screen filled. Nothing of this object runs afterwards. Also run by the destructor.
    void dispose();
    bool isMounted() const { return !m_disposed; }

    StreamListModel *streams() const { return m_streamModel; }
    TabsState *tabs() const { return m_tabs; }
    SidebarState *sidebar() const { return m_sidebar; }
    SearchState *search() const { return m_search; }
    FooterState *footer() const { return m_footer; }
    UpdateBannerState *updateBanner() const { return m_updateBanner; }
    StorageStatus *storage() const;
    StreamClients *clients() const { return m_clients; }
    StatusClock *clock() const { return m_clock; }

    const QString &urlText() const { return m_urlText; }
    void setUrlText(const QString &text);
    int streamCount() const { return int(_activeStreams.size()); }
    const QList<ActiveStream> &activeStreams() const { return _activeStreams; }
    int resumeCount() const { return int(m_resumable.size()); }
    QString resumeText() const;

    // ---- Operations
    // Reads urlText, checks it, loads the stream's stored messages and title, then starts tracking it.
    QCoro::Task<> _addStream();
    // For the address row: starts _addStream without waiting for it.
    Q_INVOKABLE void addStream();
    // Reads the addresses kept from the last run and offers them (when the screen remembers streams).
    QCoro::Task<> _loadResumable();
    // Adds every offered stream through the same steps as the address row, all at once; the row's text
    // stays as it is.
    Q_INVOKABLE void resumeStreams();
    // The offer goes, and with it the kept addresses.
    Q_INVOKABLE void dismissResume();
    Q_INVOKABLE void _removeStream(const QString &streamId);
    void _reloadStream(const ActiveStream &stream);
    Q_INVOKABLE void _reloadStream(const QString &streamId);
    ActiveStream *_findActive(const QString &streamId);
    const ActiveStream *_findActive(const QString &streamId) const;

    // Events of the chat clients and pollers, each bound to the stream it was created for.
    void _onSuperchatFor(const QString &streamId, const Superchat &message);
    void _onStatus(const QString &streamId, const ChatStatus &status);
    void _onViewerCount(const QString &streamId, std::optional<int> count);

Q_SIGNALS:
    void urlTextChanged();
    void streamCountChanged();
    void resumeCountChanged();
    // Intent: show a transient notice at the bottom of the window.
    void noticeRequested(const QString &text, int seconds);
    // Intent: the address row's stream was added; the row lets go of the keyboard focus, so no cursor
    // blinks (and redraws the window) while the streamer is on air.
    void addressTaken();
    // Intent: show the welcome dialog (first launch only).
    void welcomeRequested();
    // A paid message that arrived while tracking is now durably stored (also after disposal, for the
    // inserts still in flight then).
    void superchatStored(const Superchat &message);

private:
    QCoro::Task<> addAddress(QString address, bool fromRow);
    void setResumable(const QStringList &addresses);
    // The set of tracked streams changed: their addresses are kept for the next start.
    void rememberStreams();
    void showNotice(const QString &text);
    void onHistoryCleared();
    // The message list was reordered or shrunk: the tabs and every stream's message count are rebuilt.
    void sourceReset();
    // The clock runs while a stream is tracked.
    void updateClock();
    int streamRow(const QString &streamId) const;
    // After a metadata lookup: the stored row's title becomes the stream's, if the stream is still tracked.
    void showStoredMeta(const QString &streamId, const std::optional<StreamMeta> &meta);
    // Stores an accepted message and announces it once it is durable.
    QCoro::Task<> storeSuperchat(Superchat message, QString streamId);

    HomeScreenOptions m_options;
    Db &m_db;
    bool m_disposed = false;

    QString m_urlText;
    QStringList m_resumable;
    QList<ActiveStream> _activeStreams;
    // Streams whose add is waiting for the database; they count as tracked for the add's checks. Each add
    // has its own token: "clear all" or stopping the stream drops the entry, and the add that finds its
    // token gone (or replaced by a newer add of the same stream) ends without tracking anything.
    struct LoadingStream
    {
        Platform platform;
        quint64 token;
    };
    QMap<QString, LoadingStream> m_loading;
    // Messages listed at the last reset; a change of LargeListChange or more hands freed memory back.
    qsizetype m_listedAtReset = 0;
    static constexpr qsizetype LargeListChange = 10000;
    quint64 m_lastLoadToken = 0;
    SearchState *m_search = nullptr;
    TabsState *m_tabs = nullptr;
    StreamListModel *m_streamModel = nullptr;
    SidebarState *m_sidebar = nullptr;
    FooterState *m_footer = nullptr;
    UpdateBannerState *m_updateBanner = nullptr;
    StreamClients *m_clients = nullptr;
    StatusClock *m_clock = nullptr;
};
