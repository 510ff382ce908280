#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class PlatformSimulator;

// YouTube's public watch page and oEmbed endpoint, as far as the viewer-count poller and the metadata
// lookup read them:
//   GET /watch?v=ID                      an HTML page whose embedded data holds "concurrentViewers"; a
//                                        "Range: bytes=A-B" header is honoured with 206 and Content-Range
//   GET /oembed?url=<watch address>&format=json
//                                        title, author_name and thumbnail_url of the video
// Any video id is served (1234 viewers, a made-up title) unless setVideo() says otherwise. Faults come from
// the simulator's FaultPlan (endpoints youtube.watch and youtube.oembed); the enum setters below replace the
// faults in force for their endpoint and apply to its next `times` requests (-1: until cleared with
// Fault::none).
class YouTubeWatchSim : public QObject
{
    Q_OBJECT
public:
    enum class WatchFault {
        none,
        forbidden,   // youtube.watch:status=403, as YouTube answers a client it distrusts
        serverError, // youtube.watch:status=503
        hang,        // youtube.watch:hang, never answers
        noCount,     // youtube.watch:nocount, a page of a stream that is not live: no viewer count anywhere
        ignoreRange, // youtube.watch:norange, 200 with the whole page, the Range header ignored
    };
    Q_ENUM(WatchFault)
    enum class OEmbedFault {
        none,
        notFound,     // youtube.oembed:status=404, an unknown or removed video
        unauthorized, // youtube.oembed:status=401, embedding disabled or a private video
        serverError,  // youtube.oembed:status=500
        hang,         // youtube.oembed:hang
        notJson,      // youtube.oembed:malformed, an HTML error page with status 200
        notObject,    // youtube.oembed:notobject, a JSON array
        wrongKind,    // youtube.oembed:wrongkind, "title" is a number
    };

    struct Video
    {
        int viewers = 1234;
        QString title;      // empty: "Simulated stream <id>"
        QString authorName; // empty: "Simulated Channel"
    };

    // Creates the module as a child of the simulator and adds its route.
    static YouTubeWatchSim *install(PlatformSimulator &simulator);

    void setVideo(const QString &videoId, const Video &video) { m_videos.insert(videoId, video); }
    void setViewers(const QString &videoId, int viewers);
    void setWatchFault(WatchFault fault, int times = -1);
    void setOEmbedFault(OEmbedFault fault, int times = -1);

    // The watch page this module serves. Its viewer count sits inside the embedded data, within the first
    // 200,001 bytes, with the rest of the page (well over that size) after it. Without a count the page is
    // one of a stream that has ended.
    static QByteArray watchPage(const QString &videoId, const Video &video, bool withCount = true);

    // The route: answers /watch and /oembed, leaves everything else to later modules.
    bool handle(const HttpRequest &request, HttpResponder *responder);

private:
    explicit YouTubeWatchSim(PlatformSimulator &simulator);

    Video video(const QString &videoId) const { return m_videos.value(videoId); }
    void serveWatch(const HttpRequest &request, HttpResponder *responder);
    void serveOEmbed(const HttpRequest &request, HttpResponder *responder);
    // Replaces the endpoint's faults with `kind` for `times` requests (-1: until cleared).
    void replaceFault(SimEndpoint endpoint, std::optional<FaultKind> kind, int number, int times);

    PlatformSimulator &m_simulator;
    QHash<QString, Video> m_videos;
    QHash<QString, QByteArray> m_pages;
};
