#include "Settings.h"

#include "SettingsLogging.h"
#include "SettingsStore.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

const QString firstLaunchSeenKey = QStringLiteral("first_launch_seen");
const QString sidebarWidthKey = QStringLiteral("sidebar_width");
const QString sidebarExpandedKey = QStringLiteral("sidebar_expanded");
const QString themeModeKey = QStringLiteral("theme_mode");
const QString lastUpdateCheckKey = QStringLiteral("last_update_check");
const QString dismissedUpdateVersionKey = QStringLiteral("dismissed_update_version");
const QString trackedStreamsKey = QStringLiteral("tracked_streams");
const QString alertsEnabledKey = QStringLiteral("alerts_enabled");
const QString alertSoundEnabledKey = QStringLiteral("alert_sound_enabled");
const QString alertVolumeKey = QStringLiteral("alert_volume");
const QString alertNotificationEnabledKey = QStringLiteral("alert_notification_enabled");
const QString alertMinimumAmountKey = QStringLiteral("alert_minimum_amount");
const QString alertMinimumCurrencyKey = QStringLiteral("alert_minimum_currency");
const QString overlayEnabledKey = QStringLiteral("overlay_enabled");
const QString overlayPortKey = QStringLiteral("overlay_port");
const QString overlayTokenKey = QStringLiteral("overlay_token");

constexpr double defaultSidebarWidth = 260.0;
constexpr double defaultAlertVolume = 0.8;
const QString defaultAlertCurrency = QStringLiteral("USD");

// 24 bytes are 192 bits, and exactly 32 characters in unpadded base64url.
constexpr int overlayTokenBytes = 24;

bool isCurrencyCode(const QString &code)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{3}$"));
    return shape.match(code).hasMatch();
}

QString newOverlayToken()
{
    std::array<quint32, overlayTokenBytes / sizeof(quint32)> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), overlayTokenBytes);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<bool> getFlag(const QString &key, bool fallback)
{
    const auto store = co_await SettingsStore::shared();
    co_return store->value<bool>(key).value_or(fallback);
}

QCoro::Task<void> setFlag(const QString &key, bool value)
{
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(key, value);
    co_await written;
}

// A stored value as the file writes it: 9000, "abc", [1,2], true; a long one cut short, since it is shown
// in a line of the log and of the Preferences.
QString storedText(const QJsonValue &value)
{
    constexpr qsizetype longest = 40;
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    const QString text = QString::fromUtf8(array.mid(1, array.size() - 2));
    return text.size() > longest ? text.left(longest) + QChar(0x2026) : text;
}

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

QCoro::Task<bool> Settings::getAlertsEnabled()
{
    return getFlag(alertsEnabledKey, false);
}

QCoro::Task<void> Settings::setAlertsEnabled(bool enabled)
{
    return setFlag(alertsEnabledKey, enabled);
}

QCoro::Task<bool> Settings::getAlertSoundEnabled()
{
    return getFlag(alertSoundEnabledKey, true);
}

QCoro::Task<void> Settings::setAlertSoundEnabled(bool enabled)
{
    return setFlag(alertSoundEnabledKey, enabled);
}

QCoro::Task<double> Settings::getAlertVolume()
{
    const auto store = co_await SettingsStore::shared();
    const double stored = store->value<double>(alertVolumeKey).value_or(defaultAlertVolume);
    co_return std::isnan(stored) ? defaultAlertVolume : std::clamp(stored, 0.0, 1.0);
}

QCoro::Task<void> Settings::setAlertVolume(double volume)
{
    if (std::isnan(volume))
        throw std::invalid_argument("the alert volume must be a number");
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(alertVolumeKey, std::clamp(volume, 0.0, 1.0));
    co_await written;
}

QCoro::Task<bool> Settings::getAlertNotificationEnabled()
{
    return getFlag(alertNotificationEnabledKey, true);
}

QCoro::Task<void> Settings::setAlertNotificationEnabled(bool enabled)
{
    return setFlag(alertNotificationEnabledKey, enabled);
}

