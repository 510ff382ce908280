#include "HomeScreenState.h"

#include "Db.h"
#include "MenuActions.h"
#include "ScreenText.h"
#include "Settings.h"
#include "ViewerCountService.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHome, "zellmark.home")

HomeScreenState::HomeScreenState(HomeScreenOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_db(m_options.db ? *m_options.db : Db::instance())
    , m_now(m_options.clock())
    , m_sidebarExpanded(m_options.initialSidebarExpanded)
    , m_sidebarWidth(m_options.initialSidebarWidth)
{
    for (int tab = 0; tab < int(m_tabs.size()); ++tab) {
        auto *model = new SuperchatListModel(_superchats, m_search, tabPlatform(tab), this);
        m_tabs[tab] = model;
        // The footer's sums follow the rows of each tab: one addition per arriving row, one pass when a
        // tab is refiltered.
        connect(model, &SuperchatListModel::rowsAppended, this, [this, tab, model](int first, int last) {
            if (m_totalsStale[tab])
                return;
            for (int row = first; row <= last; ++row)
                m_totals[tab].add(model->at(row));
            if (tab == m_currentTab)
                Q_EMIT footerChanged();
        });
        // Only the current tab's footer is shown: the others are summed again when they are chosen.
        connect(model, &SuperchatListModel::rowsReset, this, [this, tab] {
            m_totalsStale[tab] = true;
            if (tab == m_currentTab)
                resumTotals(tab);
        });
    }
    m_streamModel = new StreamListModel(_activeStreams, _selectedStream, this);
    m_streamModel->setNow(m_now);
    _viewerCounts = new ViewerCountService(m_options.viewers, this);

    _searchDebounce = new QTimer(this);
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(m_options.searchDebounce);
    connect(_searchDebounce, &QTimer::timeout, this, [this] {
        if (isMounted())
            applySearchQuery(m_pendingSearch.trimmed());
    });

    _clockTimer = new QTimer(this);
    _clockTimer->setInterval(m_options.clockInterval);
    connect(_clockTimer, &QTimer::timeout, this, &HomeScreenState::tick);

    if (m_options.showWelcome)
        afterNextFrame([this] { Q_EMIT welcomeRequested(); });

    QPointer<HomeScreenState> self(this);
    MenuActions::installHooks(
        this,
        [self] {
            if (self)
                self->onHistoryCleared();
        },
        [self](const UpdateInfo &info) {
            if (self)
                self->onUpdateFound(info);
        });

    if (m_options.autoCheckForUpdate)
        startWrite(_maybeAutoCheckForUpdate(), "automatic update check");
}

HomeScreenState::~HomeScreenState()
{
    dispose();
}

void HomeScreenState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    _clockTimer->stop();
    _searchDebounce->stop();
    _viewerCounts->disposeAll();
    // Left running, a client would go on polling and storing messages for a screen that is gone.
    for (ActiveStream &stream : _activeStreams)
        stopClient(stream);
    // Only this screen's own hooks: a newer screen may have filled the slots since.
    MenuActions::removeHooks(this);
}

SuperchatListModel *HomeScreenState::tabModel(int tab) const
{
    return tab >= 0 && tab < int(m_tabs.size()) ? m_tabs[tab] : nullptr;
}

std::optional<Platform> HomeScreenState::tabPlatform(int tab) const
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

namespace {

int tabOf(Platform platform)
{
    return platform == Platform::youtube ? HomeScreenState::YouTubeTab : HomeScreenState::RumbleTab;
}

} // namespace

std::optional<QString> HomeScreenState::selectedStream(Platform platform) const
{
    const auto it = _selectedStream.constFind(platform);
    if (it == _selectedStream.cend())
        return std::nullopt;
    return *it;
}

void HomeScreenState::afterNextFrame(std::function<void()> step)
{
    QTimer::singleShot(0, this, [this, step = std::move(step)] {
        if (isMounted())
            step();
    });
}

void HomeScreenState::showNotice(const QString &text)
{
    Q_EMIT noticeRequested(text, 4);
}

// ---- Tabs and scrolling

void HomeScreenState::setCurrentTab(int tab)
{
    animateToTab(tab, true);
}

