#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The simulator's endpoints that a fault can target, named in fault specs as below.
enum class SimEndpoint {
    youtubePage,    // "youtube.page"     GET /live_chat?is_popout=1&v=ID, the chat pop-out page
    youtubePoll,    // "youtube.poll"     POST /youtubei/v1/live_chat/get_live_chat
    youtubeWatch,   // "youtube.watch"    GET /watch?v=ID
    youtubeOEmbed,  // "youtube.oembed"   GET /oembed?url=...
    rumblePage,     // "rumble.page"      GET /v<slug>-title.html and /chat/popup/<n>
    rumbleEvents,   // "rumble.events"    GET /chat/api/chat/<fid>/stream
    rumbleViewers,  // "rumble.viewers"   GET /service.php?...&name=video.watching-now
    updateManifest, // "update.manifest"  GET /version.json
};
inline constexpr int SimEndpointCount = int(SimEndpoint::updateManifest) + 1;

// What a fault does to a request; which endpoints take which kind is fixed in FaultSpec.cpp.
enum class FaultKind {
    // Every endpoint.
    status,    // "status=CODE": answers with that status
    hang,      // "hang": never answers
    drop,      // "drop": closes the connection without an answer
    truncated, // "truncated[=BYTES]": announces the whole body, sends only part of it, closes
    malformed, // "malformed": a 200 answer whose body the endpoint's readers cannot use
    redirect,  // "redirect[=CODE]": a redirect loop, each answer sending the client back again
    // The YouTube pages.
    consent, // "consent[=redirect|page]": the cookie-consent interstitial, unless the request has consent
    // The pop-out page.
    noData,            // "nodata": no ytInitialData in the page
    noContinuation,    // "nocontinuation": initial data without any continuation
    emptyContinuation, // "emptycontinuation": a continuation whose token is empty
    // JSON answers (poll, oEmbed, manifest).
    wrongKind, // "wrongkind[=id|timestamp]": a member of the wrong JSON kind
    notObject, // "notobject": valid JSON that is not an object
    // The watch page.
    noCount, // "nocount": the page of a stream that is not live, no viewer count
    noRange, // "norange": a Range header ignored, 200 with the whole page
    // The Rumble event stream.
    stall,     // "stall[=EVENTS]": stays open and goes silent (after the init and EVENTS messages events)
    oversized, // "oversized[=BYTES]": after the init, one event with a data line of BYTES bytes
    endless,   // "endless": a data line that never ends
    split,     // "split": an event cut inside its data line and inside its CRLF, across writes
};

// One fault as written on the command line or sent to the control endpoint:
//
//   ENDPOINT[/STREAM]:KIND[=VALUE][xCOUNT|@DURATION]
//
// e.g. "youtube.page:status=503x1", "rumble.events/vabc123:stall@10s", "youtube.poll:hang". Without a
// limit the fault lasts until it is cleared. The grammar and the table of kinds are in docs/simulator.md.
struct FaultSpec
{
    SimEndpoint endpoint = SimEndpoint::youtubePage;
    // The stream the fault is for, as the application names it (a YouTube video id, a Rumble page slug or
    // chat number; a Rumble fid works too); empty for every stream of the endpoint.
    QString stream;
    FaultKind kind = FaultKind::status;
    // The parameter: a status code, a byte or event count (-1 when not given), or for the kinds that take a
    // word (consent, wrongkind) the word in `word`.
    int number = -1;
    QString word;
    // "xN": the next N matching requests (0: not limited by count).
    int count = 0;
    // "@T": every matching request for T after the fault is added (0: not limited by time).
    std::chrono::milliseconds duration { 0 };

    // The spec, or none with the reason in `error`.
    static std::optional<FaultSpec> parse(const QString &text, QString *error = nullptr);
    // The canonical text, which parses back to the same spec.
    QString toString() const;

    static QString endpointName(SimEndpoint endpoint);
    static std::optional<SimEndpoint> endpointFromName(const QString &name);
    static QString kindName(FaultKind kind);

    friend bool operator==(const FaultSpec &, const FaultSpec &) = default;
};
