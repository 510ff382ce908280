#pragma once

#include "UpdateInfo.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// What a check may be told instead of the product's defaults (the tests point it at a local server and
// shorten the time limit).
struct UpdateCheckOptions
{
    // Scheme and host of the maker's web site; none means Config::current().updateOrigin.
    std::optional<QString> origin;
    // Limit for the whole exchange, body included.
    std::chrono::milliseconds timeout { 10000 };
    // The version to compare with; none means currentVersion().
    std::optional<QString> runningVersion;
};

// Reads the update manifest from the maker's web site and tells whether it names a newer release.
// Stateless: every member is static and a check owns its own network access for its duration.
class UpdateService
{
public:
    // The newer release the manifest names, or none: when the version is the same or older, when the
    // manifest names none, and after any failure (each failure is logged, never passed on).
    static QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(UpdateCheckOptions options = {});

    // The running product version, without build metadata ("1.0.1+2" gives "1.0.1").
    static QString currentVersion();

    // True when an automatic check is due: never checked, or at least 24 whole hours since the last one.
    static bool shouldAutoCheck(
        std::optional<QDateTime> lastCheck, const QDateTime &now = QDateTime::currentDateTime());

    // Negative, 0 or positive as a is older than, equal to or newer than b. Build metadata (from the first
    // "+") is not part of a version; the rest is compared part by part, each part read as its digits.
    static int _compareVersions(const QString &a, const QString &b);
};
