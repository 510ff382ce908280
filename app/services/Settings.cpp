#include "Settings.h"

#include "SettingsStore.h"

#include <stdexcept>

namespace {

const QString firstLaunchSeenKey = QStringLiteral("first_launch_seen");
const QString sidebarWidthKey = QStringLiteral("sidebar_width");
const QString sidebarExpandedKey = QStringLiteral("sidebar_expanded");
const QString themeModeKey = QStringLiteral("theme_mode");
const QString lastUpdateCheckKey = QStringLiteral("last_update_check");
const QString dismissedUpdateVersionKey = QStringLiteral("dismissed_update_version");
const QString trackedStreamsKey = QStringLiteral("tracked_streams");

constexpr double defaultSidebarWidth = 260.0;

// The setters hand their write to the store before their first wait, so writes keep the order in which
// they were made.

} // namespace

QCoro::Task<bool> Settings::getFirstLaunchSeen()
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<bool>(firstLaunchSeenKey).value_or(false);
}

QCoro::Task<void> Settings::setFirstLaunchSeen()
{
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(firstLaunchSeenKey, true);
    co_await written;
}

QCoro::Task<double> Settings::getSidebarWidth()
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<double>(sidebarWidthKey).value_or(defaultSidebarWidth);
}

QCoro::Task<void> Settings::setSidebarWidth(double width)
{
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(sidebarWidthKey, width);
    co_await written;
}

QCoro::Task<bool> Settings::getSidebarExpanded()
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<bool>(sidebarExpandedKey).value_or(true);
}

QCoro::Task<void> Settings::setSidebarExpanded(bool expanded)
{
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(sidebarExpandedKey, expanded);
    co_await written;
}

QCoro::Task<ThemeMode> Settings::getThemeMode()
{
    const auto store = co_await SettingsStore::shared();
    const std::optional<QString> stored = store->value<QString>(themeModeKey);
    co_return stored == QStringLiteral("light") ? ThemeMode::light : ThemeMode::dark;
}

QCoro::Task<void> Settings::setThemeMode(ThemeMode mode)
{
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(
        themeModeKey, mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    co_await written;
}

QCoro::Task<std::optional<QDateTime>> Settings::getLastUpdateCheck()
{
    const auto store = co_await SettingsStore::shared();
    const std::optional<std::int64_t> milliseconds = store->value<std::int64_t>(lastUpdateCheckKey);
    if (!milliseconds)
        co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::LocalTime);
}

QCoro::Task<void> Settings::setLastUpdateCheck(const QDateTime &when)
{
    // A QDateTime holds whole milliseconds, so its instant is already rounded toward the past (also
    // before 1970, where it is negative). Read before the first wait: the caller's argument may be gone.
    if (!when.isValid())
        throw std::invalid_argument("the last update check needs a valid date-time");
    const std::int64_t milliseconds = when.toMSecsSinceEpoch();
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(lastUpdateCheckKey, milliseconds);
    co_await written;
}

QCoro::Task<std::optional<QString>> Settings::getDismissedUpdateVersion()
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<QString>(dismissedUpdateVersionKey);
}

QCoro::Task<void> Settings::setDismissedUpdateVersion(const QString &version)
{
    // Copied before the first wait: the caller may pass a temporary and not await us.
    const QString stored = version;
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(dismissedUpdateVersionKey, stored);
    co_await written;
}

QCoro::Task<QStringList> Settings::getTrackedStreams()
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<QStringList>(trackedStreamsKey).value_or(QStringList {});
}

QCoro::Task<void> Settings::setTrackedStreams(const QStringList &addresses)
{
    // Copied before the first wait: the caller may pass a temporary and not await us.
    const QStringList stored = addresses;
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(trackedStreamsKey, stored);
    co_await written;
}

void Settings::setStoreDirectory(const QString &directory)
{
    SettingsStore::setSharedDirectory(directory);
}
