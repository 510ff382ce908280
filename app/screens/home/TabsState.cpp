#include "TabsState.h"

#include "SearchState.h"
#include "TrackingCore.h"

#include <QTimer>

#include <algorithm>

namespace {

int tabOf(Platform platform)
{
    return platform == Platform::youtube ? TabsState::YouTubeTab : TabsState::RumbleTab;
}

} // namespace

TabsState::TabsState(TrackingCore &core, SearchState &search, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_search(search)
    , m_matches(core.superchats())
{
    for (int tab = 0; tab < int(m_tabs.size()); ++tab)
        m_tabs[tab] = new SuperchatListModel(core.superchats(), m_matches, tabPlatform(tab), this);
    connect(&search, &SearchState::queryChanged, this, &TabsState::applySearchQuery);

    connect(&core, &TrackingCore::superchatAppended, this, &TabsState::appended);
    connect(&core, &TrackingCore::superchatsMerged, this,
        [this](const QList<qsizetype> &insertedAt) { reset(insertedAt); });
    connect(&core, &TrackingCore::superchatsReset, this, [this] { reset(std::nullopt); });
    // The selection changes before the list's change that follows, so the tabs are filtered once.
    connect(&core, &TrackingCore::streamAdded, this, &TabsState::streamAdded);
    connect(&core, &TrackingCore::streamRemoved, this, &TabsState::streamRemoved);
    connect(&core, &TrackingCore::streamsCleared, this, [this] {
        _selectedStream.clear();
        Q_EMIT selectionChanged();
    });
}

const ListedSuperchats &TabsState::superchats() const
{
    return m_core.superchats();
}

SuperchatListModel *TabsState::tabModel(int tab) const
{
    return tab >= 0 && tab < int(m_tabs.size()) ? m_tabs[tab] : nullptr;
}

std::optional<Platform> TabsState::tabPlatform(int tab)
{
    switch (tab) {
    case YouTubeTab:
        return Platform::youtube;
    case RumbleTab:
        return Platform::rumble;
    default:
        return std::nullopt;
    }
}

std::optional<QString> TabsState::selectedStream(Platform platform) const
{
    const auto it = _selectedStream.constFind(platform);
    if (it == _selectedStream.cend())
        return std::nullopt;
    return *it;
}

void TabsState::afterNextFrame(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, step = std::move(step)] {
        if (!m_disposed)
            step();
    });
}

// ---- Tabs and scrolling

void TabsState::setCurrentTab(int tab)
{
    animateToTab(tab, true);
}

void TabsState::animateToTab(int tab, bool scrollToFirstUnread)
{
    if (tab < 0 || tab >= int(m_tabs.size()) || tab == m_currentTab || m_disposed)
        return;
    m_currentTab = tab;
    Q_EMIT currentTabChanged();
    if (scrollToFirstUnread)
        _scrollActiveTabToFirstUnread();
}

void TabsState::_scrollActiveTabToFirstUnread()
{
    // A tab change and a new selection in the same step ask for the same scroll; the list scrolls once.
    if (m_firstUnreadScrollPending)
        return;
    m_firstUnreadScrollPending = true;
    afterNextFrame([this] {
        m_firstUnreadScrollPending = false;
        const int tab = m_currentTab;
        const SuperchatListModel *list = m_tabs[tab];
        if (list->count() == 0)
            return;
        const int unread = list->firstUnreadRow();
        if (unread < 0)
            Q_EMIT scrollRequested(tab, list->count() - 1, 0.85, 250, QStringLiteral("linear"));
        else
            Q_EMIT scrollRequested(tab, unread, 0.0, 250, QStringLiteral("linear"));
    });
}

void TabsState::_toggleSelection(Platform platform, const QString &streamId)
{
    if (m_disposed || !m_core._findActive(streamId))
        return;
    animateToTab(tabOf(platform), true);
    if (selectedStream(platform) == streamId)
        return;
    _selectedStream.insert(platform, streamId);
    refilterTab(tabOf(platform));
    Q_EMIT selectionChanged();
    _scrollActiveTabToFirstUnread();
}

void TabsState::_toggleSelection(const QString &platformName, const QString &streamId)
{
    if (const auto platform = platformFromName(platformName))
        _toggleSelection(*platform, streamId);
}

// ---- Filtering

void TabsState::refilterTab(int tab)
{
    const auto platform = tabPlatform(tab);
    m_matches.setQuery(m_search.query());
    m_tabs[tab]->setFilter(platform ? selectedStream(*platform) : std::nullopt, m_search.query());
}

