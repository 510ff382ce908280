#pragma once

#include "ActiveStream.h"
#include "FooterTotals.h"
#include "HomeScreenOptions.h"
#include "SearchMatches.h"
#include "StreamListModel.h"
#include "Superchat.h"
#include "SuperchatListModel.h"
#include "UpdateInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <array>
#include <optional>

class Db;
class QTimer;
class ViewerCountService;

Q_DECLARE_LOGGING_CATEGORY(lcHome)

// The main screen's state and the tracking controller: the tracked streams with their chat clients, the
// viewer-count service, every paid message held in memory, the per-platform stream selection, the search
// and the three tabs. The views only bind to it and call its operations; it never touches an item and
// asks the window to scroll or to show a notice through intent signals.
//
// "Mounted" is this object being alive and not disposed: every continuation after a wait, every client
// callback and every timer checks it before it touches the state.
class HomeScreenState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(StreamListModel *streams READ streams CONSTANT)
    Q_PROPERTY(SuperchatListModel *allModel READ allModel CONSTANT)
    Q_PROPERTY(SuperchatListModel *youtubeModel READ youtubeModel CONSTANT)
    Q_PROPERTY(SuperchatListModel *rumbleModel READ rumbleModel CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int streamCount READ streamCount NOTIFY streamCountChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messageCountChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

    // The footer and the match count of the current tab.
    Q_PROPERTY(int chatCount READ chatCount NOTIFY footerChanged)
    Q_PROPERTY(double usdTotal READ usdTotal NOTIFY footerChanged)
    Q_PROPERTY(QVariantMap otherTotals READ otherTotals NOTIFY footerChanged)
    Q_PROPERTY(qint64 viewerTotal READ viewerTotal NOTIFY footerChanged)
    Q_PROPERTY(QString footerPrimaryLine READ footerPrimaryLine NOTIFY footerChanged)
    Q_PROPERTY(QString footerOtherLine READ footerOtherLine NOTIFY footerChanged)
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY footerChanged)

    // The update banner.
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY availableUpdateChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY availableUpdateChanged)
    Q_PROPERTY(bool updateHasDownload READ updateHasDownload NOTIFY availableUpdateChanged)

    Q_PROPERTY(bool sidebarExpanded READ sidebarExpanded NOTIFY sidebarExpandedChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY sidebarWidthChanged)

