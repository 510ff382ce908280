/*
 * Answers GET /watch and GET /oembed for simulated live streams, with the viewer count embedded in
 * the watch page's scripts and the title and channel in the oEmbed JSON. A request enters through
 * the route added by install, handle picks the endpoint by path, and the serve method checks the
 * video id, takes a fault from the simulator's plan, and then either sends the faulty answer or
 * builds the normal one from the video's settings. Both endpoints read the same per-video
 * settings, so they agree on title and author. The fault setters only translate their enum values
 * into entries of that shared plan, which are looked up when a request arrives.
 */
#include "YouTubeWatchSim.h"

#include "ConsentWall.h"
#include "FaultAnswers.h"
#include "PlatformSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Bytes of framework scripts ahead of the embedded data; the real page carries well over 100 kB of them.
constexpr int LeadingFillerBytes = 140 * 1024;
// Bytes of the page after the embedded data (related videos, the rest of the scripts).
constexpr int TrailingFillerBytes = 420 * 1024;

const HttpHeaders HtmlHeaders { { "Content-Type", "text/html; charset=utf-8" } };
const HttpHeaders JsonHeaders { { "Content-Type", "application/json; charset=utf-8" } };

// A JSON string literal (quotes included) holding the text.
QByteArray jsonString(const QString &text)
{
    // QJsonDocument takes an array or object at the top level, so the text is wrapped in a
    // one-element array and the brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The fallback title contains the video id, so streams without a configured title can still be
// told apart. The page and the oEmbed answer both use this method, which keeps their titles equal.
QString titleOf(const QString &videoId, const YouTubeWatchSim::Video &video)
{
    return video.title.isEmpty() ? QStringLiteral("Simulated stream %1").arg(videoId) : video.title;
}

QString authorOf(const YouTubeWatchSim::Video &video)
{
    return video.authorName.isEmpty() ? QStringLiteral("Simulated Channel") : video.authorName;
}

// Builds JSON object members such as "flag_0":"0","flag_1":"7919", until at least the given number
// of bytes is reached; the last member may overshoot, hence the 64 spare bytes. Every member ends
// in a comma, so the caller must add one more member before closing the object.
QByteArray filler(const char *prefix, int bytes)
{
    QByteArray out;
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i) {
        // The modulo keeps values below 100003, so i = 13 gives 102947 % 100003 = 2944. The output
        // depends only on the prefix and size, which makes pages reproducible.
        out += '"' + QByteArray(prefix) + QByteArray::number(i) + "\":\""
            + QByteArray::number(i * 7919 % 100003) + "\",";
    }
    return out;
}

// The first range of a "bytes=A-B" or "bytes=A-" header, clamped to the size; false when there is none
// that can be served.
bool parseRange(const QByteArray &header, qsizetype size, qsizetype &first, qsizetype &last)
{
    // At least one digit is required before the dash, so a suffix range such as "bytes=-500" does
    // not match. The pattern has no end anchor, so in a list of ranges the first is used and the
    // rest ignored.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return false;
    first = match.captured(1).toLongLong();
    // Both bounds are inclusive. With a size of 1000, "bytes=900-" and "bytes=900-2000" both give
    // 900 to 999, while "bytes=1000-" fails the check below because it starts past the end.
    last = match.captured(2).isEmpty() ? size - 1 : std::min(match.captured(2).toLongLong(), size - 1);
    return first < size && first <= last;
}

} // namespace

YouTubeWatchSim::YouTubeWatchSim(PlatformSimulator &simulator)
    : QObject(&simulator)
    , m_simulator(simulator)
{ }

YouTubeWatchSim *YouTubeWatchSim::install(PlatformSimulator &simulator)
{
    auto *module = new YouTubeWatchSim(simulator);
    // The route holds a QPointer because it may outlive the module; once the module is deleted the
    // pointer is null and the route declines the request instead of calling into freed memory.
    simulator.addRoute([module = QPointer(module)](const HttpRequest &request, HttpResponder *responder) {
        return module && module->handle(request, responder);
    });
    return module;
}

