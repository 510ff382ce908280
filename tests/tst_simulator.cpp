/*
 * Drives a simulated streaming platform over real HTTP and checks both what a client receives and
 * what the simulator records. For each test a fresh server is started and the YouTube, Rumble and
 * update endpoints are installed on it. Tests then build a request as the endpoint's client would,
 * queue faults given as text specs, fetch, and inspect the reply. Small parsers turn page, poll
 * and event stream bodies into tokens and message ids, which are compared with the served log.
 * Order matters: some requests need an earlier page fetch, so they are mostly built before the
 * fault or the counter they are checked against.
 */
#include "ConsentWall.h"
#include "FaultSpec.h"
#include "HttpFetch.h"
#include "PlatformSimulator.h"
#include "RumbleSim.h"
#include "UpdateSim.h"
#include "YouTubeChatSim.h"
#include "YouTubeWatchSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

using TestSupport::fetch;
using TestSupport::Reply;
using TestSupport::Request;

namespace {

// The first poll's ids are spelled out from both video ids in
// rumbleIdsUniqueAcrossStreamsAndStableOnReplay, as in sim-abcDEF12345-0, so a change here has to
// be made there too.
const QString VideoA = QStringLiteral("abcDEF12345");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
// The page address carries this slug, while the chat stream and viewers addresses carry the fid
// that RumbleSim derives from it.
const QString Slug = QStringLiteral("vabc123");

// The complete events of an event stream (each ended by a blank line), LF or CRLF.
QList<QByteArray> events(QByteArray body)
{
    // With CRLF reduced to LF, a blank line becomes an empty part after the split whichever line
    // end the stream used; the split event fault sends CRLF.
    body.replace("\r\n", "\n");
    // What follows the last line end is an unfinished line.
    QList<QByteArray> lines = body.split('\n');
    // split() returns at least one element even for an empty body, so there is an element to
    // remove. For "a\n\n" the parts are "a", "" and "": the last is dropped, the second closes the
    // event, and the result is the one event "a\n".
    lines.removeLast();
    QList<QByteArray> result;
    QByteArray current;
    for (const QByteArray &part : std::as_const(lines)) {
        // Repeated blank lines yield no empty events, because an event is stored only if it has
        // gathered some line.
        if (part.isEmpty()) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
        } else {
            // The line end is put back so that eventData() can split the event into its lines
            // again.
            current += part + '\n';
        }
    }
    // Whatever is still in current had no closing blank line, so it is left out. The truncated and
    // endless tests rely on this to tell a started event from a complete one.
    return result;
}

// The JSON data of one event (its data lines joined), or an invalid document.
QJsonDocument eventData(const QByteArray &event)
{
    // An event without data lines leaves this empty, and parsing then gives a null document:
    // isObject() is false and object() is empty, so callers need no separate check.
    QByteArray data;
    for (const QByteArray &line : event.split('\n')) {
        if (line.startsWith("data:"))
            data += line.mid(5).trimmed();
    }
    return QJsonDocument::fromJson(data);
}

// The rant ids in a Rumble event stream's complete events, in order.
QStringList rantIds(const QByteArray &body)
{
    // Ids are kept in stream order with repeats, so a caller sees the rants that an init replays
    // as well as the new ones. A lone event from events() has lost its blank line and must get
    // "\n\n" appended before it is passed here.
    QStringList ids;
    for (const QByteArray &event : events(body)) {
        const QJsonArray messages = eventData(event)
                                        .object()
                                        .value(QStringLiteral("data"))
                                        .toObject()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        // A missing member along the path reads as an empty array, so events without messages add
        // nothing.
        for (const QJsonValue &message : messages) {
            // Ordinary chat messages have no rant object and are passed over.
            if (message.toObject().value(QStringLiteral("rant")).isObject())
                ids.append(message.toObject().value(QStringLiteral("id")).toString());
        }
    }
    return ids;
}

// The ids of every paid renderer anywhere in a poll answer (chat items, tickers, replays).
void collectPaidIds(const QJsonValue &value, QSet<QString> *ids)
{
    // Walks the whole JSON tree instead of fixed paths. Strings, numbers and null convert to an
    // empty object below, which ends the recursion there.
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectPaidIds(item, ids);
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An id that is not a string is not collected. The target is a set, so a message that
        // appears as a chat item, a ticker and a replay counts once.
        if ((it.key() == QLatin1String("liveChatPaidMessageRenderer")
                || it.key() == QLatin1String("liveChatPaidStickerRenderer"))
            && it.value().toObject().value(QStringLiteral("id")).isString())
            ids->insert(it.value().toObject().value(QStringLiteral("id")).toString());
        // The walk goes on inside a matched renderer too, and through the wrappers around one, so
        // nesting depth does not matter.
        collectPaidIds(it.value(), ids);
    }
}

