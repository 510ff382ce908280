/*
 * Builds the options a tracking controller is created with, taking the database and one origin
 * from the caller and putting that origin into several clients at once. One variant makes repeats
 * come within 50 or 100 ms; the other spaces the polls it sets an hour apart. Fields that are not
 * assigned keep their struct defaults.
 */
#include "SampleOptions.h"

using namespace std::chrono_literals;

namespace TestSupport {

HomeScreenOptions fastHomeScreenOptions(Db *db, const QString &origin)
{
    HomeScreenOptions options;
    options.db = db;
    // Requests may take 2 s although they repeat every 50 ms, so a slow test machine does not turn
    // into a timeout.
    options.youtubeTiming = { .pollInterval = 50ms, .pollTimeout = 2000ms, .heartbeatInterval = 100ms };
    options.youtubeOrigin = origin;
    options.youtubeApiKey = QStringLiteral("test-key");
    options.rumble.reconnectDelay = 50ms;
    options.rumble.heartbeatInterval = 100ms;
    options.rumble.viewerCountInterval = 100ms;
    options.rumble.viewerRequestTimeout = 2000ms;
    options.rumble.config.rumbleOrigin = origin;
    options.rumble.config.rumbleChatOrigin = origin;
    options.rumble.config.rumbleWatchingNowOrigin = origin;
    options.rumble.config.rumbleOriginOverridden = true;
    options.viewers.youtubeOrigin = origin;
    options.viewers.interval = 100ms;
    options.viewers.requestTimeout = 2000ms;
    options.youtubeMeta.youtubeOrigin = origin;
    options.youtubeMeta.timeout = 2000ms;
    options.update.origin = origin;
    options.autoCheckForUpdate = false;
    return options;
}

HomeScreenOptions idleHomeScreenOptions(Db *db, const QString &origin)
{
    HomeScreenOptions options;
    options.db = db;
    options.youtubeOrigin = origin;
    // An hour outlasts a benchmark run, so no second poll falls into it.
    options.youtubeTiming.pollInterval = 3600s;
    options.viewers.youtubeOrigin = origin;
    options.viewers.interval = 3600s;
    options.youtubeMeta.youtubeOrigin = origin;
    options.update.origin = origin;
    options.autoCheckForUpdate = false;
    return options;
}

} // namespace TestSupport