void TabsState::applySearchQuery()
{
    for (int tab = 0; tab < int(m_tabs.size()); ++tab)
        refilterTab(tab);
}

QList<Superchat> TabsState::_filteredFor(std::optional<Platform> platform) const
{
    const std::optional<QString> selected = platform ? selectedStream(*platform) : std::nullopt;
    const ListedSuperchats &messages = superchats();
    QList<Superchat> result;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (SuperchatListModel::matches(messages, i, platform, selected, m_search.query()))
            result.append(messages.superchat(i));
    }
    return result;
}

// ---- Messages

void TabsState::_toggleRead(const QString &messageId)
{
    const qsizetype index = superchats().indexOf(messageId);
    if (m_disposed || index < 0)
        return;
    const bool wasUnread = superchats().status(index) == Status::newMsg;
    m_core.setStatus(index, wasUnread ? Status::acknowledged : Status::newMsg);
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceStatusChanged(index, wasUnread);
}

void TabsState::markAllRead()
{
    if (m_disposed)
        return;
    const SuperchatListModel *list = m_tabs[m_currentTab];
    QList<qsizetype> unread;
    for (int row = 0; row < list->count(); ++row) {
        const qsizetype index = list->sourceIndex(row);
        if (superchats().status(index) == Status::newMsg)
            unread.append(index);
    }
    if (unread.isEmpty())
        return;
    m_core.setStatuses(unread, Status::acknowledged);
    for (SuperchatListModel *tab : m_tabs)
        tab->statusesChanged();
}

void TabsState::showNewMessages(int tab)
{
    if (m_disposed || tab < 0 || tab >= int(m_tabs.size()))
        return;
    const int row = m_tabs[tab]->takeFirstNewRow();
    if (row >= 0)
        Q_EMIT scrollRequested(tab, row, 0.0, 300, QStringLiteral("easeOut"));
}

void TabsState::_toggleRead(const Superchat &message)
{
    _toggleRead(message.id);
}

void TabsState::_jumpToSuperchat(const QString &messageId)
{
    const qsizetype index = superchats().indexOf(messageId);
    if (m_disposed || index < 0)
        return;
    const Platform platform = superchats().platform(index);
    const QString streamId = superchats().streamId(index);
    const int tab = tabOf(platform);

    _selectedStream.insert(platform, streamId);
    // Dropping the query refilters every tab, with the new selection already in place; without a query in
    // force only the selection's tab changes.
    m_search._clearSearch();
    refilterTab(tab);
    Q_EMIT selectionChanged();

    // This tab change brings the list to the chosen row, not to the tab's first unread message.
    animateToTab(tab, false);
    afterNextFrame([this, tab, messageId] {
        const int row = m_tabs[tab]->rowOfId(messageId);
        if (row >= 0)
            Q_EMIT scrollRequested(tab, row, 0.0, 300, QStringLiteral("easeOut"));
    });
}

void TabsState::_jumpToSuperchat(const Superchat &message)
{
    _jumpToSuperchat(message.id);
}

// ---- Following the core

void TabsState::appended()
{
    m_matches.appended();
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceAppended();
    Q_EMIT messageCountChanged();
}

void TabsState::streamAdded(int row)
{
    const StreamRef &ref = m_core.activeStreams().at(row).ref;
    _selectedStream.insert(ref.platform, ref.id);
    Q_EMIT selectionChanged();
    _scrollActiveTabToFirstUnread();
}

void TabsState::streamRemoved(const QString &streamId)
{
    _selectedStream.removeIf([&](const auto &entry) { return entry.value() == streamId; });
    Q_EMIT selectionChanged();
}

void TabsState::reset(const std::optional<QList<qsizetype>> &insertedAt)
{
    if (!m_matches.setQuery(m_search.query())) {
        if (insertedAt)
            m_matches.inserted(*insertedAt);
        else
            m_matches.rebuild();
    }
    for (int tab = 0; tab < int(m_tabs.size()); ++tab) {
        const auto platform = tabPlatform(tab);
        if (m_tabs[tab]->setFilter(platform ? selectedStream(*platform) : std::nullopt, m_search.query()))
            continue;
        if (insertedAt)
            m_tabs[tab]->sourceInserted(*insertedAt);
        else
            m_tabs[tab]->refilter();
    }
    Q_EMIT messageCountChanged();
}