// Takes the object assigned to the page's initial data out of its script. The match is the
// shortest text from the opening brace to a "};", and the dot does not cross line breaks, so the
// object has to stand on one line and hold no "};" inside a string. No match or broken JSON gives
// an empty object.
QJsonObject initialData(const QByteArray &page)
{
    static const QRegularExpression pattern(QStringLiteral(R"(window\["ytInitialData"\]\s*=\s*(\{.*?\});)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(page));
    return match.hasMatch() ? QJsonDocument::fromJson(match.captured(1).toUtf8()).object() : QJsonObject();
}

// Follows the path to the first continuation of a pop-out page. Any missing step, including an
// empty continuations array, reads as undefined and ends in an empty string, which readable()
// takes as a page the client cannot use.
QString firstToken(const QByteArray &page)
{
    return initialData(page)
        .value(QStringLiteral("contents"))
        .toObject()
        .value(QStringLiteral("liveChatRenderer"))
        .toObject()
        .value(QStringLiteral("continuations"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("invalidationContinuationData"))
        .toObject()
        .value(QStringLiteral("continuation"))
        .toString();
}

// The poll answer nests its continuation differently from the page, and its entry can be of either
// of two kinds. The timed one is looked for first; an answer with neither gives an empty token.
QString nextToken(const QByteArray &answer)
{
    const QJsonObject data = QJsonDocument::fromJson(answer)
                                 .object()
                                 .value(QStringLiteral("continuationContents"))
                                 .toObject()
                                 .value(QStringLiteral("liveChatContinuation"))
                                 .toObject()
                                 .value(QStringLiteral("continuations"))
                                 .toArray()
                                 .at(0)
                                 .toObject();
    for (const QString &kind :
        { QStringLiteral("timedContinuationData"), QStringLiteral("invalidationContinuationData") }) {
        if (data.contains(kind))
            return data.value(kind).toObject().value(QStringLiteral("continuation")).toString();
    }
    return {};
}

// Returns the platform's ids in the order of the log, so a test can compare order as well as
// content.
QStringList servedIds(PlatformSimulator &simulator, const QString &platform)
{
    QStringList ids;
    for (const ServedMessage &message : simulator.servedLog().messages()) {
        if (message.platform == platform)
            ids.append(message.id);
    }
    return ids;
}

// Drops order and repeats, for comparisons where only membership counts.
QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of its data, so
// faults, counters, fault ids and the served log start anew for every row. A slot named after a
// test with _data added supplies that test's rows.
class TestSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parsesSpecs_data();
    void parsesSpecs();
    void rejectsSpecs_data();
    void rejectsSpecs();

    void sharedFaults_data();
    void sharedFaults();
    void endpointFaults_data();
    void endpointFaults();
    void eventStreamFaults_data();
    void eventStreamFaults();
    void countedAndTimedFaults();
    void faultsForOneStream();
    void consentWall_data();
    void consentWall();
    void consentFaultKeepsItsCountForConsentedRequests();

    void controlEndpoint();
    void servedLogMatchesWhatClientsReceived();
    void rumbleIdsUniqueAcrossStreamsAndStableOnReplay();
    void pausedPaidMessages();

private:
    // Read at call time, because the origin belongs to the current simulator and init() replaces
    // that for each test.
    QString url(const QString &path) const { return m_sim->origin() + path; }
    QString fid() const { return RumbleSim::fidForSlug(Slug); }
    Reply get(const QString &path, std::chrono::milliseconds wait = 5s);
    Reply control(const QByteArray &method, const QString &path, const QByteArray &body = {});
    // A request of the endpoint as its client sends it (the poll with a token from a fresh pop-out page).
    Request requestFor(SimEndpoint endpoint);
    Request pollRequest(const QString &videoId, const QString &token);
    // Whether the answer is one the endpoint's client can read.
    bool readable(SimEndpoint endpoint, const Reply &reply) const;

    // Both are replaced for each test, so no connection kept open by one test's client is reused
    // in the next.
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<PlatformSimulator> m_sim;
    // Plain pointers that init() assigns again for each test; nothing in this class deletes them,
    // and they must not be used once cleanup() has reset m_sim.
    YouTubeChatSim *m_chat = nullptr;
    RumbleSim *m_rumble = nullptr;
};

// Starts listening before the endpoints are installed. If listen() fails, QVERIFY leaves init()
// and Qt Test does not run the test function.
void TestSimulator::init()
{
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_sim = std::make_unique<PlatformSimulator>();
    QVERIFY(m_sim->listen());
    m_chat = YouTubeChatSim::install(*m_sim);
    YouTubeWatchSim::install(*m_sim);
    RumbleSimOptions rumble;
    // The expected counts in the tests come from these options: a normal connection sends one init
    // and three messages events 20 ms apart, each with one rant, and then closes. That makes four
    // events and three new rants per connection.
    rumble.eventIntervalMs = 20;
    rumble.chatPerEvent = 1;
    rumble.rantEvery = 1;
    rumble.eventsPerConnection = 3;
    // readable() takes only status 200 as a good viewers answer, so the address must answer
    // directly here.
    rumble.viewerRedirects = 0;
    m_rumble = RumbleSim::install(*m_sim, rumble);
    auto *update = new UpdateSim(m_sim.get());
    update->install(*m_sim);
}

// The client is destroyed before the server, the reverse of init(), so the server is still there
// while the client closes its connections.
void TestSimulator::cleanup()
{
    m_manager.reset();
    m_sim.reset();
}

Reply TestSimulator::get(const QString &path, std::chrono::milliseconds wait)
{
    Request request;
    request.url = url(path);
    request.wait = wait;
    return fetch(*m_manager, request);
}

// Fault, log and pause commands go through the same client and server as the simulated endpoints,
// so the control addresses are tested over HTTP as well.
Reply TestSimulator::control(const QByteArray &method, const QString &path, const QByteArray &body)
{
    Request request;
    request.url = url(path);
    request.method = method;
    request.body = body;
    return fetch(*m_manager, request);
}

// Builds the poll as a POST whose JSON body carries the token. The video id appears only in the
// Referer header, since the token is what names the place in the chat. The address, Origin and
// Referer are those of m_sim; a test that polls another simulator has to rewrite all three.
Request TestSimulator::pollRequest(const QString &videoId, const QString &token)
{
    // The client version is given here and again in a header below; keep the two the same.
    const QJsonObject body {
        { QStringLiteral("context"),
            QJsonObject { { QStringLiteral("client"),
                QJsonObject { { QStringLiteral("clientName"), QStringLiteral("WEB") },
                    { QStringLiteral("clientVersion"), QStringLiteral("2.20260430.00.00") } } } } },
        { QStringLiteral("continuation"), token },
    };
    Request request;
    request.url = url(QStringLiteral("/youtubei/v1/live_chat/get_live_chat?key=%1&prettyPrint=false")
                          .arg(QString(39, QLatin1Char('k'))));
    request.method = "POST";
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray origin = m_sim->origin().toUtf8();
    request.headers = { { "Content-Type", "application/json" }, { "Origin", origin },
        { "Referer", origin + "/watch?v=" + videoId.toUtf8() }, { "X-YouTube-Client-Name", "1" },
        { "X-YouTube-Client-Version", "2.20260430.00.00" } };
    return request;
}

// For the poll and the event stream this fetches a page first. That page request is counted in the
// statistics and would use up a fault waiting on the page endpoint, so call this before reading
// counters or queuing faults for that page.
Request TestSimulator::requestFor(SimEndpoint endpoint)
{
    Request request;
    switch (endpoint) {
    case SimEndpoint::youtubePage:
        request.url = url(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA);
        break;
    case SimEndpoint::youtubePoll:
        // The token comes from a page fetched just now. If that page cannot be parsed the token is
        // empty, and the failure shows up later, in the poll's answer.
        request
            = pollRequest(VideoA, firstToken(get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA).body));
        break;
    case SimEndpoint::youtubeWatch:
        request.url = url(QStringLiteral("/watch?v=") + VideoA);
        // With this range the normal answer is 206, which readable() expects; the norange fault is
        // seen as a 200 to the same request.
        request.headers = { { "Range", "bytes=0-200000" } };
        break;
    case SimEndpoint::youtubeOEmbed:
        request.url
            = url(QStringLiteral("/oembed?url=%1/watch?v=%2&format=json").arg(m_sim->origin(), VideoA));
        break;
    case SimEndpoint::rumblePage:
        request.url = url(QStringLiteral("/%1-live.html").arg(Slug));
        break;
    // The page comes first, as it does for a client that has to learn the fid. The stream address
    // holds the fid alone, yet the served log is expected to name the stream by its slug.
    case SimEndpoint::rumbleEvents:
        get(QStringLiteral("/%1-live.html").arg(Slug));
        request.url = url(QStringLiteral("/chat/api/chat/%1/stream").arg(fid()));
        request.headers = { { "Accept", "text/event-stream" } };
        break;
    case SimEndpoint::rumbleViewers:
        request.url = url(QStringLiteral("/service.php?video_id=%1&name=video.watching-now").arg(fid()));
        break;
    case SimEndpoint::updateManifest:
        request.url = url(QStringLiteral("/version.json"));
        break;
    }
    return request;
}

// Judges by the part of the answer a client needs, not by status alone: a token, a known member,
// the viewer count or the fid. The fault tests use it both ways, to show that a normal answer
// passes and that a damaged one with status 200 does not.
bool TestSimulator::readable(SimEndpoint endpoint, const Reply &reply) const
{
    // Parsed up front for the JSON endpoints. For HTML and event streams the result is a null
    // document that their cases do not look at.
    const QJsonDocument json = QJsonDocument::fromJson(reply.body);
    switch (endpoint) {
    case SimEndpoint::youtubePage:
        return reply.status == 200 && !firstToken(reply.body).isEmpty();
    case SimEndpoint::youtubePoll:
        return reply.status == 200 && json.object().contains(QStringLiteral("continuationContents"));
    case SimEndpoint::youtubeWatch:
        return reply.status == 206 && reply.body.contains("\"concurrentViewers\":\"1234\"");
    case SimEndpoint::youtubeOEmbed:
        return reply.status == 200 && json.object().value(QStringLiteral("title")).isString();
    case SimEndpoint::rumblePage:
        return reply.status == 200 && reply.body.contains("data-video-fid=\"" + fid().toUtf8() + '"');
    // Needs at least one complete event and a JSON object in each of them. An unfinished tail is
    // not judged, because events() drops it.
    case SimEndpoint::rumbleEvents: {
        const QList<QByteArray> list = events(reply.body);
        return reply.status == 200 && !list.isEmpty()
            && std::all_of(
                list.cbegin(), list.cend(), [](const QByteArray &e) { return eventData(e).isObject(); });
    }
    case SimEndpoint::rumbleViewers:
        return reply.status == 200 && json.object().value(QStringLiteral("data")).isObject();
    case SimEndpoint::updateManifest:
        return reply.status == 200 && json.object().value(QStringLiteral("version")).isString();
    }
    // Reached only with a value outside the cases above, each of which returns.
    return false;
}

// Each row gives a spec, its canonical text and the parsed fields. A number of -1 means that no
// number was given, and a count or duration of 0 means no limit of that sort. A spec reads as
// endpoint, optional /stream, a colon and the kind, then an optional =value and an optional xCOUNT
// or @DURATION.
void TestSimulator::parsesSpecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("durationMs");

    QTest::newRow("status once") << "youtube.page:status=503x1"
                                 << "youtube.page:status=503x1" << QString() << 503 << QString() << 1 << 0;
    QTest::newRow("status for seconds")
        << "rumble.page:status=503@5s"
        << "rumble.page:status=503@5s" << QString() << 503 << QString() << 0 << 5000;
    // Minutes are written back as seconds: 2m becomes 120s, which is 120000 ms.
    QTest::newRow("stall for one stream, minutes") << "rumble.events/vabc123:stall@2m"
                                                   << "rumble.events/vabc123:stall@120s"
                                                   << "vabc123" << -1 << QString() << 0 << 120000;
    // The digits before the x are the value and those after it the count, so 4x2 means four
    // events, for two requests.
    QTest::newRow("stall after events") << "rumble.events:stall=4x2"
                                        << "rumble.events:stall=4x2" << QString() << 4 << QString() << 2 << 0;
    QTest::newRow("hang, no limit") << "youtube.poll:hang"
                                    << "youtube.poll:hang" << QString() << -1 << QString() << 0 << 0;
    // Spaces around the text are dropped, and a duration below one second keeps its ms unit.
    QTest::newRow("milliseconds, spaces around")
        << "  youtube.watch:drop@250ms "
        << "youtube.watch:drop@250ms" << QString() << -1 << QString() << 0 << 250;
    // Zero is a real value here, cut before the first byte, and must stay distinct from the -1 of
    // a missing number.
    QTest::newRow("truncated at a byte")
        << "update.manifest:truncated=0"
        << "update.manifest:truncated=0" << QString() << 0 << QString() << 0 << 0;
    QTest::newRow("redirect status") << "youtube.oembed:redirect=307x3"
                                     << "youtube.oembed:redirect=307x3" << QString() << 307 << QString() << 3
                                     << 0;
    // The default form is filled in when parsing, so the canonical text is longer than the input.
    QTest::newRow("consent, default form")
        << "youtube.page:consent"
        << "youtube.page:consent=redirect" << QString() << -1 << "redirect" << 0 << 0;
    QTest::newRow("consent page for a video") << "youtube.watch/abcDEF12345:consent=page"
                                              << "youtube.watch/abcDEF12345:consent=page"
                                              << "abcDEF12345" << -1 << "page" << 0 << 0;
    // The count has to be split off a word as well: timestampx2 is the word timestamp with a count
    // of 2.
    QTest::newRow("wrong kind on the poll, counted")
        << "youtube.poll:wrongkind=timestampx2"
        << "youtube.poll:wrongkind=timestampx2" << QString() << -1 << "timestamp" << 2 << 0;
    QTest::newRow("wrong kind on the manifest")
        << "update.manifest:wrongkind"
        << "update.manifest:wrongkind" << QString() << -1 << QString() << 0 << 0;
    QTest::newRow("oversized bytes") << "rumble.events:oversized=2000000"
                                     << "rumble.events:oversized=2000000" << QString() << 2000000 << QString()
                                     << 0 << 0;
    QTest::newRow("viewers of a chat number") << "rumble.viewers/123456:malformed@1s"
                                              << "rumble.viewers/123456:malformed@1s"
                                              << "123456" << -1 << QString() << 0 << 1000;
}