void HomeScreenState::animateToTab(int tab, bool scrollToFirstUnread)
{
    if (tab < 0 || tab >= int(m_tabs.size()) || tab == m_currentTab || !isMounted())
        return;
    m_currentTab = tab;
    resumTotals(tab);
    Q_EMIT currentTabChanged();
    Q_EMIT footerChanged();
    if (scrollToFirstUnread)
        _scrollActiveTabToFirstUnread();
}

void HomeScreenState::_scrollActiveTabToFirstUnread()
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

void HomeScreenState::_toggleSelection(Platform platform, const QString &streamId)
{
    if (!isMounted() || !_findActive(streamId))
        return;
    animateToTab(tabOf(platform), true);
    if (selectedStream(platform) == streamId)
        return;
    _selectedStream.insert(platform, streamId);
    refilterTab(tabOf(platform));
    m_streamModel->selectionChanged();
    Q_EMIT footerChanged();
    _scrollActiveTabToFirstUnread();
}

void HomeScreenState::_toggleSelection(const QString &platformName, const QString &streamId)
{
    if (const auto platform = platformFromName(platformName))
        _toggleSelection(*platform, streamId);
}

void HomeScreenState::refilterTab(int tab)
{
    const auto platform = tabPlatform(tab);
    m_search.setQuery(_searchQuery);
    m_tabs[tab]->setFilter(platform ? selectedStream(*platform) : std::nullopt, _searchQuery);
}

void HomeScreenState::sourceReset()
{
    _seenIds.clear();
    _seenIds.reserve(_superchats.size());
    QHash<QString, qsizetype> perStream;
    for (qsizetype i = 0; i < _superchats.size(); ++i) {
        _seenIds.insert(_superchats[i].id, i);
        ++perStream[_superchats[i].streamId];
    }
    for (ActiveStream &stream : _activeStreams)
        stream.messageCount = perStream.value(stream.ref.id);
    m_streamModel->allMessageCountsChanged();
    if (!m_search.setQuery(_searchQuery))
        m_search.rebuild();
    for (int tab = 0; tab < int(m_tabs.size()); ++tab) {
        const auto platform = tabPlatform(tab);
        if (!m_tabs[tab]->setFilter(platform ? selectedStream(*platform) : std::nullopt, _searchQuery))
            m_tabs[tab]->refilter();
    }
    Q_EMIT messageCountChanged();
    Q_EMIT footerChanged();
}

QList<Superchat> HomeScreenState::_filteredFor(std::optional<Platform> platform) const
{
    const std::optional<QString> selected = platform ? selectedStream(*platform) : std::nullopt;
    QList<Superchat> result;
    for (const Superchat &chat : _superchats) {
        if (SuperchatListModel::matches(chat, platform, selected, _searchQuery))
            result.append(chat);
    }
    return result;
}

// ---- Search

void HomeScreenState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void HomeScreenState::_setSearchQuery(const QString &text)
{
    if (!isMounted())
        return;
    setSearchText(text);
    m_pendingSearch = text;
    _searchDebounce->start();
}

void HomeScreenState::_clearSearch()
{
    _searchDebounce->stop();
    setSearchText(QString());
    if (isMounted())
        applySearchQuery(QString());
}

void HomeScreenState::applySearchQuery(const QString &query)
{
    if (query == _searchQuery)
        return;
    _searchQuery = query;
    for (int tab = 0; tab < int(m_tabs.size()); ++tab)
        refilterTab(tab);
    Q_EMIT searchQueryChanged();
    Q_EMIT footerChanged();
}

// ---- Messages

void HomeScreenState::_toggleRead(const QString &messageId)
{
    const qsizetype index = _seenIds.value(messageId, -1);
    if (!isMounted() || index < 0)
        return;
    Superchat &message = _superchats[index];
    message.status = message.status == Status::newMsg ? Status::acknowledged : Status::newMsg;
    for (SuperchatListModel *tab : m_tabs)
        tab->sourceChanged(index);
    startWrite(m_db.updateStatus(message.id, message.status), "status update");
}

void HomeScreenState::_toggleRead(const Superchat &message)
{
    _toggleRead(message.id);
}

