#pragma once

#include "Enums.h"
#include "ListedSuperchats.h"
#include "SearchMatches.h"
#include "Superchat.h"
#include "SuperchatListModel.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

class SearchState;
class TrackingCore;

// The three tabs that list the tracking core's paid messages: the stream each platform tab shows, the
// current tab and the scrolling the tabs ask for. The tabs follow the core's list as messages and streams
// come and go (an added stream becomes its platform's selected one); the views read the tabs, choose a
// tab or a stream, toggle a message's read state and jump to a message found by the search.
class TabsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the main screen's state")
    Q_PROPERTY(SuperchatListModel *allModel READ allModel CONSTANT)
    Q_PROPERTY(SuperchatListModel *youtubeModel READ youtubeModel CONSTANT)
    Q_PROPERTY(SuperchatListModel *rumbleModel READ rumbleModel CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY messageCountChanged)

public:
    // The tabs, by their index in the tab bar.
    enum Tab { AllTab = 0, YouTubeTab = 1, RumbleTab = 2 };
    Q_ENUM(Tab)

    // The core (which outlives this object) holds the messages and the streams a tab can select, and
    // stores read states; the search's query filters every tab.
    TabsState(TrackingCore &core, SearchState &search, QObject *parent = nullptr);

    // The screen went away: no operation or pending scroll changes anything any more.
    void dispose() { m_disposed = true; }

    SuperchatListModel *allModel() const { return m_tabs[AllTab]; }
    SuperchatListModel *youtubeModel() const { return m_tabs[YouTubeTab]; }
    SuperchatListModel *rumbleModel() const { return m_tabs[RumbleTab]; }
    Q_INVOKABLE SuperchatListModel *tabModel(int tab) const;
    const std::array<SuperchatListModel *, 3> &models() const { return m_tabs; }

    int currentTab() const { return m_currentTab; }
    // The user chose a tab (tapped or swiped, once it has settled): scrolls it to its first unread message.
    void setCurrentTab(int tab);

    int messageCount() const { return int(superchats().size()); }
    const ListedSuperchats &superchats() const;
    const QMap<Platform, QString> &selection() const { return _selectedStream; }
    std::optional<QString> selectedStream(Platform platform) const;

    // ---- Operations of the views
    void _toggleSelection(Platform platform, const QString &streamId);
    Q_INVOKABLE void _toggleSelection(const QString &platformName, const QString &streamId);
    QList<Superchat> _filteredFor(std::optional<Platform> platform) const;
    void _toggleRead(const Superchat &message);
    Q_INVOKABLE void _toggleRead(const QString &messageId);
    void _jumpToSuperchat(const Superchat &message);
    Q_INVOKABLE void _jumpToSuperchat(const QString &messageId);
    void _scrollActiveTabToFirstUnread();
    // Every unread row of the current tab becomes read, stored in one database transaction.
    Q_INVOKABLE void markAllRead();
    // The "N new" pill of a tab that stopped following was pressed: its list goes to the first of the rows
    // that arrived meanwhile.
    Q_INVOKABLE void showNewMessages(int tab);

Q_SIGNALS:
    void currentTabChanged();
    void messageCountChanged();
    // A view chose the stream a platform tab shows.
    void selectionChanged();
    // Intent: scroll the list of `tab` so that item `row` sits at `alignment` of its height (0 top), over
    // `durationMs` with the named curve ("linear", "easeOut"). Ignored by a list that is not on screen.
    void scrollRequested(int tab, int row, double alignment, int durationMs, const QString &easing);

private:
    // The core's list changed: after a stream's stored messages were merged in, the tabs take the merged
    // rows in (`insertedAt`); after anything else every tab is rebuilt.
    void reset(const std::optional<QList<qsizetype>> &insertedAt);
    void appended();
    void streamAdded(int row);
    void streamRemoved(const QString &streamId);
    void animateToTab(int tab, bool scrollToFirstUnread);
    // The search's query changed: every tab is refiltered by it.
    void applySearchQuery();
    void refilterTab(int tab);
    static std::optional<Platform> tabPlatform(int tab);
    void afterNextFrame(std::function<void()> step);

    TrackingCore &m_core;
    SearchState &m_search;
    bool m_disposed = false;

    // Which of the core's messages match the search's query, read by every tab.
    SearchMatches m_matches;
    QMap<Platform, QString> _selectedStream;
    std::array<SuperchatListModel *, 3> m_tabs {};
    int m_currentTab = AllTab;
    bool m_firstUnreadScrollPending = false;
};