void YouTubeWatchSim::setViewers(const QString &videoId, int viewers)
{
    // Starts from the current settings so that a configured title and author survive a change of
    // the count.
    Video changed = video(videoId);
    changed.viewers = viewers;
    m_videos.insert(videoId, changed);
}

// Clears the endpoint's faults first, so the new fault replaces earlier ones instead of queueing
// behind them. An empty kind or zero times therefore just removes what was there. A negative times
// is stored as count 0.
void YouTubeWatchSim::replaceFault(SimEndpoint endpoint, std::optional<FaultKind> kind, int number, int times)
{
    m_simulator.faults().clear(endpoint);
    if (!kind || times == 0)
        return;
    FaultSpec spec;
    spec.endpoint = endpoint;
    spec.kind = *kind;
    spec.number = number;
    spec.count = times > 0 ? times : 0;
    m_simulator.faults().add(spec);
}

void YouTubeWatchSim::setWatchFault(WatchFault fault, int times)
{
    // Stays empty for WatchFault::none, which makes replaceFault clear the endpoint. The number is
    // set only for status faults and is otherwise left at -1.
    std::optional<FaultKind> kind;
    int number = -1;
    switch (fault) {
    case WatchFault::none:
        break;
    case WatchFault::forbidden:
        kind = FaultKind::status;
        number = 403;
        break;
    case WatchFault::serverError:
        kind = FaultKind::status;
        number = 503;
        break;
    case WatchFault::hang:
        kind = FaultKind::hang;
        break;
    case WatchFault::noCount:
        kind = FaultKind::noCount;
        break;
    case WatchFault::ignoreRange:
        kind = FaultKind::noRange;
        break;
    }
    replaceFault(SimEndpoint::youtubeWatch, kind, number, times);
}

void YouTubeWatchSim::setOEmbedFault(OEmbedFault fault, int times)
{
    std::optional<FaultKind> kind;
    int number = -1;
    switch (fault) {
    case OEmbedFault::none:
        break;
    case OEmbedFault::notFound:
        kind = FaultKind::status;
        number = 404;
        break;
    case OEmbedFault::unauthorized:
        kind = FaultKind::status;
        number = 401;
        break;
    case OEmbedFault::serverError:
        kind = FaultKind::status;
        number = 500;
        break;
    case OEmbedFault::hang:
        kind = FaultKind::hang;
        break;
    // This kind and the two after it are answered with status 200, so a client can detect them
    // only by examining the body.
    case OEmbedFault::notJson:
        kind = FaultKind::malformed;
        break;
    case OEmbedFault::notObject:
        kind = FaultKind::notObject;
        break;
    case OEmbedFault::wrongKind:
        kind = FaultKind::wrongKind;
        break;
    }
    replaceFault(SimEndpoint::youtubeOEmbed, kind, number, times);
}

// Returns true once a request belongs to this module, even when a fault decides the answer. False
// leaves the request to other routes.
bool YouTubeWatchSim::handle(const HttpRequest &request, HttpResponder *responder)
{
    if (request.method != "GET")
        return false;
    const QString path = request.path();
    if (path == QLatin1String("/watch")) {
        serveWatch(request, responder);
        return true;
    }
    if (path == QLatin1String("/oembed")) {
        serveOEmbed(request, responder);
        return true;
    }
    return false;
}