// Checks the fields one by one, then parses the canonical text again and compares the whole spec,
// so no field may get lost in toString().
void TestSimulator::parsesSpecs()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QFETCH(QString, stream);
    QFETCH(int, number);
    QFETCH(QString, word);
    QFETCH(int, count);
    QFETCH(int, durationMs);

    QString error;
    const std::optional<FaultSpec> spec = FaultSpec::parse(text, &error);
    // A failed parse ends the test here with the parser's message, before the empty optional could
    // be read.
    QVERIFY2(spec, qPrintable(error));
    QCOMPARE(spec->toString(), canonical);
    QCOMPARE(spec->stream, stream);
    QCOMPARE(spec->number, number);
    QCOMPARE(spec->word, word);
    QCOMPARE(spec->count, count);
    QCOMPARE(spec->duration.count(), qint64(durationMs));
    // The canonical text is a spec of its own, the same one.
    QCOMPARE(FaultSpec::parse(canonical), spec);
}

// The second column is a fragment that the message must contain, not the whole message, so the
// list of names after "one of:" may grow without touching these rows.
void TestSimulator::rejectsSpecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    // The text is two spaces, which counts as empty once trimmed.
    QTest::newRow("empty") << "  "
                           << "empty fault";
    QTest::newRow("no colon") << "youtube.page"
                              << "is not ENDPOINT[/STREAM]:KIND";
    QTest::newRow("unknown endpoint") << "youtube.chat:hang"
                                      << "unknown endpoint 'youtube.chat' (one of: youtube.page,";
    QTest::newRow("bad stream") << "youtube.page/a b:hang"
                                << "bad stream id 'a b'";
    QTest::newRow("empty stream") << "youtube.page/:hang"
                                  << "bad stream id ''";
    QTest::newRow("unknown kind") << "youtube.page:explode"
                                  << "unknown fault 'explode' (one of: status, hang,";
    QTest::newRow("kind on the wrong endpoint")
        << "youtube.poll:stall"
        << "stall does not apply to youtube.poll (only to: rumble.events)";
    QTest::newRow("consent on the poll")
        << "youtube.poll:consent"
        << "consent does not apply to youtube.poll (only to: youtube.page, youtube.watch)";
    QTest::newRow("status without code") << "youtube.page:status"
                                         << "status needs a value";
    QTest::newRow("status out of range") << "youtube.page:status=99"
                                         << "status takes a whole number from 200 to 599";
    QTest::newRow("status not a number") << "youtube.page:status=abc"
                                         << "not 'abc'";
    // An x without digits after it is no count, so it stays in the value and the complaint quotes
    // 503x whole.
    QTest::newRow("count glued wrong") << "youtube.page:status=503x"
                                       << "not '503x'";
    QTest::newRow("value on a plain kind") << "youtube.poll:hang=3"
                                           << "hang takes no value on youtube.poll";
    // The same kind does take a member name on the poll, where wrongkind=timestamp is valid, so
    // whether a value is allowed depends on the endpoint as well as the kind.
    QTest::newRow("member on the manifest") << "update.manifest:wrongkind=id"
                                            << "wrongkind takes no value on update.manifest";
    QTest::newRow("unknown consent form") << "youtube.page:consent=banner"
                                          << "consent takes redirect or page, not 'banner'";
    QTest::newRow("redirect status not a redirect") << "youtube.page:redirect=200"
                                                    << "redirect takes 301, 302, 303, 307 or 308";
    // Zero is refused as a written count, although a parsed count of 0 stands for no limit; the
    // same holds for the duration @0s.
    QTest::newRow("zero count") << "youtube.page:hangx0"
                                << "count out of range";
    QTest::newRow("duration without unit") << "rumble.events:stall@10"
                                           << "bad duration '10'";
    QTest::newRow("zero duration") << "rumble.events:stall@0s"
                                   << "duration '0s' out of range";
    // A week is 10080 minutes, so 20000m is about twice the limit.
    QTest::newRow("duration over a week") << "rumble.events:stall@20000m"
                                          << "out of range";
}

