#pragma once

#include "RumbleChatService.h"
#include "ViewerCountOptions.h"
#include "YouTubeChatService.h"
#include "YouTubeMeta.h"

#include <QString>

class Db;

// What the tracking core is handed instead of the product's defaults: its database, the platforms'
// addresses and every interval, so tests and the command line run it against a local simulator in
// milliseconds.
struct TrackingOptions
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

    // The addresses of the tracked streams are kept in the preferences as the set changes, and those kept
    // from the last run are offered for resuming. Off where nobody could resume them (the command line).
    bool rememberStreams = true;
    // The paid messages are held in memory, each id once, for a screen to list them (a stream's stored
    // messages are loaded when it is added). Off for a tracker without a list (the command line): its memory
    // then stays level however long it runs, the database alone tells a new message from one stored
    // before, and only new ones reach the feed.
    bool keepMessages = true;
};
