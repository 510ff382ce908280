#include "UpdateBannerState.h"

#include "MarketingActions.h"
#include "Settings.h"
#include "UnawaitedTask.h"

#include <QPointer>

UpdateBannerState::UpdateBannerState(
    UpdateCheckOptions options, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(std::move(clock))
{ }

QCoro::Task<> UpdateBannerState::_maybeAutoCheckForUpdate()
{
    QPointer<UpdateBannerState> self(this);
    const UpdateCheckOptions options = m_options;
    const auto clock = m_clock;
    const std::optional<QDateTime> lastCheck = co_await Settings::getLastUpdateCheck();
    if (!UpdateService::shouldAutoCheck(lastCheck, clock()))
        co_return;
    const std::optional<UpdateInfo> found = co_await UpdateService::checkForUpdate(options);
    // Stored after every due check, found or not, failed or not: the next one is a day away.
    co_await Settings::setLastUpdateCheck(clock());
    if (!self || self->m_disposed || !found)
        co_return;
    const std::optional<QString> dismissed = co_await Settings::getDismissedUpdateVersion();
    if (dismissed == found->version)
        co_return;
    if (self && !self->m_disposed)
        self->setAvailableUpdate(found);
}

QCoro::Task<> UpdateBannerState::_dismissUpdate()
{
    QPointer<UpdateBannerState> self(this);
    if (_availableUpdate)
        co_await Settings::setDismissedUpdateVersion(_availableUpdate->version);
    if (self && !self->m_disposed)
        self->setAvailableUpdate(std::nullopt);
}

void UpdateBannerState::dismissUpdate()
{
    startUnawaited(_dismissUpdate(), "dismissing the update");
}

void UpdateBannerState::_downloadUpdate()
{
    if (_availableUpdate && _availableUpdate->downloadUrl)
        MarketingActions::openUrl(*_availableUpdate->downloadUrl);
}

void UpdateBannerState::showUpdate(const UpdateInfo &info)
{
    if (!m_disposed)
        setAvailableUpdate(info);
}

void UpdateBannerState::setAvailableUpdate(std::optional<UpdateInfo> info)
{
    if (info == _availableUpdate)
        return;
    _availableUpdate = std::move(info);
    Q_EMIT availableUpdateChanged();
}
