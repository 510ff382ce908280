#pragma once

#include "ThemeMode.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// The user's preferences and the few bookkeeping values that outlive a restart, with their keys, types,
// defaults and encodings. Every operation first obtains the shared SettingsStore (loading it on first
// use); nothing is cached here. A setter completes once the value is on disk; callers that need not wait
// may start it and go on. Failures of the store reach the caller as exceptions (SettingsError).
class Settings
{
public:
    Settings() = delete;

    // Whether the welcome dialog has been shown and closed; false until set.
    static QCoro::Task<bool> getFirstLaunchSeen();
    static QCoro::Task<void> setFirstLaunchSeen();

    // The sidebar's width in logical pixels, 260 until set. Stored as given; the sidebar clamps it.
    static QCoro::Task<double> getSidebarWidth();
    static QCoro::Task<void> setSidebarWidth(double width);

    // Whether the sidebar is shown; true until set.
    static QCoro::Task<bool> getSidebarExpanded();
    static QCoro::Task<void> setSidebarExpanded(bool expanded);

    // Light only when the stored text is exactly "light"; dark otherwise, also when nothing is stored.
    static QCoro::Task<ThemeMode> getThemeMode();
    static QCoro::Task<void> setThemeMode(ThemeMode mode);

    // The instant of the last update check, in local time; absent when no check was ever made. Stored as
    // whole milliseconds since the Unix epoch, so it does not depend on the time zone.
    static QCoro::Task<std::optional<QDateTime>> getLastUpdateCheck();
    // Throws std::invalid_argument for an invalid date-time, which has no instant to store.
    static QCoro::Task<void> setLastUpdateCheck(const QDateTime &when);

    // The manifest version whose update banner the user dismissed, exactly as given (blanks kept).
    static QCoro::Task<std::optional<QString>> getDismissedUpdateVersion();
    static QCoro::Task<void> setDismissedUpdateVersion(const QString &version);

    // The addresses of the streams tracked when the set last changed, in the order they were added; empty
    // until set. Written on every change of the set, so it survives a crash as well as a quit.
    static QCoro::Task<QStringList> getTrackedStreams();
    static QCoro::Task<void> setTrackedStreams(const QStringList &addresses);

    // Paid-message alerts. Whether they are on at all; false until set.
    static QCoro::Task<bool> getAlertsEnabled();
    static QCoro::Task<void> setAlertsEnabled(bool enabled);

    // Whether an alert plays its sound; true until set.
    static QCoro::Task<bool> getAlertSoundEnabled();
    static QCoro::Task<void> setAlertSoundEnabled(bool enabled);

    // The alert sound's volume from 0 (silent) to 1 (full); 0.8 until set. A stored value outside the range
    // reads clamped into it; setting a value that is not a number throws std::invalid_argument, and any
    // other value is stored clamped.
    static QCoro::Task<double> getAlertVolume();
    static QCoro::Task<void> setAlertVolume(double volume);

    // Whether an alert shows a desktop notification; true until set.
    static QCoro::Task<bool> getAlertNotificationEnabled();
    static QCoro::Task<void> setAlertNotificationEnabled(bool enabled);

    // The smallest amount that alerts, in the minimum's currency (paid messages in other currencies always
    // alert); 0 until set. A stored value that is negative or not a finite number reads as 0; setting one
    // throws std::invalid_argument.
    static QCoro::Task<double> getAlertMinimumAmount();
    static QCoro::Task<void> setAlertMinimumAmount(double amount);

    // The currency the minimum amount is counted in, as an upper-case ISO 4217 code; "USD" until set. A
    // stored text that is not three letters reads as "USD"; setting one throws std::invalid_argument.
    // Letters are stored upper-cased, surrounding blanks dropped.
    static QCoro::Task<QString> getAlertMinimumCurrency();
    static QCoro::Task<void> setAlertMinimumCurrency(const QString &currency);

    // Whether the on-stream overlay is served; false until set.
    static QCoro::Task<bool> getOverlayEnabled();
    static QCoro::Task<void> setOverlayEnabled(bool enabled);

    // The local TCP port the overlay is served on; 8787 until set. Ports below 1024 need privileges, so
    // only 1024 to 65535 are kept: a stored value outside reads as 8787, and setting one throws
    // std::invalid_argument.
    static constexpr int defaultOverlayPort = 8787;
    static constexpr int minimumOverlayPort = 1024;
    static constexpr int maximumOverlayPort = 65535;
    static QCoro::Task<int> getOverlayPort();
    static QCoro::Task<void> setOverlayPort(int port);
    // The overlay port as read, with the stored value the default stands in for, if any. A value that
    // cannot be used is logged as a warning once per settings file and value.
    struct OverlayPortReading
    {
        int port = defaultOverlayPort;
        // The stored value as settings.json holds it ("80", "70000", "\"abc\""), when it is not a port from
        // 1024 to 65535 and `port` is the default instead; none when nothing is stored or the value is used.
        std::optional<QString> unusable;
    };
    static QCoro::Task<OverlayPortReading> getOverlayPortReading();

    // The secret the overlay's address carries: 32 URL-safe characters (192 random bits from the system's
    // cryptographic source). Created and stored the first time it is read, and again should the stored one
    // be malformed (see isWellFormedOverlayToken); completes once a new token is on disk, so an address
    // handed out survives a restart. Never log it.
    static QCoro::Task<QString> getOverlayToken();
    // Whether a text can serve as an overlay token: 22 to 128 URL-safe characters (base64url letters, digits,
    // '-' and '_'), so at least 128 bits. It checks the form only; the overlay server compares tokens.
    static bool isWellFormedOverlayToken(const QString &token);

    // Points the shared store at another folder (tests, a chosen data folder); the default is the
    // per-user application-data folder.
    static void setStoreDirectory(const QString &directory);
};
