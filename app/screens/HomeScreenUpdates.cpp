// The update half of HomeScreenState: the automatic check at start-up and the banner's two buttons.

#include "HomeScreenState.h"

#include "MarketingActions.h"
#include "Settings.h"
#include "UpdateService.h"

#include <QPointer>

QCoro::Task<> HomeScreenState::_maybeAutoCheckForUpdate()
{
    QPointer<HomeScreenState> self(this);
    // Copied, like the clock, before the first co_await: the screen may be destroyed during a
    // wait, and the check and the storing of its time still finish without touching it.
    const UpdateCheckOptions options = m_options.update;
    const auto clock = m_options.clock;
    const std::optional<QDateTime> lastCheck = co_await Settings::getLastUpdateCheck();
    if (!UpdateService::shouldAutoCheck(lastCheck, clock()))
        co_return;
    const std::optional<UpdateInfo> found = co_await UpdateService::checkForUpdate(options);
    // Stored after every due check, found or not, failed or not: the next one is a day away.
    co_await Settings::setLastUpdateCheck(clock());
    if (!self || !self->isMounted() || !found)
        co_return;
    const std::optional<QString> dismissed = co_await Settings::getDismissedUpdateVersion();
    // An empty setting equals no version, so it hides nothing. With 1.2.0 dismissed, 1.2.0 stays
    // hidden but 1.3.0 is shown.
    if (dismissed == found->version)
        co_return;
    // Tested again, as the screen may have gone while the setting was read.
    if (self && self->isMounted())
        self->setAvailableUpdate(found);
}

QCoro::Task<> HomeScreenState::_dismissUpdate()
{
    QPointer<HomeScreenState> self(this);
    if (_availableUpdate)
        co_await Settings::setDismissedUpdateVersion(_availableUpdate->version);
    // Reached only after the write has finished: one that throws leaves the update available.
    if (self && self->isMounted())
        self->setAvailableUpdate(std::nullopt);
}

void HomeScreenState::dismissUpdate()
{
    startWrite(_dismissUpdate(), "dismissing the update");
}

void HomeScreenState::_downloadUpdate()
{
    if (_availableUpdate && _availableUpdate->downloadUrl)
        MarketingActions::openUrl(*_availableUpdate->downloadUrl);
}

void HomeScreenState::onUpdateFound(const UpdateInfo &info)
{
    // The dismissed version is not consulted here, so an update dismissed earlier shows again.
    if (isMounted())
        setAvailableUpdate(info);
}

void HomeScreenState::setAvailableUpdate(std::optional<UpdateInfo> info)
{
    // Setting an equal value, such as none over none, emits no signal.
    if (info == _availableUpdate)
        return;
    _availableUpdate = std::move(info);
    Q_EMIT availableUpdateChanged();
}