public:
    static constexpr int MaxStreamsPerPlatform = 3;
    enum Tab { AllTab = 0, YouTubeTab = 1, RumbleTab = 2 };
    Q_ENUM(Tab)

    // Initialisation: the tabs, the clock, the hook slots of the menu commands and (when enabled) the
    // automatic update check.
    explicit HomeScreenState(HomeScreenOptions options = {}, QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Disposal: stops the timers, every viewer poller and every chat client, and empties the hook slots
    // this screen filled. Nothing of this object runs afterwards. Also run by the destructor.
    void dispose();
    bool isMounted() const { return !m_disposed; }

    StreamListModel *streams() const { return m_streamModel; }
    SuperchatListModel *allModel() const { return m_tabs[AllTab]; }
    SuperchatListModel *youtubeModel() const { return m_tabs[YouTubeTab]; }
    SuperchatListModel *rumbleModel() const { return m_tabs[RumbleTab]; }
    Q_INVOKABLE SuperchatListModel *tabModel(int tab) const;

    int currentTab() const { return m_currentTab; }
    // The user chose a tab (tapped or swiped, once it has settled): scrolls it to its first unread message.
    void setCurrentTab(int tab);

    const QString &urlText() const { return m_urlText; }
    void setUrlText(const QString &text);
    const QString &searchText() const { return m_searchText; }
    const QString &searchQuery() const { return _searchQuery; }
    int streamCount() const { return int(_activeStreams.size()); }
    int messageCount() const { return int(_superchats.size()); }
    const QDateTime &now() const { return m_now; }

    int chatCount() const;
    double usdTotal() const;
    QVariantMap otherTotals() const;
    qint64 viewerTotal() const;
    QString footerPrimaryLine() const;
    QString footerOtherLine() const;
    QString matchCountText() const;

    bool updateAvailable() const { return _availableUpdate.has_value(); }
    QString updateVersion() const { return _availableUpdate ? _availableUpdate->version : QString(); }
    bool updateHasDownload() const { return _availableUpdate && _availableUpdate->downloadUrl; }
    const std::optional<UpdateInfo> &availableUpdate() const { return _availableUpdate; }

    bool sidebarExpanded() const { return m_sidebarExpanded; }
    double sidebarWidth() const { return m_sidebarWidth; }
    // The sidebar toggle: flips the flag and stores it (not waited for).
    Q_INVOKABLE void toggleSidebar();
    // A drag of the divider by dx within a body `bodyWidth` wide; stored only by endSidebarDrag.
    Q_INVOKABLE void dragSidebar(double dx, double bodyWidth);
    Q_INVOKABLE void endSidebarDrag();
    // The width the sidebar is laid out with: the wanted width kept within 20 % to 40 % of the body.
    Q_INVOKABLE double displayedSidebarWidth(double bodyWidth) const;

    // ---- Operations
    // Reads urlText, checks it, loads the stream's stored messages and title, then starts tracking it.
    QCoro::Task<> _addStream();
    // For the address row: starts _addStream without waiting for it.
    Q_INVOKABLE void addStream();
    Q_INVOKABLE void _removeStream(const QString &streamId);
    void _reloadStream(const ActiveStream &stream);
    Q_INVOKABLE void _reloadStream(const QString &streamId);
    void _toggleSelection(Platform platform, const QString &streamId);
    Q_INVOKABLE void _toggleSelection(const QString &platformName, const QString &streamId);
    QList<Superchat> _filteredFor(std::optional<Platform> platform) const;
    Q_INVOKABLE void _setSearchQuery(const QString &text);
    Q_INVOKABLE void _clearSearch();
    void _toggleRead(const Superchat &message);
    Q_INVOKABLE void _toggleRead(const QString &messageId);
    void _jumpToSuperchat(const Superchat &message);
    Q_INVOKABLE void _jumpToSuperchat(const QString &messageId);
    void _scrollActiveTabToFirstUnread();
    ActiveStream *_findActive(const QString &streamId);
    const ActiveStream *_findActive(const QString &streamId) const;

    // Events of the chat clients and pollers, each bound to the stream it was created for.
    void _onSuperchatFor(const QString &streamId, const Superchat &message);
    void _onStatus(const QString &streamId, const ChatStatus &status);
    QCoro::Task<> _onRumbleStreamMeta(
        QString streamId, std::optional<QString> author, std::optional<QString> title);
    QCoro::Task<> _refreshYouTubeMeta(QString streamId);
    void _onViewerCount(const QString &streamId, std::optional<int> count);

    // ---- Updates
    QCoro::Task<> _maybeAutoCheckForUpdate();
    QCoro::Task<> _dismissUpdate();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void _downloadUpdate();

    const QList<Superchat> &superchats() const { return _superchats; }
    const QList<ActiveStream> &activeStreams() const { return _activeStreams; }
    std::optional<QString> selectedStream(Platform platform) const;
    bool isClockRunning() const;

Q_SIGNALS:
    void currentTabChanged();
    void urlTextChanged();
    void searchTextChanged();
    void searchQueryChanged();
    void streamCountChanged();
    void messageCountChanged();
    void nowChanged();
    void footerChanged();
    void availableUpdateChanged();
    void sidebarExpandedChanged();
    void sidebarWidthChanged();

    // Intent: scroll the list of `tab` so that item `row` sits at `alignment` of its height (0 top), over
    // `durationMs` with the named curve ("linear", "easeOut"). Ignored by a list that is not on screen.
    void scrollRequested(int tab, int row, double alignment, int durationMs, const QString &easing);
    // Intent: show a transient notice at the bottom of the window.
    void noticeRequested(const QString &text, int seconds);
    // Intent: show the welcome dialog (first launch only).
    void welcomeRequested();

private:
    void startClient(ActiveStream &stream);
    void stopClient(ActiveStream &stream);
    void showNotice(const QString &text);
    void animateToTab(int tab, bool scrollToFirstUnread);
    void onHistoryCleared();
    void onUpdateFound(const UpdateInfo &info);
    void setAvailableUpdate(std::optional<UpdateInfo> info);
    void applySearchQuery(const QString &query);
    void setSearchText(const QString &text);
    void refilterTab(int tab);
    // The message list was reordered or shrunk: indices, counts and every tab are rebuilt once.
    void sourceReset();
    void updateClock();
    // Sums the tab's rows again when they changed since its last sum.
    void resumTotals(int tab);
    void tick();
    int streamRow(const QString &streamId) const;
    // After a metadata lookup: the stored row's title becomes the stream's, if the stream is still tracked.
    void showStoredMeta(const QString &streamId, const std::optional<StreamMeta> &meta);
    std::optional<Platform> tabPlatform(int tab) const;
    void afterNextFrame(std::function<void()> step);
    // Starts a database or preference write that nobody waits for; its failure is logged.
    static void startWrite(QCoro::Task<> write, const char *what);

    HomeScreenOptions m_options;
    Db &m_db;
    bool m_disposed = false;

    QString m_urlText;
    QString m_searchText;
    QString _searchQuery;
    QString m_pendingSearch;
    QTimer *_searchDebounce = nullptr;
    int m_currentTab = AllTab;

    QList<Superchat> _superchats;
    // Which of _superchats match _searchQuery, read by every tab.
    SearchMatches m_search { _superchats };
    // The ids of _superchats, each with its message's index there.
    QHash<QString, qsizetype> _seenIds;
    QList<ActiveStream> _activeStreams;
    QMap<Platform, QString> _selectedStream;
    // Streams whose add is waiting for the database; they count as tracked for the add's checks.
    QMap<QString, Platform> m_loading;
    // Advanced by "clear all": an add that was loading across it is dropped.
    quint64 m_clearGeneration = 0;
    ViewerCountService *_viewerCounts = nullptr;
    std::optional<UpdateInfo> _availableUpdate;
    QTimer *_clockTimer = nullptr;
    QDateTime m_now;
    bool m_firstUnreadScrollPending = false;

    bool m_sidebarExpanded = true;
    double m_sidebarWidth = 260;

    std::array<SuperchatListModel *, 3> m_tabs {};
    std::array<FooterTotals, 3> m_totals;
    std::array<bool, 3> m_totalsStale { false, false, false };
    StreamListModel *m_streamModel = nullptr;
};
