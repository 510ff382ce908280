#pragma once

#include "ThemeMode.h"

#include <QStringList>

// The application root's configuration, read once at start-up from the preferences and the command line.
struct ZellmarkApp
{
    ThemeMode initialThemeMode = ThemeMode::dark;
    bool initialSidebarExpanded = true;
    // Logical pixels.
    double initialSidebarWidth = 260;
    bool firstLaunchSeen = false;
    // The stream addresses the host was started with, tracked once the main screen is up.
    QStringList startAddresses;
};
