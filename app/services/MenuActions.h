#pragma once

#include "UpdateInfo.h"

#include <functional>

// The commands of the main window's menu. The two hook slots let the commands reach the main screen while
// it exists: it fills them when it is created and empties them when it goes away.
class MenuActions
{
public:
    MenuActions() = delete;

    // Run by "Clear All Data" once the database has been emptied.
    static inline std::function<void()> onHistoryCleared;
    // Run by the manual update check when it found a newer release.
    static inline std::function<void(const UpdateInfo &)> onUpdateFound;
};
