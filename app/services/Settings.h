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

    // Points the shared store at another folder (tests, a chosen data folder); the default is the
    // per-user application-data folder.
    static void setStoreDirectory(const QString &directory);
};