void TestSimulator::rejectsSpecs()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    QString reason;
    QVERIFY(!FaultSpec::parse(text, &reason));
    QVERIFY2(reason.contains(error), qPrintable(reason));
}

// Crosses all endpoints with the kinds they share. The endpoint values are walked as integers from
// 0, so they must stay contiguous. The "none" rows are the control: they show that the request and
// readable() work when no fault is set.
void TestSimulator::sharedFaults_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("kind");

    for (int i = 0; i < SimEndpointCount; ++i) {
        const QString endpoint = FaultSpec::endpointName(SimEndpoint(i));
        for (const char *kind :
            { "none", "status=503", "hang", "drop", "truncated", "malformed", "redirect" }) {
            QTest::addRow("%s %s", qPrintable(endpoint), kind) << endpoint << QString::fromLatin1(kind);
        }
    }
}

// Each fault every endpoint takes, seen by a real client: the answer it gets, or the lack of one.
void TestSimulator::sharedFaults()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, kind);

    const SimEndpoint target = *FaultSpec::endpointFromName(endpoint);
    // Built before the counter is read and the fault is added, so the page fetch behind a poll or
    // stream request cannot disturb either.
    Request request = requestFor(target);
    // A hang is recognised by waiting in vain, so this row takes the whole wait; 300 ms keeps it
    // short.
    request.wait = kind == QLatin1String("hang") ? 300ms : 5s;
    // Qt's client sends a request again, once, when the connection closes before any byte of an answer:
    // a client sees a drop only when the second try is dropped as well.
    const int count = kind == QLatin1String("drop") ? 2 : 1;
    // Counts the requests as the server saw them for this endpoint, which reveals a retry that the
    // client does not report.
    const auto requests = [this, &endpoint] {
        return m_sim->faults().stats().value(QStringLiteral("requests")).toObject().value(endpoint).toInt();
    };
    const int requestsBefore = requests();
    if (kind != QLatin1String("none")) {
        // The pieces make a spec such as youtube.page:status=503x1, or youtube.page:dropx2 for a
        // drop.
        const std::optional<FaultSpec> spec = FaultSpec::parse(
            endpoint + QLatin1Char(':') + kind + QStringLiteral("x") + QString::number(count));
        QVERIFY(spec);
        m_sim->faults().add(*spec);
    }
    const Reply reply = fetch(*m_manager, request);

    if (kind == QLatin1String("none")) {
        QVERIFY(readable(target, reply));
    } else if (kind == QLatin1String("status=503")) {
        QVERIFY(reply.finished);
        QCOMPARE(reply.status, 503);
        if (target == SimEndpoint::youtubePoll) // Google's JSON error, as the real endpoint sends it
            QCOMPARE(QJsonDocument::fromJson(reply.body)
                         .object()
                         .value(QStringLiteral("error"))
                         .toObject()
                         .value(QStringLiteral("code"))
                         .toInt(),
                503);
    } else if (kind == QLatin1String("hang")) {
        QVERIFY(reply.hung());
        // Status 0 means that not even a status line arrived.
        QCOMPARE(reply.status, 0);
    } else if (kind == QLatin1String("drop")) {
        QVERIFY(reply.finished);
        QCOMPARE(reply.status, 0);
        QVERIFY(reply.error != QNetworkReply::NoError);
        // One fetch gave two requests: this confirms the client's second try, and with it that a
        // single drop would have gone unnoticed.
        QCOMPARE(requests() - requestsBefore, 2);
    } else if (kind == QLatin1String("truncated")) {
        QVERIFY(reply.finished);
        QVERIFY(reply.status == 200 || reply.status == 206);
        if (target == SimEndpoint::rumbleEvents) {
            // The stream ends inside its first event.
            QVERIFY(!reply.body.isEmpty());
            QVERIFY(events(reply.body).isEmpty());
        } else {
            // A body cut short may surface as a network error or merely as fewer bytes than the
            // Content-Length promised; either is accepted.
            QVERIFY(reply.error != QNetworkReply::NoError || reply.body.size() < reply.contentLength);
        }
    } else if (kind == QLatin1String("malformed")) {
        // The status looks healthy, so the client can notice the damage only by reading the body.
        QCOMPARE(reply.status, 200);
        QVERIFY(!readable(target, reply));
    } else if (kind == QLatin1String("redirect")) {
        // Two addresses that send the client to each other.
        QCOMPARE(reply.status, target == SimEndpoint::youtubePoll ? 307 : 302);
        QVERIFY(!reply.location.isEmpty());
        QVERIFY(reply.location != request.url.toUtf8());
        // The first fault was used up by the first request, so the second address needs one of its
        // own. This one has no count and stays in the list after use.
        m_sim->faults().add(*FaultSpec::parse(endpoint + QStringLiteral(":redirect")));
        Request again = request;
        again.url = QString::fromUtf8(reply.location);
        const Reply second = fetch(*m_manager, again);
        QVERIFY(second.status >= 300 && second.status < 400);
        // Compared as QUrl, so the two addresses are matched by their parts and not by their raw
        // bytes. The second points back to the first, which closes the loop.
        QCOMPARE(QUrl(QString::fromUtf8(second.location)), QUrl(request.url));
    }
    // A fault for one request is used up by it.
    QVERIFY(m_sim->faults().entries().size() <= (kind == QLatin1String("redirect") ? 1 : 0));
}