QCoro::Task<double> Settings::getAlertMinimumAmount()
{
    const auto store = co_await SettingsStore::shared();
    const double stored = store->value<double>(alertMinimumAmountKey).value_or(0.0);
    co_return std::isfinite(stored) && stored >= 0 ? stored : 0.0;
}

QCoro::Task<void> Settings::setAlertMinimumAmount(double amount)
{
    if (!std::isfinite(amount) || amount < 0)
        throw std::invalid_argument("the alert minimum must be a finite amount of at least 0");
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(alertMinimumAmountKey, amount);
    co_await written;
}

QCoro::Task<QString> Settings::getAlertMinimumCurrency()
{
    const auto store = co_await SettingsStore::shared();
    const std::optional<QString> stored = store->value<QString>(alertMinimumCurrencyKey);
    co_return stored &&isCurrencyCode(*stored) ? *stored : defaultAlertCurrency;
}

QCoro::Task<void> Settings::setAlertMinimumCurrency(const QString &currency)
{
    // Read before the first wait: the caller's argument may be gone.
    const QString code = currency.trimmed().toUpper();
    if (!isCurrencyCode(code))
        throw std::invalid_argument("the alert currency must be a three-letter code");
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(alertMinimumCurrencyKey, code);
    co_await written;
}

QCoro::Task<bool> Settings::getOverlayEnabled()
{
    return getFlag(overlayEnabledKey, false);
}

QCoro::Task<void> Settings::setOverlayEnabled(bool enabled)
{
    return setFlag(overlayEnabledKey, enabled);
}

QCoro::Task<int> Settings::getOverlayPort()
{
    const OverlayPortReading reading = co_await getOverlayPortReading();
    co_return reading.port;
}

QCoro::Task<Settings::OverlayPortReading> Settings::getOverlayPortReading()
{
    const auto store = co_await SettingsStore::shared();
    const QJsonValue raw = store->stored(overlayPortKey);
    OverlayPortReading reading;
    if (raw.isUndefined())
        co_return reading;
    const std::optional<std::int64_t> stored = store->value<std::int64_t>(overlayPortKey);
    if (stored && *stored >= minimumOverlayPort && *stored <= maximumOverlayPort) {
        reading.port = int(*stored);
        co_return reading;
    }
    // Any other value, of any shape: as the file holds it, the tagged integer as its number.
    reading.unusable = stored ? QString::number(*stored) : storedText(raw);
    // Said once per file and value, however often the port is read.
    static QSet<QString> warned;
    const QString warning = store->filePath() + QLatin1Char('\n') + *reading.unusable;
    if (!warned.contains(warning)) {
        warned.insert(warning);
        const QString line = QStringLiteral(
            "[Settings] the stored overlay port %1 cannot be used (ports %2 to %3); using %4")
                                 .arg(*reading.unusable)
                                 .arg(minimumOverlayPort)
                                 .arg(maximumOverlayPort)
                                 .arg(reading.port);
        qCWarning(lcSettings).noquote() << line;
    }
    co_return reading;
}

QCoro::Task<void> Settings::setOverlayPort(int port)
{
    if (port < minimumOverlayPort || port > maximumOverlayPort)
        throw std::invalid_argument("the overlay port must be from 1024 to 65535");
    const auto store = SettingsStore::sharedUnloaded();
    QCoro::Task<void> written = store->setValue(overlayPortKey, std::int64_t(port));
    co_await written;
}

QCoro::Task<QString> Settings::getOverlayToken()
{
    const auto store = co_await SettingsStore::shared();
    const std::optional<QString> stored = store->value<QString>(overlayTokenKey);
    if (stored && isWellFormedOverlayToken(*stored))
        co_return *stored;
    // The store takes the value at once, before any wait, so a second read that starts while this write
    // is under way gets the same token.
    const QString token = newOverlayToken();
    QCoro::Task<void> written = store->setValue(overlayTokenKey, token);
    co_await written;
    co_return token;
}

bool Settings::isWellFormedOverlayToken(const QString &token)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{22,128}$"));
    return shape.match(token).hasMatch();
}

void Settings::setStoreDirectory(const QString &directory)
{
    SettingsStore::setSharedDirectory(directory);
}
