/*
 * Plays Rumble's web side for the simulator: video and popup pages, the chat event stream and the
 * watching-now count. install() adds the route, and handle() picks the serving method by path. A
 * page request records which stream id belongs to a fid; fault lookups and the served log use that
 * mapping later. On the stream, a queued script comes first, then a fault, then the normal course
 * of one init event and timed messages events. Chat state is kept per fid and shared by its
 * connections, and writeEvent() logs the rants of the events it sends.
 */
#include "RumbleSim.h"

#include "FaultAnswers.h"
#include "PlatformSimulator.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace {

struct SimUser
{
    const char *id;
    const char *username;
};

constexpr SimUser Users[] = {
    { "88001", "PatriotPete" },
    { "88002", "MapleLeafMolly" },
    { "88003", "night_owl_42" },
    { "88004", "Grandma-Jo" },
    { "88005", "TruckerTom" },
    { "88006", "quietlurker" },
};

constexpr const char *ChatTexts[] = {
    "hello from Ohio!",
    "great stream today",
    "first time here, love it",
    "audio is a bit low",
    "lol",
    "can you read the chat?",
    "Grüße aus München 🍺",
};

constexpr const char *RantTexts[] = {
    "Keep up the good work!",
    "Shout-out to my mom 💐",
    "",
    "Question: when is the next stream?",
};

// Rumble's tiers: lowest price in dollars and the tier's colours.
struct SimLevel
{
    double price;
    const char *main;
};

constexpr SimLevel Levels[] = {
    { 1, "#4a90e2" },
    { 2, "#b8e986" },
    { 5, "#f5a623" },
    { 10, "#f8e71c" },
    { 20, "#e056fd" },
    { 50, "#d0021b" },
    { 100, "#7b0d1e" },
};

// Picked by message number, like the users and texts. The last amount, 250, is no level's own
// price: it lies between the 2 and 5 dollar levels, so a client has to find the level by range,
// not by equality.
constexpr int RantCents[] = { 100, 200, 500, 1000, 2000, 5000, 250 };

const HttpHeaders EventStreamHeaders = {
    { "Content-Type", "text/event-stream; charset=utf-8" },
    { "Cache-Control", "no-cache" },
};

