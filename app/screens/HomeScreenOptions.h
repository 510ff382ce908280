#pragma once

#include "RumbleChatService.h"
#include "UpdateService.h"
#include "ViewerCountOptions.h"
#include "YouTubeChatService.h"
#include "YouTubeMeta.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

class Db;

// What the main screen's controller is handed instead of the product's defaults: its database, the
// platforms' addresses and every interval, so tests run it against a local simulator in milliseconds.
struct HomeScreenOptions
{
    // The database of the application when none is given.
    Db *db = nullptr;

    YouTubeChatTiming youtubeTiming;
    // Empty: the configuration's origin and key.
    QString youtubeOrigin;
    QString youtubeApiKey;
    RumbleChatOptions rumble;
    ViewerCountOptions viewers;
    YouTubeMetaOptions youtubeMeta;
    UpdateCheckOptions update;

    // Off in tests that do not look at updates: the check reads and writes the preferences.
    bool autoCheckForUpdate = true;
    bool showWelcome = false;
    // The addresses of the tracked streams are kept in the preferences as the set changes, and those kept
    // from the last run are offered for resuming. Off where nobody could resume them (the command line).
    bool rememberStreams = true;
    bool initialSidebarExpanded = true;
    double initialSidebarWidth = 260;

    std::chrono::milliseconds searchDebounce { 200 };
    // The redraw that advances the "s ago" of the status labels.
    std::chrono::milliseconds clockInterval { 1000 };
    // "Now" for the status labels and the update check's due time.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};