// Both patterns are regular expressions. The absent pattern ^$ matches an empty body, so rows that
// use it only ask that the answer holds something.
void TestSimulator::endpointFaults_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("present"); // a pattern the body holds
    QTest::addColumn<QString>("absent");  // a pattern it does not

    QTest::newRow("page without initial data") << "youtube.page:nodata" << 200 << "<yt-live-chat-app>"
                                               << "ytInitialData";
    QTest::newRow("page without continuation") << "youtube.page:nocontinuation" << 200 << "ytInitialData"
                                               << "invalidationContinuationData";
    QTest::newRow("page with an empty token")
        << "youtube.page:emptycontinuation" << 200 << R"("continuation":"")"
        << "^$";
    QTest::newRow("poll with a numeric id") << "youtube.poll:wrongkind=id" << 200 << R"("id":12345)"
                                            << "^$";
    QTest::newRow("poll with a numeric timestamp")
        << "youtube.poll:wrongkind=timestamp" << 200 << R"("timestampUsec":\d)"
        << "^$";
    // The status stays 206 because the request still asks for a range and only the count is
    // missing. In the next row the same request gets 200.
    QTest::newRow("watch page without count") << "youtube.watch:nocount" << 206 << "ytInitialData"
                                              << "concurrentViewers";
    QTest::newRow("watch page ignoring the range") << "youtube.watch:norange" << 200 << "concurrentViewers"
                                                   << "^$";
    QTest::newRow("oEmbed array") << "youtube.oembed:notobject" << 200 << R"(^\[)"
                                  << "^$";
    QTest::newRow("oEmbed numeric title") << "youtube.oembed:wrongkind" << 200 << R"("title":42)"
                                          << "^$";
    QTest::newRow("manifest array") << "update.manifest:notobject" << 200 << R"(^\[)"
                                    << "^$";
    // Allows for spaces after the colon, and the \b ends the number, so a version of 20 would not
    // match.
    QTest::newRow("manifest numeric version") << "update.manifest:wrongkind" << 200 << R"("version":\s*2\b)"
                                              << "^$";
    // Any one of the three names would make this row fail, so the page must hold none of the
    // places a client could take the id from.
    QTest::newRow("Rumble page without video id") << "rumble.page:malformed" << 200 << "not available"
                                                  << "data-video-fid|video_id|data-id";
}

void TestSimulator::endpointFaults()
{
    QFETCH(QString, spec);
    QFETCH(int, status);
    QFETCH(QString, present);
    QFETCH(QString, absent);

    const std::optional<FaultSpec> fault = FaultSpec::parse(spec);
    QVERIFY(fault);
    // The endpoint is taken from the parsed spec, so a row need not name it twice, and the request
    // is ready before the fault can touch it.
    const Request request = requestFor(fault->endpoint);
    m_sim->faults().add(*fault);
    const Reply reply = fetch(*m_manager, request);

    QCOMPARE(reply.status, status);
    const QString body = QString::fromUtf8(reply.body);
    // On failure the first 300 characters of the body are shown, enough to see which answer came
    // without printing a whole page.
    QVERIFY2(body.contains(QRegularExpression(present)), qPrintable(body.left(300)));
    QVERIFY(!body.contains(QRegularExpression(absent)));
}

// These kinds concern the event stream itself. None of the rows has a count, so the fault stays in
// force for later connections of the same test.
void TestSimulator::eventStreamFaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("stall at once") << "stall";
    QTest::newRow("stall after two events") << "stall=2";
    QTest::newRow("oversized event") << "oversized";
    QTest::newRow("oversized to a size") << "oversized=5000";
    QTest::newRow("endless line") << "endless";
    QTest::newRow("split event") << "split";
    QTest::newRow("closed at once") << "truncated=0";
}

void TestSimulator::eventStreamFaults()
{
    QFETCH(QString, kind);

    Request request = requestFor(SimEndpoint::rumbleEvents);
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("rumble.events:") + kind));
    // Three messages events at 20 ms each end a normal connection well within this.
    request.wait = 400ms;
    // An endless line would fill memory until the wait ran out, so reading stops once the body
    // passes 300 KiB.
    if (kind == QLatin1String("endless"))
        request.enough = [](const QByteArray &body) { return body.size() > 300 * 1024; };
    const Reply reply = fetch(*m_manager, request);
    // Whatever happens to the stream afterwards, the headers have gone out, so even a stall at
    // once is seen as a 200.
    QCOMPARE(reply.status, 200);
    const QList<QByteArray> list = events(reply.body);

    if (kind == QLatin1String("stall")) {
        // Tells a stall from a close: the connection is still open with nothing in it, while the
        // truncated=0 case below has an equally empty body but is finished.
        QVERIFY(reply.hung());
        QVERIFY(reply.body.isEmpty());
    } else if (kind == QLatin1String("stall=2")) {
        QVERIFY(reply.hung());
        QCOMPARE(list.size(), 3); // the init and two messages events, then silence on an open connection
        QVERIFY(list.first().startsWith("event: init"));
    } else if (kind.startsWith(QLatin1String("oversized"))) {
        QVERIFY(reply.finished);
        QCOMPARE(list.size(), 5); // init, the big one, then the three normal messages events
        // Trimming takes off the line end that events() adds, so the size compared with 5000 is
        // that of the event's own text.
        const QByteArray big = list.at(1).trimmed();
        if (kind == QLatin1String("oversized"))
            QVERIFY(big.size() > 1024 * 1024);
        else
            QCOMPARE(big.size(), 5000);
        QVERIFY(eventData(big).isObject());
        // No rant rides on it, and it is not repeated by the next connection's init.
        QVERIFY(rantIds(big + "\n\n").isEmpty());
        // The normal events of the same connection did serve rants, so the missing rant above
        // belongs to the big event and not to the whole stream.
        QVERIFY(!toSet(servedIds(*m_sim, QStringLiteral("rumble"))).isEmpty());
        // The fault has no count and still applies, so this connection may carry a big event
        // again. Only the first event, the init, is measured, because that is where earlier
        // messages would be replayed.
        const Reply next = fetch(*m_manager, requestFor(SimEndpoint::rumbleEvents));
        QVERIFY(events(next.body).first().size() < 64 * 1024);
    } else if (kind == QLatin1String("endless")) {
        QVERIFY(reply.hung());
        QCOMPARE(list.size(), 1);
        // Everything after the last line end is the unfinished line. Reading stops past 307200
        // bytes and the line must exceed 262144, which leaves about 44 KiB for the init in front
        // of it.
        const QByteArray tail = reply.body.mid(reply.body.lastIndexOf('\n') + 1);
        QVERIFY(tail.startsWith("data: "));
        QVERIFY(tail.size() > 256 * 1024);
    } else if (kind == QLatin1String("split")) {
        QVERIFY(reply.finished);
        QCOMPARE(list.size(), 5); // init, the split one, three normal ones
        // The raw body is searched, because events() turns CRLF into LF and would hide which line
        // ends were sent.
        QVERIFY(reply.body.contains("\r\n\r\n"));
        for (const QByteArray &event : list)
            QVERIFY(eventData(event).isObject());
    } else if (kind == QLatin1String("truncated=0")) {
        QVERIFY(reply.finished);
        QVERIFY(reply.body.isEmpty());
    }
}