// With withCount false the page describes a stream that is not live: isLive is absent from the
// player data, isLiveNow is false, and the number appears as "views" instead of "watching now".
// The number is still in the page, so a reader must check its context.
QByteArray YouTubeWatchSim::watchPage(const QString &videoId, const Video &video, bool withCount)
{
    const QString title = titleOf(videoId, video);
    const QByteArray id = jsonString(videoId);
    const QByteArray count = QByteArray::number(video.viewers);
    // The locale is fixed so that grouping does not depend on the host: 1234567 is shown as
    // "1,234,567", while concurrentViewers carries the plain digits.
    const QByteArray countText
        = QLocale(QLocale::English, QLocale::UnitedStates).toString(video.viewers).toUtf8();

    QByteArray page;
    page.reserve(LeadingFillerBytes + TrailingFillerBytes + 4096);
    // The title needs HTML escaping here but JSON escaping inside the scripts, so the two forms
    // must not be swapped.
    page += "<!DOCTYPE html><html style=\"font-size: 10px\" lang=\"en\"><head><meta charset=\"utf-8\"><title>"
        + title.toHtmlEscaped().toUtf8() + " - YouTube</title>";
    page += "<script nonce=\"sim\">ytcfg.set({\"EXPERIMENT_FLAGS\":{" + filler("flag_", LeadingFillerBytes)
        + "\"end\":true}});</script></head><body>";

    page += "<script nonce=\"sim\">var ytInitialPlayerResponse = {\"videoDetails\":{\"videoId\":" + id
        + ",\"title\":" + jsonString(title) + ",\"author\":" + jsonString(authorOf(video))
        + ",\"isLiveContent\":true" + (withCount ? ",\"isLive\":true" : "")
        + "},\"microformat\":{\"playerMicroformatRenderer\":{\"liveBroadcastDetails\":{\"isLiveNow\":"
        + (withCount ? "true" : "false") + "}}}};</script>";

    page += "<script nonce=\"sim\">var ytInitialData = "
            "{\"contents\":{\"twoColumnWatchNextResults\":{\"results\":"
            "{\"results\":{\"contents\":[{\"videoPrimaryInfoRenderer\":{\"title\":{\"runs\":[{\"text\":"
        + jsonString(title) + "}]},\"viewCount\":{\"videoViewCountRenderer\":";
    if (withCount) {
        page += "{\"viewCount\":{\"runs\":[{\"text\":\"" + countText
            + "\"},{\"text\":\" watching now\"}]},\"isLive\":true,\"concurrentViewers\":\"" + count + "\"}";
    } else {
        page += "{\"viewCount\":{\"simpleText\":\"" + countText + " views\"},\"isLive\":false}";
    }
    // The closing brackets end the whole "contents" value, making relatedVideos its sibling. The
    // "end" member follows the filler's trailing comma and keeps the object valid JSON.
    page += "}}}]}}}},\"relatedVideos\":{" + filler("related_", TrailingFillerBytes)
        + "\"end\":true}};</script>";
    page += "</body></html>";
    return page;
}

void YouTubeWatchSim::serveWatch(const HttpRequest &request, HttpResponder *responder)
{
    const QString videoId = request.query().queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    if (videoId.isEmpty()) {
        responder->send(404, "no such video", HtmlHeaders);
        return;
    }

    // The fault is taken only after the id check, so a request without a video id does not use one
    // up.
    const std::optional<FaultSpec> fault
        = m_simulator.faults().take(SimEndpoint::youtubeWatch, { videoId }, ConsentWall::appliesTo(request));
    if (fault && fault->kind == FaultKind::consent) {
        ConsentWall::answer(fault->word, request, responder);
        return;
    }
    if (fault && FaultAnswers::answerShared(*fault, request, responder))
        return;
    // Without a fault, status serves as a neutral value: none of the comparisons below test for
    // it, so the normal page is sent.
    const FaultKind kind = fault ? fault->kind : FaultKind::status;
    if (kind == FaultKind::malformed) {
        // An error page in place of the watch page: no count anywhere, nothing the poller can read.
        FaultAnswers::send(responder,
            { 200,
                "<!DOCTYPE html><html><body><p>Something went wrong. Please try again "
                "later.</p></body></html>",
                HtmlHeaders });
        return;
    }

    // Pages are large and the pollers ask often; build each once.
    const Video found = video(videoId);
    const bool withCount = kind != FaultKind::noCount;
    // The key holds everything the page is built from, so changed settings lead to a new page
    // without explicit invalidation. The title's length separates title from author: "ab" with "c"
    // and "a" with "bc" would otherwise both read "abc". Title and id go in through one arg call
    // so that a "%5" within a title is not replaced.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(found.viewers)
                            .arg(withCount)
                            .arg(found.title.size())
                            .arg(found.title + found.authorName, videoId);
    if (!m_pages.contains(key)) {
        // Bounds the cache at 16 pages of roughly 560 KiB each, about 9 MB, by dropping them all
        // at once.
        if (m_pages.size() >= 16)
            m_pages.clear();
        m_pages.insert(key, watchPage(videoId, found, withCount));
    }
    const QByteArray page = m_pages.value(key);
    const QByteArray range = request.header("Range");
    if (range.isEmpty() || kind == FaultKind::noRange) {
        FaultAnswers::send(responder, { 200, page, HtmlHeaders }, fault);
        return;
    }
    qsizetype first = 0;
    qsizetype last = 0;
    // The 416 answer reports the full page size, from which the client can choose a range that
    // exists.
    if (!parseRange(range, page.size(), first, last)) {
        responder->send(416, {}, { { "Content-Range", "bytes */" + QByteArray::number(page.size()) } });
        return;
    }
    HttpHeaders headers = HtmlHeaders;
    headers.append({ "Content-Range",
        "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
            + QByteArray::number(page.size()) });
    // The last byte is included, hence the + 1: a range of 0 to 99 is 100 bytes.
    FaultAnswers::send(responder, { 206, page.mid(first, last - first + 1), headers }, fault);
}

