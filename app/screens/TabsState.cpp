#include "TabsState.h"

#include "Db.h"
#include "HomeScreenTasks.h"
#include "SearchState.h"

#include <QTimer>

#include <algorithm>

namespace {

int tabOf(Platform platform)
{
    return platform == Platform::youtube ? TabsState::YouTubeTab : TabsState::RumbleTab;
}

} // namespace

TabsState::TabsState(Db &db, const QList<ActiveStream> &streams, SearchState &search, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_streams(streams)
    , m_search(search)
{
    for (int tab = 0; tab < int(m_tabs.size()); ++tab)
        m_tabs[tab] = new SuperchatListModel(_superchats, m_matches, tabPlatform(tab), this);
    connect(&search, &SearchState::queryChanged, this, &TabsState::applySearchQuery);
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
    const bool tracked = std::any_of(m_streams.cbegin(), m_streams.cend(),
        [&](const ActiveStream &stream) { return stream.ref.id == streamId; });
    if (m_disposed || !tracked)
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
    QList<Superchat> result;
    for (qsizetype i = 0; i < _superchats.size(); ++i) {
        if (SuperchatListModel::matches(_superchats, i, platform, selected, m_search.query()))
            result.append(_superchats.superchat(i));
    }
    return result;
}

// ---- Messages

void TabsState::_toggleRead(const QString &messageId)
{
    const qsizetype index = _superchats.indexOf(messageId);
    if (m_disposed || index < 0)
        return;
    const bool wasUnread = _superchats.status(index) == Status::newMsg;
    const Status status = wasUnread ? Status::acknowledged : Status::newMsg;
    _superchats.setStatus(index, status);
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceStatusChanged(index, wasUnread);
    startUnawaited(m_db.updateStatus(messageId, status), "status update");
}

void TabsState::markAllRead()
{
    if (m_disposed)
        return;
    const SuperchatListModel *list = m_tabs[m_currentTab];
    QList<QString> ids;
    for (int row = 0; row < list->count(); ++row) {
        const qsizetype index = list->sourceIndex(row);
        if (_superchats.status(index) != Status::newMsg)
            continue;
        _superchats.setStatus(index, Status::acknowledged);
        ids.append(_superchats.id(index));
    }
    if (ids.isEmpty())
        return;
    for (SuperchatListModel *tab : m_tabs)
        tab->statusesChanged();
    // One transaction: after a crash either every one of them is read or none is.
    startUnawaited(m_db.updateStatuses(ids, Status::acknowledged), "marking all read");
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
    const qsizetype index = _superchats.indexOf(messageId);
    if (m_disposed || index < 0)
        return;
    const Platform platform = _superchats.platform(index);
    const QString streamId = _superchats.streamId(index);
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

void TabsState::append(const Superchat &message)
{
    _superchats.append(message);
    m_matches.appended();
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceAppended();
    Q_EMIT messageCountChanged();
}

void TabsState::addStream(Platform platform, const QString &streamId, CompactSuperchats stored)
{
    _selectedStream.insert(platform, streamId);
    // Only the messages not listed yet join.
    std::optional<QList<qsizetype>> insertedAt = _superchats.merge(std::move(stored));
    if (!insertedAt) {
        m_change = ListChange::reordered;
        return;
    }
    if (insertedAt->isEmpty())
        return;
    if (m_change == ListChange::none) {
        m_change = ListChange::inserted;
        m_insertedAt = std::move(*insertedAt);
    } else {
        m_change = ListChange::reordered;
    }
}

void TabsState::removeStream(const QString &streamId)
{
    if (_superchats.removeStream(streamId) > 0)
        m_change = ListChange::reordered;
    _selectedStream.removeIf([&](const auto &entry) { return entry.value() == streamId; });
}

void TabsState::clear()
{
    _superchats.clear();
    _selectedStream.clear();
    m_change = ListChange::reordered;
}

QHash<QString, qsizetype> TabsState::reset()
{
    // After an added stream only, the tabs take the merged rows in; after anything else every tab is
    // rebuilt.
    const bool merged = m_change == ListChange::inserted;
    const QHash<QString, qsizetype> perStream = _superchats.countByStream();
    if (!m_matches.setQuery(m_search.query())) {
        if (merged)
            m_matches.inserted(m_insertedAt);
        else
            m_matches.rebuild();
    }
    for (int tab = 0; tab < int(m_tabs.size()); ++tab) {
        const auto platform = tabPlatform(tab);
        if (m_tabs[tab]->setFilter(platform ? selectedStream(*platform) : std::nullopt, m_search.query()))
            continue;
        if (merged)
            m_tabs[tab]->sourceInserted(m_insertedAt);
        else
            m_tabs[tab]->refilter();
    }
    m_change = ListChange::none;
    m_insertedAt = {};
    Q_EMIT messageCountChanged();
    return perStream;
}