void TestSimulator::countedAndTimedFaults()
{
    const QString page = QStringLiteral("/live_chat?is_popout=1&v=") + VideoA;
    // Both faults wait on one endpoint. The second must not be touched while the first has a
    // request left, which gives 500, 503, 503 and then 200.
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("youtube.page:status=500x1")));
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("youtube.page:status=503x2")));
    // In order of addition, each for its count, then the page again.
    QCOMPARE(get(page).status, 500);
    QCOMPARE(get(page).status, 503);
    QCOMPARE(get(page).status, 503);
    QCOMPARE(get(page).status, 200);
    QVERIFY(m_sim->faults().entries().isEmpty());

    // A timed fault answers every request until its time is over.
    const QString rumblePage = QStringLiteral("/%1-live.html").arg(Slug);
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("rumble.page:status=503@300ms")));
    // Two answers in a row show that a request does not use up a timed fault as it would a counted
    // one.
    QCOMPARE(get(rumblePage).status, 503);
    QCOMPARE(get(rumblePage).status, 503);
    // The macro evaluates its expression again on each try, so a new request goes out every time
    // until the fault has expired and the page returns.
    QTRY_COMPARE_WITH_TIMEOUT(get(rumblePage).status, 200, 3000);
    QVERIFY(m_sim->faults().entries().isEmpty());

    const QJsonObject stats = m_sim->faults().stats();
    // One 500 and two 503 make three faults over four requests. The Rumble requests above are
    // counted under their own endpoint.
    QCOMPARE(
        stats.value(QStringLiteral("faultsApplied")).toObject().value(QStringLiteral("youtube.page")).toInt(),
        3);
    QCOMPARE(
        stats.value(QStringLiteral("requests")).toObject().value(QStringLiteral("youtube.page")).toInt(), 4);
}

void TestSimulator::faultsForOneStream()
{
    // The first of the two requests below names another video and must pass, although the fault is
    // already waiting on that endpoint.
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("youtube.watch/%1:status=403").arg(VideoB)));
    QCOMPARE(get(QStringLiteral("/watch?v=") + VideoA).status, 200);
    QCOMPARE(get(QStringLiteral("/watch?v=") + VideoB).status, 403);

    // A Rumble stream is named by its page slug (as the application knows it) or its fid.
    const QString other = QStringLiteral("vother9");
    // The two specs are crosswise to the addresses. This one names the stream by slug, though the
    // stream address holds the fid; the next uses the fid, though the page address holds the slug.
    // Both names therefore have to lead to the same stream.
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("rumble.events/%1:status=503").arg(Slug)));
    m_sim->faults().add(
        *FaultSpec::parse(QStringLiteral("rumble.page/%1:status=404").arg(RumbleSim::fidForSlug(other))));
    QCOMPARE(get(QStringLiteral("/%1-live.html").arg(Slug)).status, 200);
    QCOMPARE(get(QStringLiteral("/%1-live.html").arg(other)).status, 404);
    // Each stream has a fault on one endpoint only: Slug fails on its events and other on its
    // page. The 200 for other's events shows that neither the endpoint nor the stream alone is
    // enough to match.
    QCOMPARE(get(QStringLiteral("/chat/api/chat/%1/stream").arg(fid())).status, 503);
    QCOMPARE(get(QStringLiteral("/chat/api/chat/%1/stream").arg(RumbleSim::fidForSlug(other))).status, 200);
}

// Two endpoints, two forms of the wall and six cookies make 24 rows.
void TestSimulator::consentWall_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<bool>("walled");

    for (const char *endpoint : { "youtube.page", "youtube.watch" }) {
        for (const char *form : { "redirect", "page" }) {
            // Captures the loop variables by reference, which is sound because it is called within
            // the same pass of the loops.
            const auto row = [&](const char *name, const QByteArray &cookie, bool walled) {
                QTest::addRow("%s %s, %s", endpoint, form, name)
                    << QString::fromLatin1(endpoint) << QString::fromLatin1(form) << cookie << walled;
            };
            row("no cookie", {}, true);
            row("another cookie", "PREF=f6=40000000", true);
            // Having the cookie is not enough: without a value it does not count as consent.
            row("empty SOCS", "SOCS=", true);
            row("SOCS=CAI", "SOCS=CAI", false);
            // The cookie must be found between others in one header, not just at its start.
            row("SOCS among others", "PREF=x; SOCS=CAI; VISITOR=y", false);
            row("CONSENT=YES+", "CONSENT=YES+cb.20210328-17-p0.en+FX+000", false);
        }
    }
}

void TestSimulator::consentWall()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, form);
    QFETCH(QByteArray, cookie);
    QFETCH(bool, walled);

    const SimEndpoint target = *FaultSpec::endpointFromName(endpoint);
    // Queued before the request is built, which does no harm here: for the pop-out page and the
    // watch page, requestFor() sends nothing itself.
    m_sim->faults().add(*FaultSpec::parse(endpoint + QStringLiteral(":consent=") + form));
    Request request = requestFor(target);
    if (!cookie.isEmpty())
        request.headers.append(qMakePair(QByteArray("Cookie"), cookie));
    const Reply reply = fetch(*m_manager, request);

    // With consent the fault must leave the answer alone, so the ordinary check for the endpoint
    // applies.
    if (!walled) {
        QVERIFY(readable(target, reply));
        return;
    }
    if (form == QLatin1String("redirect")) {
        // To the consent host, carrying the page asked for; the host never resolves.
        QCOMPARE(reply.status, 302);
        const QUrl location(QString::fromUtf8(reply.location));
        QCOMPARE(location.host(), QStringLiteral("consent.youtube.invalid"));
        QCOMPARE(location.path(), QStringLiteral("/m"));
        // The address to return to is a query value inside another address, so it is
        // percent-decoded in full before it is parsed as one itself.
        const QUrl back(QUrlQuery(location).queryItemValue(QStringLiteral("continue"), QUrl::FullyDecoded));
        QCOMPARE(back.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(back.path(), QUrl(request.url).path());
        QCOMPARE(QUrlQuery(back).queryItemValue(QStringLiteral("v")), VideoA);
    } else {
        // The interstitial itself: its forms post to the consent host, and there is no initial data.
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.contains("<title>Before you continue to YouTube</title>"));
        QCOMPARE(
            reply.body.count("<form action=\"https://consent.youtube.invalid/save\" method=\"POST\">"), 2);
        // The value is matched only up to the colon, because the port differs from run to run.
        QVERIFY(reply.body.contains("<input type=\"hidden\" name=\"continue\" value=\"http://127.0.0.1:"));
        QVERIFY(reply.body.contains("<input type=\"hidden\" name=\"set_eom\" value=\"true\">"));
        QVERIFY(!reply.body.contains("ytInitialData"));
        QVERIFY(!reply.body.contains("concurrentViewers"));
    }
}