void HomeScreenState::_jumpToSuperchat(const QString &messageId)
{
    const qsizetype index = _seenIds.value(messageId, -1);
    if (!isMounted() || index < 0)
        return;
    const Platform platform = _superchats[index].platform;
    const QString streamId = _superchats[index].streamId;
    const int tab = tabOf(platform);

    _searchDebounce->stop();
    setSearchText(QString());
    const bool queryChanged = !_searchQuery.isEmpty();
    _searchQuery.clear();
    _selectedStream.insert(platform, streamId);
    for (int i = 0; i < int(m_tabs.size()); ++i)
        refilterTab(i);
    m_streamModel->selectionChanged();
    if (queryChanged)
        Q_EMIT searchQueryChanged();
    Q_EMIT footerChanged();

    // This tab change brings the list to the chosen row, not to the tab's first unread message.
    animateToTab(tab, false);
    afterNextFrame([this, tab, messageId] {
        const int row = m_tabs[tab]->rowOfId(messageId);
        if (row >= 0)
            Q_EMIT scrollRequested(tab, row, 0.0, 300, QStringLiteral("easeOut"));
    });
}

void HomeScreenState::_jumpToSuperchat(const Superchat &message)
{
    _jumpToSuperchat(message.id);
}

// ---- Clock

bool HomeScreenState::isClockRunning() const
{
    return _clockTimer->isActive();
}

void HomeScreenState::updateClock()
{
    if (isMounted() && !_activeStreams.isEmpty()) {
        if (!_clockTimer->isActive()) {
            tick();
            _clockTimer->start();
        }
    } else {
        _clockTimer->stop();
    }
}

void HomeScreenState::tick()
{
    if (!isMounted() || _activeStreams.isEmpty())
        return;
    m_now = m_options.clock();
    m_streamModel->setNow(m_now);
    Q_EMIT nowChanged();
}

// ---- Footer

void HomeScreenState::resumTotals(int tab)
{
    if (!m_totalsStale[tab])
        return;
    m_totalsStale[tab] = false;
    const SuperchatListModel *model = m_tabs[tab];
    m_totals[tab].clear();
    for (int row = 0; row < model->count(); ++row)
        m_totals[tab].add(model->at(row));
    if (tab == m_currentTab)
        Q_EMIT footerChanged();
}

int HomeScreenState::chatCount() const
{
    return int(m_totals[m_currentTab].chatCount());
}

double HomeScreenState::usdTotal() const
{
    return m_totals[m_currentTab].usdTotal();
}

QVariantMap HomeScreenState::otherTotals() const
{
    QVariantMap result;
    const QMap<QString, double> totals = m_totals[m_currentTab].otherTotals();
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

qint64 HomeScreenState::viewerTotal() const
{
    // The streams the tab counts: all on the All tab; on a platform tab its streams, or only the
    // selected one. The search never narrows them.
    const auto platform = tabPlatform(m_currentTab);
    const std::optional<QString> selected = platform ? selectedStream(*platform) : std::nullopt;
    qint64 total = 0;
    for (const ActiveStream &stream : _activeStreams) {
        if (platform && stream.ref.platform != *platform)
            continue;
        if (selected && stream.ref.id != *selected)
            continue;
        total += stream.viewers.value_or(0);
    }
    return total;
}

QString HomeScreenState::footerPrimaryLine() const
{
    return Format::formatPrimaryLine(chatCount(), usdTotal(), viewerTotal());
}

QString HomeScreenState::footerOtherLine() const
{
    return Format::formatOtherCurrencies(m_totals[m_currentTab].otherTotals());
}

QString HomeScreenState::matchCountText() const
{
    return Format::matchCountText(chatCount());
}

// ---- Sidebar

void HomeScreenState::toggleSidebar()
{
    m_sidebarExpanded = !m_sidebarExpanded;
    Q_EMIT sidebarExpandedChanged();
    startWrite(Settings::setSidebarExpanded(m_sidebarExpanded), "sidebar preference");
}

double HomeScreenState::displayedSidebarWidth(double bodyWidth) const
{
    return std::clamp(m_sidebarWidth, 0.2 * bodyWidth, 0.4 * bodyWidth);
}

void HomeScreenState::dragSidebar(double dx, double bodyWidth)
{
    m_sidebarWidth = std::clamp(m_sidebarWidth + dx, 0.2 * bodyWidth, 0.4 * bodyWidth);
    Q_EMIT sidebarWidthChanged();
}

void HomeScreenState::endSidebarDrag()
{
    startWrite(Settings::setSidebarWidth(m_sidebarWidth), "sidebar preference");
}