QByteArray sseEvent(const QJsonObject &event)
{
    // The blank line is what ends a server-sent event. Compact JSON holds no raw line break, so
    // the whole object stays on one data line.
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Makes a repeatable time from the message number, one second per message within a fixed hour. 75
// gives 18:01:15; after 3600 messages the clock starts over, so 3725 gives 18:02:05.
QString timeText(int sequence)
{
    return QStringLiteral("2025-06-01T18:%1:%2+00:00")
        .arg((sequence / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(sequence % 60, 2, 10, QLatin1Char('0'));
}

QByteArray htmlEscape(const QString &text)
{
    // toHtmlEscaped() leaves the apostrophe alone, so it is replaced afterwards. Doing it first
    // would have the ampersand of &#39; escaped again.
    return text.toHtmlEscaped().replace(QLatin1String("'"), QLatin1String("&#39;")).toUtf8();
}

} // namespace

RumbleSim::RumbleSim(PlatformSimulator &simulator, const Options &options)
    : QObject(&simulator)
    , m_simulator(simulator)
    , m_options(options)
{ }

RumbleSim *RumbleSim::install(PlatformSimulator &simulator, const Options &options)
{
    auto *module = new RumbleSim(simulator, options);
    // The simulator offers no way to remove a route, so the route may outlast the module. The
    // guard then makes it return false, and the request passes on to the next route.
    QPointer<RumbleSim> guard(module);
    simulator.addRoute([guard](const HttpRequest &request, HttpResponder *responder) {
        return guard && guard->handle(request, responder);
    });
    return module;
}

// Derives the numeric video id from a page slug, so the page and a test that calls this agree
// without a table. The result lies between 100000000 and 999999999 and thus has nine digits, which
// the digit-only popup and stream patterns accept.
QString RumbleSim::fidForSlug(const QString &slug)
{
    // FNV-1a: stable across runs, unlike qHash.
    quint32 hash = 2166136261u;
    for (const char c : slug.toUtf8()) {
        // The cast keeps bytes above 127 from being sign-extended, which would flip the upper 24
        // bits of the hash as well.
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return QString::number(100000000u + hash % 900000000u);
}

// Translates the test's choice into an ordinary fault with a count of 1 on the events endpoint.
// serveStream() looks at queued scripts before it asks the fault plan, so a waiting script is
// played first and the fault stays for a later connection.
void RumbleSim::queueStreamFault(StreamFault fault)
{
    FaultSpec spec;
    spec.endpoint = SimEndpoint::rumbleEvents;
    spec.count = 1;
    switch (fault) {
    case StreamFault::Status503:
        spec.kind = FaultKind::status;
        spec.number = 503;
        break;
    case StreamFault::CloseAtOnce:
        spec.kind = FaultKind::truncated;
        spec.number = 0;
        break;
    case StreamFault::MalformedJson:
        spec.kind = FaultKind::malformed;
        break;
    case StreamFault::SplitLine:
        spec.kind = FaultKind::split;
        break;
    case StreamFault::NeverEndingLine:
        spec.kind = FaultKind::endless;
        break;
    }
    m_simulator.faults().add(spec);
}

void RumbleSim::queueStreamScript(const StreamScript &script)
{
    // Scripts are played in the order they were queued, one for each stream connection, whichever
    // stream it asks for.
    m_scripts.enqueue(script);
}

bool RumbleSim::handle(const HttpRequest &request, HttpResponder *responder)
{
    // The part after the first hyphen is optional and dropped: "/v5abc-some-title.html" and
    // "/v5abc.html" both give the slug "v5abc", and so the same fid.
    static const QRegularExpression slugPage(QStringLiteral(R"re(^/(v[A-Za-z0-9]+)(-[^/]*)?\.html$)re"));
    static const QRegularExpression popupPage(QStringLiteral(R"re(^/chat/popup/(\d+)/?$)re"));
    static const QRegularExpression stream(QStringLiteral(R"re(^/chat/api/chat/(\d+)/stream$)re"));
    const QString path = request.path();

    if (const auto match = slugPage.match(path); match.hasMatch()) {
        const QString slug = match.captured(1);
        servePage(request, responder, slug, fidForSlug(slug),
            QStringLiteral("Simulated live: %1 & friends").arg(slug));
        return true;
    }
    if (const auto match = popupPage.match(path); match.hasMatch()) {
        const QString number = match.captured(1);
        // A popup address carries only the number, so it serves as both stream id and fid.
        servePage(request, responder, number, number, QStringLiteral("Chat %1").arg(number));
        return true;
    }
    if (const auto match = stream.match(path); match.hasMatch()) {
        serveStream(request, match.captured(1), responder);
        return true;
    }
    // Other names under /service.php are not claimed here; they go on to later routes or end as a
    // 404.
    if (path == QLatin1String("/service.php")
        && request.query().queryItemValue(QStringLiteral("name")) == QLatin1String("video.watching-now")) {
        serveWatchingNow(request, responder);
        return true;
    }
    return false;
}

// Gives the names by which a fault may single out a stream: its fid and, once a page has been
// requested, the id recorded for it. For a popup page both are the same, and the name is listed
// once.
QStringList RumbleSim::streamNames(const QString &fid) const
{
    QStringList names { fid };
    const QString streamId = m_streamIds.value(fid);
    if (!streamId.isEmpty() && streamId != fid)
        names.append(streamId);
    return names;
}

void RumbleSim::servePage(const HttpRequest &request, HttpResponder *responder, const QString &streamId,
    const QString &fid, const QString &title)
{
    // Must come before take(): streamNames() reads this map, so a fault that names the slug
    // already matches the first request for the page. The latest page wins, so a popup request
    // replaces the slug recorded for the same fid.
    m_streamIds.insert(fid, streamId);
    const std::optional<FaultSpec> fault
        = m_simulator.faults().take(SimEndpoint::rumblePage, streamNames(fid));
    if (fault && FaultAnswers::answerShared(*fault, request, responder))
        return;
    // HttpHeaders is a list rather than a map, which lets Set-Cookie appear twice. The session
    // value ends in the last six digits of the fid: 123456789 gives "sim456789".
    const HttpHeaders headers {
        { "Content-Type", "text/html; charset=utf-8" },
        { "Set-Cookie", "PNRT_session=sim" + fid.toUtf8().right(6) + "; Path=/; HttpOnly" },
        { "Set-Cookie", "u_s=yes; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=/; Secure" },
    };
    if (fault && fault->kind == FaultKind::malformed) {
        // A page that names no video anywhere, as Rumble serves for a video it cannot show.
        responder->send(200,
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title)
                + " | Rumble</title></head><body><div class=\"video-unavailable\">This video is not "
                  "available.</div></body></html>\n",
            headers);
        return;
    }

    // The watching-now endpoint is this simulator, written as the page's JSON writes it (escaped slashes).
    // It deliberately matches no real watching-now host, so a client pointed here never leaves the machine.
    const QByteArray endpoint = QByteArray("http://" + request.header("host")).replace("/", "\\/");
    // The fid appears in four places: the player's id, data-video-fid, the vote button's data-id
    // and video_id in the script. The last is written without quotes and needs a fid of digits
    // alone to be valid JSON. The title is escaped in each of its three places, as the video title
    // contains an ampersand.
    const QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n"
                            "<title>"
        + htmlEscape(title) + " | Rumble</title>\n<meta property=\"og:title\" content=\"" + htmlEscape(title)
        + "\">\n</head><body>\n"
          "<div class=\"videoPlayer-Rumble-cls\" id=\"vid_"
        + fid.toUtf8() + "\" data-video-fid=\"" + fid.toUtf8()
        + "\"></div>\n"
          "<h1 class=\"h1 video-header container\">"
        + htmlEscape(title)
        + "</h1>\n"
          "<div class=\"media-by\"><a class=\"media-by--a\" href=\"/c/SimChannel\">Sim Channel &amp; Co\n"
          "  12.3K followers</a></div>\n"
          "<button data-id=\""
        + fid.toUtf8()
        + "\" class=\"rumbles-vote-pill-up\"></button>\n"
          "<script>var RumbleWatchingNow = {\"watching_now_endpoint\":\""
        + endpoint + "\",\"video_id\":" + fid.toUtf8() + ",\"interval\":60};</script>\n</body></html>\n";
    FaultAnswers::send(responder, { 200, page, headers }, fault);
}

void RumbleSim::serveStream(const HttpRequest &request, const QString &fid, HttpResponder *responder)
{
    // Counts each connection, including those that a script or a fault answers.
    ++m_streamConnections;
    // A script replaces the whole answer and returns before take(), so it does not use up a fault.
    if (!m_scripts.isEmpty()) {
        serveScript(m_scripts.dequeue(), responder);
        return;
    }

    const std::optional<FaultSpec> fault
        = m_simulator.faults().take(SimEndpoint::rumbleEvents, streamNames(fid));
    // Supplies the body for a status fault, so that it reads as a plain text refusal and not as an
    // event stream.
    const auto textStatus = [](int status) {
        return HttpAnswer { status, "stream temporarily unavailable", { { "Content-Type", "text/plain" } } };
    };
    if (fault && FaultAnswers::answerShared(*fault, request, responder, textStatus))
        return;

    // Without a fault, FaultKind::status stands in for "none". It has no case of its own below and
    // so reaches the default, the normal stream.
    switch (fault ? fault->kind : FaultKind::status) {
    case FaultKind::truncated: {
        // The init event cut short, then the end of the stream: its rants never reach the client.
        responder->beginStream(200, EventStreamHeaders);
        // Only the bytes are used, and writeEvent() is bypassed, so the rants of this init are not
        // logged as served.
        const QByteArray init = initEvent(fid).bytes;
        responder->write(init.left(FaultAnswers::truncatedBytes(*fault, init.size())));
        responder->end();
        return;
    }
    case FaultKind::malformed:
        responder->beginStream(200, EventStreamHeaders);
        // The event is framed correctly and ended by its blank line; only the JSON breaks off. A
        // client that skips it can read the normal init that follows.
        responder->write("data: {\"type\":\"messages\",\"data\":{\"messages\":[{\"id\"\n\n");
        runStream(fid, responder);
        return;
    case FaultKind::split:
        serveSplitEvent(fid, responder);
        return;
    case FaultKind::endless:
        serveEndlessLine(fid, responder);
        return;
    case FaultKind::stall:
        // Open and silent; with a number, after the init and that many messages events.
        responder->beginStream(200, EventStreamHeaders);
        // A negative number leaves the stream without any event. 0 sends the init alone, and 3
        // sends the init and three messages events.
        if (fault->number >= 0)
            runStream(fid, responder, fault->number);
        return;
    case FaultKind::oversized:
        responder->beginStream(200, EventStreamHeaders);
        writeEvent(responder, initEvent(fid));
        // Without a positive number the data line is 1049600 bytes long, 1024 more than 1 MiB. The
        // init has already gone out, so startMessages() follows rather than runStream(), which
        // would send a second one.
        responder->write(oversizedEvent(fid, fault->number > 0 ? fault->number : 1024 * 1024 + 1024));
        startMessages(fid, responder);
        return;
    default:
        responder->beginStream(200, EventStreamHeaders);
        runStream(fid, responder);
        return;
    }
}

void RumbleSim::runStream(const QString &fid, HttpResponder *responder, int eventsBeforeStall)
{
    writeEvent(responder, initEvent(fid));
    startMessages(fid, responder, eventsBeforeStall);
}

// Sends a messages event at each tick until a limit is reached or the client leaves. With
// eventsBeforeStall at 0 no timer is started and the open stream stays silent; a negative value
// means no stall.
void RumbleSim::startMessages(const QString &fid, HttpResponder *responder, int eventsBeforeStall)
{
    if (eventsBeforeStall == 0)
        return;
    // As a child of the responder, the timer ends with the connection. The counter is shared
    // because the lambda outlives this call.
    auto *timer = new QTimer(responder);
    auto sent = std::make_shared<int>(0);
    QPointer<HttpResponder> guard(responder);
    connect(timer, &QTimer::timeout, responder, [this, guard, timer, sent, fid, eventsBeforeStall] {
        if (!guard || !guard->isOpen()) {
            timer->stop();
            return;
        }
        writeEvent(guard, messagesEvent(fid));
        ++*sent;
        // The stall is tested first: if both limits are 3, the connection falls silent after the
        // third event instead of closing. With eventsPerConnection at 2 and a stall at 3, it
        // closes after two.
        if (eventsBeforeStall > 0 && *sent >= eventsBeforeStall) {
            timer->stop(); // silent from now on, the connection stays open
        } else if (m_options.eventsPerConnection > 0 && *sent >= m_options.eventsPerConnection) {
            timer->stop();
            guard->end();
        }
    });
    timer->start(m_options.eventIntervalMs);
}

// Writes an event and then logs its rants, in that order and only on an open connection, so that
// the log holds what was sent. Code that writes the bytes directly leaves the rants out of the
// log.
bool RumbleSim::writeEvent(HttpResponder *responder, const Event &event)
{
    if (!responder->isOpen())
        return false;
    responder->write(event.bytes);
    for (const ServedMessage &rant : event.rants)
        m_simulator.servedLog().record(rant);
    return true;
}

void RumbleSim::serveScript(const StreamScript &script, HttpResponder *responder)
{
    if (script.status != 200) {
        // A refusal is one complete response: the first chunk is its body, and further chunks, the
        // delay and closeAtEnd play no part.
        responder->send(script.status, script.chunks.isEmpty() ? QByteArray() : script.chunks.first());
        return;
    }
    responder->beginStream(200, EventStreamHeaders);
    auto *timer = new QTimer(responder);
    auto next = std::make_shared<qsizetype>(0);
    QPointer<HttpResponder> guard(responder);
    // The first chunk also waits for one delay, and the end takes a tick of its own: three chunks
    // at 10 ms go out at about 10, 20 and 30 ms, and the stream closes at about 40. Chunks are raw
    // bytes, so rants in them are not logged.
    connect(timer, &QTimer::timeout, responder, [guard, timer, next, script] {
        if (!guard)
            return;
        if (*next < script.chunks.size()) {
            guard->write(script.chunks.at((*next)++));
            return;
        }
        timer->stop();
        if (script.closeAtEnd)
            guard->end();
    });
    timer->start(script.chunkDelayMs);
}

void RumbleSim::serveSplitEvent(const QString &fid, HttpResponder *responder)
{
    // The init, then one messages event in three writes: cut inside its data line and between the CR and
    // the LF that end it; then the normal stream.
    responder->beginStream(200, EventStreamHeaders);
    writeEvent(responder, initEvent(fid));
    Event event = messagesEvent(fid);
    event.bytes.replace("\n", "\r\n");
    // With a data line of 100 bytes the CR is at index 100, so firstEnd is 101 and middle 50. The
    // writes carry bytes 0 to 49, then 50 to 100 with the CR last, then the LF and the blank line.
    const qsizetype firstEnd = event.bytes.indexOf("\r\n") + 1; // right after the first CR
    const qsizetype middle = firstEnd / 2;
    responder->write(event.bytes.left(middle));
    QPointer<HttpResponder> guard(responder);
    QPointer<RumbleSim> self(this);
    // The pauses let the pieces reach the client in separate reads; written back to back they
    // could arrive as one.
    QTimer::singleShot(30, responder, [self, guard, event, middle, firstEnd, fid] {
        if (!self || !guard)
            return;
        guard->write(event.bytes.mid(middle, firstEnd - middle));
        QTimer::singleShot(30, guard, [self, guard, event, firstEnd, fid] {
            if (!self || !guard)
                return;
            // The rants go with the last piece, because the client has no complete event before
            // the blank line. If it leaves earlier, they are not logged.
            self->writeEvent(guard, { event.bytes.mid(firstEnd), event.rants });
            self->startMessages(fid, guard);
        });
    });
}

void RumbleSim::serveEndlessLine(const QString &fid, HttpResponder *responder)
{
    responder->beginStream(200, EventStreamHeaders);
    writeEvent(responder, initEvent(fid));
    // Opens a JSON string that is never closed. No line break follows, so the client's current
    // line keeps growing.
    responder->write("data: {\"type\":\"messages\",\"data\":{\"messages\":[{\"text\":\"");
    auto *timer = new QTimer(responder);
    auto written = std::make_shared<qint64>(0);
    QPointer<HttpResponder> guard(responder);
    // Bounded so that a client without a line limit cannot keep the simulator busy for ever either.
    connect(timer, &QTimer::timeout, responder, [guard, timer, written] {
        constexpr qint64 Chunk = 64 * 1024;
        // The limit is 256 MiB, or 4096 chunks. The test is "greater than", so one more chunk goes
        // out before the timer stops; the connection then stays open and silent.
        if (!guard || !guard->isOpen() || *written > 256 * 1024 * 1024) {
            timer->stop();
            return;
        }
        guard->write(QByteArray(Chunk, 'x'));
        *written += Chunk;
    });
    timer->start(2);
}

void RumbleSim::serveWatchingNow(const HttpRequest &request, HttpResponder *responder)
{
    const QUrlQuery query = request.query();
    const std::optional<FaultSpec> fault = m_simulator.faults().take(
        SimEndpoint::rumbleViewers, streamNames(query.queryItemValue(QStringLiteral("video_id"))));
    if (fault && FaultAnswers::answerShared(*fault, request, responder))
        return;
    if (fault && fault->kind == FaultKind::malformed) {
        responder->send(200, "<html><body>Bad gateway</body></html>", { { "Content-Type", "text/html" } });
        return;
    }

    // A missing hop counts as 0. With viewerRedirects at 2, the first request gets a 302 to hop=1,
    // that one a 307 to hop=2, and the third gets the count.
    const int hop = query.queryItemValue(QStringLiteral("hop")).toInt();
    if (hop < m_options.viewerRedirects) {
        QUrlQuery nextQuery = query;
        // The old hop is removed first, or the query would carry two and the first would be read
        // again. The other parameters, name and video_id among them, travel along.
        nextQuery.removeAllQueryItems(QStringLiteral("hop"));
        nextQuery.addQueryItem(QStringLiteral("hop"), QString::number(hop + 1));
        // Relative, as Rumble's load balancer writes it.
        const QByteArray location = "/service.php?" + nextQuery.toString(QUrl::FullyEncoded).toUtf8();
        FaultAnswers::send(responder,
            { hop % 2 == 0 ? 302 : 307, {},
                {
                    { "Location", location },
                    { "Set-Cookie", "wn_hop=" + QByteArray::number(hop + 1) + "; Path=/" },
                    { "Set-Cookie", "u_s=yes; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Path=/" },
                } },
            fault);
        return;
    }
    // Moves the count by -3 to +3 without letting it drift away: 100 goes to 99, 97 and back to
    // 100, since the remainders 2, 1 and 6 give steps of -1, -2 and +3. A remainder of 3 leaves it
    // unchanged. Redirects do not move it.
    m_viewerCount += (m_viewerCount % 7) - 3;
    const QString key = m_options.viewerCountUnderViewerCountKey ? QStringLiteral("viewer_count")
                                                                 : QStringLiteral("num_watching_now");
    const QJsonValue count
        = m_options.viewerCountAsReal ? QJsonValue(m_viewerCount + 0.75) : QJsonValue(m_viewerCount);
    const QJsonObject answer { { QStringLiteral("data"), QJsonObject { { key, count } } } };
    FaultAnswers::send(responder,
        { 200, QJsonDocument(answer).toJson(QJsonDocument::Compact),
            {
                { "Content-Type", "application/json" },
                { "Set-Cookie", "wn_seen=1; Path=/" },
            } },
        fault);
}

QJsonArray RumbleSim::users()
{
    QJsonArray list;
    for (const SimUser &user : Users) {
        list.append(QJsonObject {
            { QStringLiteral("id"), QString::fromLatin1(user.id) },
            { QStringLiteral("username"), QString::fromLatin1(user.username) },
            { QStringLiteral("link"), QStringLiteral("/user/") + QString::fromLatin1(user.username) },
        });
    }
    return list;
}

// Builds the next chat message or rant of a stream. Both kinds draw on one counter, which also
// selects user, text, price and time, so a run is repeatable: number 8 takes the third user and,
// for chat, the second text.
QJsonObject RumbleSim::nextMessage(const QString &fid, Chat &chat, bool rant)
{
    const int sequence = chat.nextMessage++;
    const SimUser &user = Users[sequence % std::size(Users)];
    QJsonObject message {
        // Numeric like Rumble's, and unique across streams: the fid, then the message's number.
        { QStringLiteral("id"), fid + QStringLiteral("%1").arg(sequence, 8, 10, QLatin1Char('0')) },
        { QStringLiteral("time"), timeText(sequence) },
        { QStringLiteral("user_id"), QString::fromLatin1(user.id) },
    };
    if (rant) {
        message.insert(QStringLiteral("text"), QString::fromUtf8(RantTexts[sequence % std::size(RantTexts)]));
        message.insert(QStringLiteral("rant"),
            QJsonObject {
                { QStringLiteral("price_cents"), RantCents[sequence % std::size(RantCents)] },
                { QStringLiteral("duration"), 120 },
                { QStringLiteral("expires_on"), timeText(sequence + 120) },
            });
        // Real captures carry no "type" on most rants; some do.
        if (sequence % 3 == 0)
            message.insert(QStringLiteral("type"), QStringLiteral("rant"));
    } else {
        message.insert(QStringLiteral("text"), QString::fromUtf8(ChatTexts[sequence % std::size(ChatTexts)]));
    }
    // Appended before trimming, so a recentMessages of 0 leaves the list empty. What remains is
    // what the next init repeats.
    chat.recent.append(message);
    while (chat.recent.size() > m_options.recentMessages)
        chat.recent.removeFirst();
    return message;
}

// Describes a rant for the log under the stream id recorded by its page, or under the fid if no
// page was requested. Cents become text with two decimals: 250 gives "$2.50".
ServedMessage RumbleSim::servedRant(const QString &fid, const QJsonObject &message) const
{
    const int cents
        = message.value(QStringLiteral("rant")).toObject().value(QStringLiteral("price_cents")).toInt();
    const QString streamId = m_streamIds.value(fid, fid);
    return { QStringLiteral("rumble"), streamId, message.value(QStringLiteral("id")).toString(),
        QStringLiteral("$%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')) };
}

RumbleSim::Event RumbleSim::initEvent(const QString &fid)
{
    Chat &chat = m_chats[fid];
    QJsonArray levels;
    for (const SimLevel &level : Levels) {
        levels.append(QJsonObject {
            { QStringLiteral("price_dollars"), level.price },
            { QStringLiteral("duration"), 120 },
            { QStringLiteral("colors"),
                QJsonObject { { QStringLiteral("main"), QString::fromLatin1(level.main) },
                    { QStringLiteral("bg"), QStringLiteral("#ffffff") } } },
        });
    }
    Event out;
    QJsonArray recent;
    for (const QJsonObject &message : std::as_const(chat.recent)) {
        recent.append(message);
        // Rants repeated from the recent chat are listed again, because this client receives them
        // too and may have missed them the first time.
        if (message.contains(QStringLiteral("rant")))
            out.rants.append(servedRant(fid, message));
    }
    const QJsonObject event {
        { QStringLiteral("type"), QStringLiteral("init") },
        { QStringLiteral("data"),
            QJsonObject {
                { QStringLiteral("users"), users() },
                { QStringLiteral("messages"), recent },
                { QStringLiteral("config"),
                    QJsonObject {
                        { QStringLiteral("rants"), QJsonObject { { QStringLiteral("levels"), levels } } } } },
            } },
    };
    out.bytes = "event: init\n" + sseEvent(event);
    return out;
}

// Creates new messages at each call and advances the shared chat state. Two connections to one
// stream therefore get different messages, not copies of the same event.
RumbleSim::Event RumbleSim::messagesEvent(const QString &fid)
{
    Chat &chat = m_chats[fid];
    const int eventNumber = ++chat.eventsSent;
    Event out;
    QJsonArray messages;
    for (int i = 0; i < m_options.chatPerEvent; ++i)
        messages.append(nextMessage(fid, chat, false));
    // The counter was raised beforehand, so with rantEvery at 5 the rants come in events 5, 10 and
    // 15. An event that falls in a pause goes out without its rant, which is not made up for
    // later.
    if (m_options.rantEvery > 0 && eventNumber % m_options.rantEvery == 0 && !m_simulator.paidPaused()) {
        const QJsonObject rant = nextMessage(fid, chat, true);
        messages.append(rant);
        out.rants.append(servedRant(fid, rant));
    }
    const QJsonObject event {
        { QStringLiteral("type"), QStringLiteral("messages") },
        { QStringLiteral("data"),
            QJsonObject { { QStringLiteral("messages"), messages }, { QStringLiteral("users"), users() } } },
    };
    out.bytes = sseEvent(event);
    return out;
}

QByteArray RumbleSim::oversizedEvent(const QString &fid, int bytes)
{
    // One plain chat message whose text makes the data line `bytes` long; it takes a message number but
    // stays out of the recent chat, so the next init does not repeat it.
    Chat &chat = m_chats[fid];
    const int sequence = chat.nextMessage++;
    // The id must be built as in nextMessage(), the fid and then eight digits, to stay unique in
    // the stream.
    const QByteArray head = "data: {\"type\":\"messages\",\"data\":{\"messages\":[{\"id\":\"" + fid.toUtf8()
        + QByteArray::number(sequence).rightJustified(8, '0') + "\",\"time\":\"" + timeText(sequence).toUtf8()
        + "\",\"user_id\":\"" + Users[0].id + "\",\"text\":\"";
    const QByteArray tail = "\"}],\"users\":[]}}";
    // The length covers head, padding and tail but not the two line breaks. If head and tail take
    // 150 bytes, a request for 1000 gets 850 of padding; a request for less than 150 gets none,
    // and the line is longer than asked.
    const qsizetype padding = qMax<qsizetype>(0, bytes - head.size() - tail.size());
    return head + QByteArray(padding, 'x') + tail + "\n\n";
}