// A request that already carries consent is not one the wall applies to, so it must pass without
// using up the single count. The next request without a cookie then meets the wall, and the one
// after it gets the page again.
void TestSimulator::consentFaultKeepsItsCountForConsentedRequests()
{
    m_sim->faults().add(*FaultSpec::parse(QStringLiteral("youtube.page:consent=pagex1")));
    Request consented = requestFor(SimEndpoint::youtubePage);
    consented.headers.append(qMakePair(QByteArray("Cookie"), QByteArray("SOCS=CAI")));
    QVERIFY(readable(SimEndpoint::youtubePage, fetch(*m_manager, consented)));
    QCOMPARE(m_sim->faults().entries().size(), 1);
    QVERIFY(get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA).body.contains("Before you continue"));
    QVERIFY(readable(SimEndpoint::youtubePage, get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA)));
}

void TestSimulator::controlEndpoint()
{
    // Several faults in one body, one per line; blank lines and comments are skipped.
    Reply reply = control("POST", QStringLiteral("/_sim/faults"),
        "# start of the scenario\nyoutube.page:status=503x2\n\n  rumble.events:stall@10s\n");
    QCOMPARE(reply.status, 201);
    // Compared as parsed objects, so the order of members and the spacing do not matter. The ids
    // start at 1, and the spec text comes back without the spaces that were in front of it.
    QCOMPARE(QJsonDocument::fromJson(reply.body).object(),
        QJsonDocument::fromJson(R"({"added":[{"id":1,"spec":"youtube.page:status=503x2"},)"
                                R"({"id":2,"spec":"rumble.events:stall@10s"}]})")
            .object());

    // All or nothing: a bad line adds none of them.
    reply = control("POST", QStringLiteral("/_sim/faults"), "youtube.poll:hang\nyoutube.nope:hang\n");
    // The first line of this body is valid. The list of two entries read further down shows that
    // it was not added either.
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.startsWith("line 2: unknown endpoint 'youtube.nope'"), reply.body.constData());
    // A body with nothing but blanks and comments is an error, not a success that adds nothing.
    QCOMPARE(control("POST", QStringLiteral("/_sim/faults"), "\n# nothing\n").status, 400);

    // Uses one of the two counts, so the list shows one remaining and one applied for the first
    // fault.
    QCOMPARE(get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA).status, 503);
    reply = control("GET", QStringLiteral("/_sim/faults"));
    QCOMPARE(reply.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(reply.body).array();
    QCOMPARE(list.size(), 2);
    const QJsonObject first = list.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("remainingCount")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("applied")).toInt(), 1);
    // A limit the fault does not have is given as null: here the time, and for the timed stall
    // below the count.
    QVERIFY(first.value(QStringLiteral("remainingMs")).isNull());
    const QJsonObject second = list.at(1).toObject();
    QVERIFY(second.value(QStringLiteral("remainingCount")).isNull());
    // The stall was added for 10 s; asking for more than 5 s left allows for a slow run while
    // still showing that the value is in milliseconds.
    QVERIFY(second.value(QStringLiteral("remainingMs")).toDouble() > 5000);

    // The fault is removed with one count left, so the page request that follows succeeds. Its id
    // is not found a second time.
    QCOMPARE(control("DELETE", QStringLiteral("/_sim/faults/1")).status, 200);
    QCOMPARE(control("DELETE", QStringLiteral("/_sim/faults/1")).status, 404);
    QCOMPARE(get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA).status, 200);
    reply = control("DELETE", QStringLiteral("/_sim/faults"));
    // Only the stall is left by now, so one entry is cleared.
    QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("cleared")).toInt(), 1);
    QCOMPARE(control("GET", QStringLiteral("/_sim/faults")).body.trimmed(), QByteArray("[]"));

    reply = control("GET", QStringLiteral("/_sim/stats"));
    const QJsonObject stats = QJsonDocument::fromJson(reply.body).object();
    // The pop-out page was requested twice, once with the fault and once after its removal, hence
    // two requests and one fault applied.
    QCOMPARE(
        stats.value(QStringLiteral("requests")).toObject().value(QStringLiteral("youtube.page")).toInt(), 2);
    QCOMPARE(
        stats.value(QStringLiteral("faultsApplied")).toObject().value(QStringLiteral("youtube.page")).toInt(),
        1);
    // Fetching a page serves no paid message; polls and event streams do, and this test uses
    // neither.
    QCOMPARE(stats.value(QStringLiteral("served")).toInt(), 0);
    QCOMPARE(stats.value(QStringLiteral("paidPaused")).toBool(), false);

    // A known address with the wrong method gives 405, an unknown address 404.
    QCOMPARE(control("PUT", QStringLiteral("/_sim/faults")).status, 405);
    QCOMPARE(control("GET", QStringLiteral("/_sim/paid/pause")).status, 405);
    QCOMPARE(control("GET", QStringLiteral("/_sim/nothing")).status, 404);
}

