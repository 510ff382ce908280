#include "HomeScreenState.h"

#include "Db.h"
#include "FreedMemory.h"
#include "HomeScreenTasks.h"
#include "MenuActions.h"

#include <QPointer>
#include <QTimer>

#include <cstdlib>

HomeScreenState::HomeScreenState(HomeScreenOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_db(m_options.db ? *m_options.db : Db::instance())
{
    QPointer<HomeScreenState> self(this);
    m_search = new SearchState(m_options.searchDebounce, this);
    m_tabs = new TabsState(m_db, _activeStreams, *m_search, this);
    m_streamModel = new StreamListModel(_activeStreams, m_tabs->selection(), this);
    m_sidebar = new SidebarState(m_options.initialSidebarExpanded, m_options.initialSidebarWidth, this);
    m_footer = new FooterState(m_tabs->models(), _activeStreams, m_tabs->selection(), this);
    m_updateBanner = new UpdateBannerState(m_options.update, m_options.clock, this);
    m_clock = new StatusClock(m_options.clock, m_options.clockInterval, this);
    m_streamModel->setNow(m_clock->now());
    connect(m_clock, &StatusClock::nowChanged, this, [this] { m_streamModel->setNow(m_clock->now()); });
    StreamClients::Events events;
    events.superchat = [self](const QString &id, const Superchat &message) {
        if (self)
            self->_onSuperchatFor(id, message);
    };
    events.status = [self](const QString &id, const ChatStatus &status) {
        if (self)
            self->_onStatus(id, status);
    };
    events.viewers = [self](const QString &id, std::optional<int> count) {
        if (self)
            self->_onViewerCount(id, count);
    };
    events.metaStored = [self](const QString &id, const std::optional<StreamMeta> &meta) {
        if (self)
            self->showStoredMeta(id, meta);
    };
    m_clients = new StreamClients(m_options, m_db, std::move(events), this);

    // Connected before any view binds to the tabs, so the figures are current when a view reads them.
    connect(m_tabs, &TabsState::currentTabChanged, this,
        [this] { m_footer->setCurrentTab(m_tabs->currentTab()); });
    connect(m_tabs, &TabsState::selectionChanged, this, [this] {
        m_streamModel->selectionChanged();
        m_footer->refresh();
    });

    if (m_options.showWelcome) {
        QTimer::singleShot(0, this, [self] {
            if (self && self->isMounted())
                Q_EMIT self->welcomeRequested();
        });
    }

    MenuActions::installHooks(
        this,
        [self] {
            if (self)
                self->onHistoryCleared();
        },
        [self](const UpdateInfo &info) {
            if (self)
                self->m_updateBanner->showUpdate(info);
        });

    startUnawaited(_loadResumable(), "reading the streams of last time");

    if (m_options.autoCheckForUpdate)
        startUnawaited(m_updateBanner->_maybeAutoCheckForUpdate(), "automatic update check");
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
    m_clock->setRunning(false);
    m_search->dispose();
    m_tabs->dispose();
    m_updateBanner->dispose();
    m_clients->disposeAll();
    // Left running, a client would go on polling and storing messages for a screen that is gone.
    for (ActiveStream &stream : _activeStreams)
        m_clients->stopClient(stream);
    // Only this screen's own hooks: a newer screen may have filled the slots since.
    MenuActions::removeHooks(this);
}

StorageStatus *HomeScreenState::storage() const
{
    return m_db.status();
}

void HomeScreenState::showNotice(const QString &text)
{
    Q_EMIT noticeRequested(text, 4);
}

void HomeScreenState::sourceReset()
{
    const QHash<QString, qsizetype> perStream = m_tabs->reset();
    // Adding or dropping many messages at once frees about as much as it keeps (the loaded rows, the
    // old indices, the load's own tables on the database thread), scattered through the heap. Handed back
    // once the change's work (the rest of an add, say) is done.
    const qsizetype listed = m_tabs->messageCount();
    if (std::abs(listed - m_listedAtReset) >= LargeListChange)
        QTimer::singleShot(0, this, &releaseFreedMemory);
    m_listedAtReset = listed;
    for (ActiveStream &stream : _activeStreams)
        stream.messageCount = perStream.value(stream.ref.id);
    m_streamModel->allMessageCountsChanged();
    m_footer->refresh();
}

void HomeScreenState::updateClock()
{
    m_clock->setRunning(isMounted() && !_activeStreams.isEmpty());
}
