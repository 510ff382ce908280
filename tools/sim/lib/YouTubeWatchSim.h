#pragma once

#include "HttpServer.h"

#include <QHash>
#include <QObject>
#include <QString>

class PlatformSimulator;

// YouTube's public watch page and oEmbed endpoint, as far as the viewer-count poller and the metadata
// lookup read them:
//   GET /watch?v=ID                      an HTML page whose embedded data holds "concurrentViewers"; a
//                                        "Range: bytes=A-B" header is honoured with 206 and Content-Range
//   GET /oembed?url=<watch address>&format=json
//                                        title, author_name and thumbnail_url of the video
// Any video id is served (1234 viewers, a made-up title) unless setVideo() says otherwise. Scripted faults
// apply to the next `times` requests of their endpoint (-1: until cleared with Fault::none).
class YouTubeWatchSim : public QObject
{
    Q_OBJECT
public:
    enum class WatchFault {
        none,
        forbidden,   // 403, as YouTube answers a client it distrusts
        serverError, // 503
        hang,        // never answers
        noCount,     // a page of a stream that is not live: no viewer count anywhere
        ignoreRange, // 200 with the whole page, the Range header ignored
    };
    Q_ENUM(WatchFault)
    enum class OEmbedFault {
        none,
        notFound,     // 404, an unknown or removed video
        unauthorized, // 401, embedding disabled or a private video
        serverError,  // 500
        hang,
        notJson,   // an HTML error page with status 200
        notObject, // a JSON array
        wrongKind, // "title" is a number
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
    // Takes one use of a scripted fault; none when it is used up.
    template<typename Fault> static Fault takeFault(Fault &fault, int &times);

    PlatformSimulator &m_simulator;
    QHash<QString, Video> m_videos;
    QHash<QString, QByteArray> m_pages;
    WatchFault m_watchFault = WatchFault::none;
    int m_watchFaultTimes = 0;
    OEmbedFault m_oembedFault = OEmbedFault::none;
    int m_oembedFaultTimes = 0;
};
