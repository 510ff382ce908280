#include "HomeScreenState.h"

#include "MenuActions.h"
#include "UnawaitedTask.h"

#include <QPointer>
#include <QTimer>

HomeScreenState::HomeScreenState(HomeScreenOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    QPointer<HomeScreenState> self(this);
    m_tracking = new TrackingCore(m_options, this);
    m_search = new SearchState(m_options.searchDebounce, this);
    m_tabs = new TabsState(*m_tracking, *m_search, this);
    m_streamModel = new StreamListModel(*m_tracking, m_tabs->selection(), this);
    m_sidebar = new SidebarState(m_options.initialSidebarExpanded, m_options.initialSidebarWidth, this);
    m_footer = new FooterState(m_tabs->models(), *m_tracking, m_tabs->selection(), this);
    m_updateBanner = new UpdateBannerState(m_options.update, m_options.clock, this);
    m_clock = new StatusClock(m_options.clock, m_options.clockInterval, this);
    m_streamModel->setNow(m_clock->now());
    connect(m_clock, &StatusClock::nowChanged, this, [this] { m_streamModel->setNow(m_clock->now()); });

    // Connected before any view binds to the tabs, so the figures are current when a view reads them.
    connect(m_tabs, &TabsState::currentTabChanged, this,
        [this] { m_footer->setCurrentTab(m_tabs->currentTab()); });
    connect(m_tabs, &TabsState::selectionChanged, this, [this] {
        m_streamModel->selectionChanged();
        m_footer->refresh();
    });
    connect(m_tracking, &TrackingCore::streamCountChanged, this, [this] {
        updateClock();
        Q_EMIT streamCountChanged();
    });
    connect(m_tracking, &TrackingCore::resumableChanged, this, &HomeScreenState::resumeCountChanged);
    connect(m_tracking, &TrackingCore::noticeRequested, this, &HomeScreenState::noticeRequested);

    MenuActions::installHooks(
        this,
        [self] {
            if (self && self->isMounted())
                self->m_tracking->clearAll();
        },
        [self](const UpdateInfo &info) {
            if (self)
                self->m_updateBanner->showUpdate(info);
        });

    startUnawaited(m_tracking->loadResumable(), "reading the streams of last time");
    // From the event loop, once the views follow this screen's notices: a refused address is said in one.
    // The checks run in order, so a stream given twice, or one too many of a platform, is refused as
    // pasting it would be.
    if (!m_options.startAddresses.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            for (const QString &address : std::as_const(m_options.startAddresses)) {
                if (!isMounted())
                    return;
                startUnawaited(m_tracking->addAddress(address), "adding a stream from the command line");
            }
        });
    }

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
    m_tracking->dispose();
    // Only this screen's own hooks: a newer screen may have filled the slots since.
    MenuActions::removeHooks(this);
}

void HomeScreenState::setUrlText(const QString &text)
{
    if (text == m_urlText)
        return;
    m_urlText = text;
    Q_EMIT urlTextChanged();
}

void HomeScreenState::addStream()
{
    startUnawaited(_addStream(), "adding a stream");
}

QCoro::Task<> HomeScreenState::_addStream()
{
    if (!isMounted())
        co_return;
    QPointer<HomeScreenState> self(this);
    QCoro::Task<bool> adding = m_tracking->addAddress(m_urlText);
    const bool added = co_await adding;
    if (!added || !self || !self->isMounted())
        co_return;
    self->setUrlText(QString());
    Q_EMIT self->addressTaken();
}

QString HomeScreenState::resumeText() const
{
    const int count = resumeCount();
    return count == 1 ? QStringLiteral("Resume 1 stream from last time")
                      : QStringLiteral("Resume %1 streams from last time").arg(count);
}

void HomeScreenState::updateClock()
{
    m_clock->setRunning(isMounted() && m_tracking->streamCount() > 0);
}