void TestSimulator::servedLogMatchesWhatClientsReceived()
{
    // YouTube: three polls, one of them cut short; the log holds what the complete answers carried.
    QSet<QString> received;
    QString token = firstToken(get(QStringLiteral("/live_chat?is_popout=1&v=") + VideoA).body);
    // Four requests go out: rounds 0, 2 and 3 get complete answers, and round 1 is cut.
    for (int poll = 0; poll < 4; ++poll) {
        if (poll == 1)
            m_sim->faults().add(*FaultSpec::parse(QStringLiteral("youtube.poll:truncatedx1")));
        const Reply reply = fetch(*m_manager, pollRequest(VideoA, token));
        if (poll == 1) {
            QVERIFY(!readable(SimEndpoint::youtubePoll, reply));
            // The received set still holds the one id from round 0, and the log must not have
            // grown: a message in an answer that was cut short does not count as served.
            QCOMPARE(m_sim->servedLog().size(), received.size());
            continue; // the client sends the same token again
        }
        QVERIFY(readable(SimEndpoint::youtubePoll, reply));
        // Answers repeat earlier messages, but the set keeps one of each, so it can be compared
        // with a log that lists a message once.
        collectPaidIds(QJsonDocument::fromJson(reply.body).object(), &received);
        token = nextToken(reply.body);
    }
    QCOMPARE(received.size(), 3); // messages 0 to 2 (each later answer repeats the one before)
    QCOMPARE(toSet(servedIds(*m_sim, QStringLiteral("youtube"))), received);
    // Here the order is compared too, between the chat simulator's own list and the shared log.
    QCOMPARE(m_chat->servedPaidIds(), servedIds(*m_sim, QStringLiteral("youtube")));

    // Rumble: a whole connection (it closes after three events); its rants are exactly the log's.
    const Reply stream = fetch(*m_manager, requestFor(SimEndpoint::rumbleEvents));
    QVERIFY(stream.finished);
    const QStringList rants = rantIds(stream.body);
    QCOMPARE(rants.size(), 3);
    QCOMPARE(servedIds(*m_sim, QStringLiteral("rumble")), rants);
    // The three YouTube entries fill places 0 to 2, so place 3 is the first rant.
    const ServedMessage &rant = m_sim->servedLog().messages().at(received.size());
    QCOMPARE(rant.streamId, Slug);
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\$\d+\.\d\d$)")).match(rant.amountRaw).hasMatch());
    QVERIFY(rant.servedAt > 0);

    // Over the control endpoint as JSON lines, from any point on.
    const QList<QByteArray> lines = control("GET", QStringLiteral("/_sim/served")).body.trimmed().split('\n');
    QCOMPARE(lines.size(), received.size() + rants.size());
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    // The sequence number of the last of six lines is 6, so numbering starts at 1 and runs across
    // both platforms.
    QCOMPARE(last.value(QStringLiteral("seq")).toInt(), lines.size());
    QCOMPARE(last.value(QStringLiteral("platform")).toString(), QStringLiteral("rumble"));
    QCOMPARE(last.value(QStringLiteral("streamId")).toString(), Slug);
    QCOMPARE(last.value(QStringLiteral("id")).toString(), rants.last());
    QVERIFY(last.value(QStringLiteral("amountRaw")).toString().startsWith(QLatin1Char('$')));
    // With six lines this asks from 5 and gets the sixth alone: the parameter is the number of
    // records to skip, so a reader can pass the last seq it has seen.
    QCOMPARE(control("GET", QStringLiteral("/_sim/served?from=%1").arg(lines.size() - 1)).body.trimmed(),
        lines.last());

    // And to a file, line by line as they are served.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("served.jsonl"));
    QString error;
    // Six messages are in the log already; the comparison at the end shows that they are not
    // written to the file, only what is served from now on.
    QVERIFY2(m_sim->servedLog().writeTo(path, &error), qPrintable(error));
    const Reply more = fetch(*m_manager, requestFor(SimEndpoint::rumbleEvents));
    const QStringList moreRants = rantIds(more.body);
    // Read back while the simulator is still running, so the lines have to reach the file as they
    // are served and not when it is closed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList fileIds;
    for (const QByteArray &line : file.readAll().trimmed().split('\n'))
        fileIds.append(QJsonDocument::fromJson(line).object().value(QStringLiteral("id")).toString());
    // The init repeats rants already logged; only the new ones are added.
    QCOMPARE(fileIds, moreRants.mid(moreRants.size() - 3));
}

void TestSimulator::rumbleIdsUniqueAcrossStreamsAndStableOnReplay()
{
    QList<QStringList> perStream;
    // Three chats run one after another on the same server, which would give equal ids if they
    // were numbered per stream without the stream in them.
    for (const QString &slug :
        { QStringLiteral("vone1"), QStringLiteral("vtwo2"), QStringLiteral("vthree3") }) {
        get(QStringLiteral("/%1-live.html").arg(slug));
        const Reply stream = get(QStringLiteral("/chat/api/chat/%1/stream").arg(RumbleSim::fidForSlug(slug)));
        perStream.append(rantIds(stream.body));
        QCOMPARE(perStream.last().size(), 3);
    }
    QSet<QString> all;
    for (const QStringList &ids : perStream)
        all.unite(toSet(ids));
    // Three rants from each of three streams stay nine in the set, so no id is shared.
    QCOMPARE(all.size(), 9);

    // A new connection's init repeats the stream's recent rants under the same ids.
    const Reply again
        = get(QStringLiteral("/chat/api/chat/%1/stream").arg(RumbleSim::fidForSlug(QStringLiteral("vone1"))));
    const QList<QByteArray> list = events(again.body);
    QVERIFY(list.first().startsWith("event: init"));
    // The blank line is added again because events() removed it, and without it rantIds() would
    // see no complete event.
    QCOMPARE(rantIds(list.first() + "\n\n"), perStream.first());
    // Nine from the first round and three new ones from this connection make 12; the three
    // replayed in the init are not logged again.
    QCOMPARE(m_sim->servedLog().size(), 12);

    // YouTube ids carry the video id.
    QSet<QString> youtube;
    // One poll with the page's first token returns just message 0 of its video, so the ids differ
    // by video alone.
    for (const QString &video : { VideoA, VideoB }) {
        const QString token = firstToken(get(QStringLiteral("/live_chat?is_popout=1&v=") + video).body);
        collectPaidIds(
            QJsonDocument::fromJson(fetch(*m_manager, pollRequest(video, token)).body).object(), &youtube);
    }
    QCOMPARE(youtube,
        (QSet<QString> { QStringLiteral("sim-abcDEF12345-0"), QStringLiteral("sim-bbbbbbbbbbb-0") }));
}

// Pausing stops paid messages but not the streams themselves. It is tested on the Rumble stream
// through the control endpoint, then on a live YouTube chat through the setter.
void TestSimulator::pausedPaidMessages()
{
    QCOMPARE(control("POST", QStringLiteral("/_sim/paid/pause")).status, 200);
    QVERIFY(m_sim->paidPaused());
    Reply stream = fetch(*m_manager, requestFor(SimEndpoint::rumbleEvents));
    // The init and three messages events still arrive, so only the rants are held back.
    QCOMPARE(events(stream.body).size(), 4);
    QVERIFY(rantIds(stream.body).isEmpty());

    // Live YouTube holds its token while paused: no new paid message, the same ones after.
    PlatformSimulator live;
    QVERIFY(live.listen());
    YouTubeChatSim *chat = YouTubeChatSim::install(live, YouTubeChatSim::Mode::live);
    // Paid messages fall due 1 ms apart, so a short wait later on is enough to fill an answer.
    chat->setPaidInterval(1ms);
    live.setPaidPaused(true);
    Request page;
    page.url = live.origin() + QStringLiteral("/live_chat?is_popout=1&v=") + VideoA;
    const QString token = firstToken(fetch(*m_manager, page).body);
    Request poll = pollRequest(VideoA, token);
    // The request was built for m_sim, so the address and the two headers that name its origin are
    // moved to the live server; the token already came from there.
    poll.url.replace(m_sim->origin(), live.origin());
    for (auto &header : poll.headers) {
        if (header.first == "Origin" || header.first == "Referer")
            header.second.replace(m_sim->origin().toUtf8(), live.origin().toUtf8());
    }
    QSet<QString> ids;
    collectPaidIds(QJsonDocument::fromJson(fetch(*m_manager, poll).body).object(), &ids);
    QVERIFY(ids.isEmpty());

    QCOMPARE(control("POST", QStringLiteral("/_sim/paid/resume")).status, 200);
    // The init has nothing to replay, since no rant was served during the pause, so the three
    // found are all new.
    stream = fetch(*m_manager, requestFor(SimEndpoint::rumbleEvents));
    QCOMPARE(rantIds(stream.body).size(), 3);
    live.setPaidPaused(false);
    // Lets several 1 ms intervals pass before the very same request is sent again: the token from
    // before the pause must still be good.
    QTest::qWait(5);
    collectPaidIds(QJsonDocument::fromJson(fetch(*m_manager, poll).body).object(), &ids);
    QCOMPARE(ids.size(), 5); // the most one answer holds
}

// Provides a main with a QCoreApplication, which gives the network classes their event loop
// without needing a display. The moc file is included below because the Q_OBJECT class is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
