#pragma once

#include "TrackingOptions.h"
#include "UpdateService.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <functional>

// What the main screen is handed instead of the product's defaults: its tracking core's options, and the
// screen's own intervals, clock and update check.
struct HomeScreenOptions : TrackingOptions
{
    UpdateCheckOptions update;

    // Off in tests that do not look at updates: the check reads and writes the preferences.
    bool autoCheckForUpdate = true;
    bool initialSidebarExpanded = true;
    double initialSidebarWidth = 260;
    // Tracked as if pasted, in order, once the screen's views follow its notices (the command line's).
    QStringList startAddresses;

    std::chrono::milliseconds searchDebounce { 200 };
    // The redraw that advances the "s ago" of the status labels.
    std::chrono::milliseconds clockInterval { 1000 };
    // "Now" for the status labels and the update check's due time.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};
