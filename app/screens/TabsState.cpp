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
    for (const Superchat &chat : _superchats) {
        if (SuperchatListModel::matches(chat, platform, selected, m_search.query()))
            result.append(chat);
    }
    return result;
}

// ---- Messages

void TabsState::_toggleRead(const QString &messageId)
{
    const qsizetype index = _seenIds.value(messageId, -1);
    if (m_disposed || index < 0)
        return;
    Superchat &message = _superchats[index];
    const bool wasUnread = message.status == Status::newMsg;
    message.status = wasUnread ? Status::acknowledged : Status::newMsg;
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceStatusChanged(index, wasUnread);
    startUnawaited(m_db.updateStatus(message.id, message.status), "status update");
}

void TabsState::markAllRead()
{
    if (m_disposed)
        return;
    const SuperchatListModel *list = m_tabs[m_currentTab];
    QList<QString> ids;
    for (int row = 0; row < list->count(); ++row) {
        Superchat &message = _superchats[list->sourceIndex(row)];
        if (message.status != Status::newMsg)
            continue;
        message.status = Status::acknowledged;
        ids.append(message.id);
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
    const qsizetype index = _seenIds.value(messageId, -1);
    if (m_disposed || index < 0)
        return;
    const Platform platform = _superchats[index].platform;
    const QString streamId = _superchats[index].streamId;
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
    m_texts.share(_superchats.last());
    _seenIds.insert(message.id, _superchats.size() - 1);
    m_matches.appended();
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceAppended();
    Q_EMIT messageCountChanged();
}

void TabsState::addStream(Platform platform, const QString &streamId, QList<Superchat> stored)
{
    _selectedStream.insert(platform, streamId);
    // Only the messages not listed yet join; the others are dropped in place, so no second list is made.
    stored.removeIf([this](const Superchat &chat) {
        if (_seenIds.contains(chat.id))
            return true;
        _seenIds.insert(chat.id, -1);
        return false;
    });
    if (stored.isEmpty())
        return;
    m_change = m_change == ListChange::none ? ListChange::inserted : ListChange::reordered;
    const auto earlier = [](const Superchat &a, const Superchat &b) { return a.receivedAt < b.receivedAt; };
    // The list keeps the order of arrival, messages of equal times in the order they joined it. When it
    // has been put out of that order (a clock set back), the whole list is sorted again, as it always was.
    if (!std::is_sorted(_superchats.cbegin(), _superchats.cend(), earlier)) {
        _superchats.append(std::move(stored));
        std::stable_sort(_superchats.begin(), _superchats.end(), earlier);
        m_change = ListChange::reordered;
        return;
    }
    sortByArrival(stored);

    // Merged from the back into the list grown in place: each message moves once, and besides the list
    // itself only the stored rows' own records exist until they are merged.
    const qsizetype listed = _superchats.size();
    _superchats.resize(listed + stored.size());
    Superchat *list = _superchats.data();
    Superchat *added = stored.data();
    QList<qsizetype> insertedAt(stored.size());
    qsizetype from = listed - 1;
    qsizetype next = stored.size() - 1;
    for (qsizetype to = _superchats.size() - 1; next >= 0; --to) {
        // On equal times the listed message stays first.
        if (from >= 0 && added[next].receivedAt < list[from].receivedAt) {
            list[to] = std::move(list[from--]);
        } else {
            list[to] = std::move(added[next]);
            insertedAt[next--] = to;
        }
    }
    stored = {};
    // Every message from the first one merged on sits at a new index.
    for (qsizetype i = insertedAt.constFirst(); i < _superchats.size(); ++i)
        _seenIds[_superchats[i].id] = i;
    if (m_change == ListChange::inserted)
        m_insertedAt = std::move(insertedAt);
}

void TabsState::sortByArrival(QList<Superchat> &messages)
{
    const auto earlier = [](const Superchat &a, const Superchat &b) { return a.receivedAt < b.receivedAt; };
    if (std::is_sorted(messages.cbegin(), messages.cend(), earlier))
        return;
    // The database gives a stream's messages newest first, equal times in the order they were stored:
    // turned around, with each run of equal times turned back, they are sorted as a stable sort leaves them.
    const auto later = [](const Superchat &a, const Superchat &b) { return b.receivedAt < a.receivedAt; };
    if (!std::is_sorted(messages.cbegin(), messages.cend(), later)) {
        std::stable_sort(messages.begin(), messages.end(), earlier);
        return;
    }
    std::reverse(messages.begin(), messages.end());
    for (auto run = messages.begin(); run != messages.end();) {
        const auto end = std::find_if(
            run, messages.end(), [&](const Superchat &chat) { return chat.receivedAt != run->receivedAt; });
        std::reverse(run, end);
        run = end;
    }
}

void TabsState::removeStream(const QString &streamId)
{
    if (_superchats.removeIf([&](const Superchat &chat) { return chat.streamId == streamId; }) > 0)
        m_change = ListChange::reordered;
    _selectedStream.removeIf([&](const auto &entry) { return entry.value() == streamId; });
}

void TabsState::clear()
{
    _superchats.clear();
    _selectedStream.clear();
    m_texts.clear();
    m_change = ListChange::reordered;
}

QHash<QString, qsizetype> TabsState::reset()
{
    // After an added stream only, the ids are indexed already and the tabs take the merged rows in; after
    // anything else every index and tab is rebuilt.
    const bool merged = m_change == ListChange::inserted;
    if (!merged) {
        _seenIds.clear();
        _seenIds.reserve(_superchats.size());
        for (qsizetype i = 0; i < _superchats.size(); ++i)
            _seenIds.insert(_superchats[i].id, i);
    }
    QHash<QString, qsizetype> perStream;
    // A stream's messages mostly come in runs sharing one text: the count is looked up once per run.
    const QString *counted = nullptr;
    qsizetype *count = nullptr;
    for (const Superchat &chat : std::as_const(_superchats)) {
        if (!counted || counted->constData() != chat.streamId.constData()
            || counted->size() != chat.streamId.size()) {
            counted = &chat.streamId;
            count = &perStream[chat.streamId];
        }
        ++*count;
    }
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
