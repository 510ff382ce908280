#pragma once

#include "ThemeMode.h"

// The application root's configuration, read once at start-up from the preferences.
struct ZellmarkApp
{
    ThemeMode initialThemeMode = ThemeMode::dark;
    bool initialSidebarExpanded = true;
    // Logical pixels.
    double initialSidebarWidth = 260;
    bool firstLaunchSeen = false;
};