void YouTubeWatchSim::serveOEmbed(const HttpRequest &request, HttpResponder *responder)
{
    // The watch address arrives unencoded inside the query, so its own "?v=" is part of the url value.
    const QUrlQuery query = request.query();
    const QUrl watchUrl(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
    // The id takes two parses: from "url=/watch?v=abc&format=json" the outer query yields
    // "/watch?v=abc", and that address's own query yields "abc".
    const QString videoId = QUrlQuery(watchUrl).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    if (videoId.isEmpty() || query.queryItemValue(QStringLiteral("format")) != QLatin1String("json")) {
        responder->send(400, "Bad Request");
        return;
    }

    const std::optional<FaultSpec> fault = m_simulator.faults().take(SimEndpoint::youtubeOEmbed, { videoId });
    // Passed to answerShared to build status answers as plain text with the reason phrase as the
    // body.
    const auto plainStatus = [](int status) {
        return HttpAnswer { status, httpReasonPhrase(status),
            { { "Content-Type", "text/plain; charset=utf-8" } } };
    };
    if (fault && FaultAnswers::answerShared(*fault, request, responder, plainStatus))
        return;
    switch (fault ? fault->kind : FaultKind::status) {
    case FaultKind::malformed:
        responder->send(200, "<html><body>Something went wrong</body></html>", HtmlHeaders);
        return;
    case FaultKind::notObject:
        responder->send(200, "[\"title\"]", JsonHeaders);
        return;
    case FaultKind::wrongKind:
        responder->send(200, "{\"title\":42,\"author_name\":\"Simulated Channel\"}", JsonHeaders);
        return;
    default:
        break;
    }

    const Video found = video(videoId);
    // Links are built on the simulator's own origin, so a client following them stays with the
    // simulator.
    const QString origin = m_simulator.origin();
    const QJsonObject answer {
        { QStringLiteral("title"), titleOf(videoId, found) },
        { QStringLiteral("author_name"), authorOf(found) },
        { QStringLiteral("author_url"), origin + QStringLiteral("/@simulated") },
        { QStringLiteral("type"), QStringLiteral("video") },
        { QStringLiteral("height"), 113 },
        { QStringLiteral("width"), 200 },
        { QStringLiteral("version"), QStringLiteral("1.0") },
        { QStringLiteral("provider_name"), QStringLiteral("YouTube") },
        { QStringLiteral("provider_url"), origin + QLatin1Char('/') },
        { QStringLiteral("thumbnail_height"), 360 },
        { QStringLiteral("thumbnail_width"), 480 },
        { QStringLiteral("thumbnail_url"),
            origin + QStringLiteral("/vi/") + QString::fromUtf8(QUrl::toPercentEncoding(videoId))
                + QStringLiteral("/hqdefault_live.jpg") },
    };
    FaultAnswers::send(
        responder, { 200, QJsonDocument(answer).toJson(QJsonDocument::Compact), JsonHeaders }, fault);
}
