/*
 * Checks the reading of live viewer counts from YouTube watch pages and the lookup of a video's
 * title, channel and thumbnail. The scope widens step by step: the text search alone, one read by
 * a Poller, then a ViewerCountService that starts, replaces and stops pollers by stream id.
 * Requests go to a local HttpServer or a PlatformSimulator, because the options carry that
 * server's origin. Tests of single reads run Poller::_fetch to its end themselves; tests of the
 * service wait for counts or requests to arrive. Many also compare the log lines, which init
 * empties before each test and row.
 */
#include "FaultSpec.h"
#include "HttpExchange.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "PlatformSimulator.h"
#include "TestSupport.h"
#include "ViewerCountPoller.h"
#include "ViewerCountService.h"
#include "YouTubeMeta.h"
#include "YouTubeWatchSim.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace std::chrono_literals;
using viewercount_detail::Poller;

Q_DECLARE_METATYPE(std::optional<FetchedMeta>)

namespace {

// The address names the public host, yet the service's requests arrive at the test server, because
// the options carry that server's origin.
StreamRef youtubeRef(const QString &id)
{
    return StreamRef { Platform::youtube, id, QStringLiteral("https://www.youtube.com/watch?v=") + id };
}

// Counts the requests whose query has exactly this video in v, from the server's full list; a
// request without v gives an empty text and does not count.
int requestsFor(const HttpServer &server, const QString &videoId)
{
    int count = 0;
    for (const HttpRequest &request : server.requests()) {
        if (request.query().queryItemValue(QStringLiteral("v")) == videoId)
            ++count;
    }
    return count;
}

// True once the server's request count stops changing over a few hundred milliseconds. Requests already on
// their way when their read was aborted may still arrive late on a loaded machine, but a running timer
// keeps adding more.
bool requestsSettle(const HttpServer &server)
{
    // Gives up after 30 rounds of 400 ms, 12 seconds in all. One round spans eight ticks of the 50
    // ms interval the polling tests use, so a timer still running shows up within it.
    for (int attempt = 0; attempt < 30; ++attempt) {
        const qsizetype before = server.requests().size();
        QTest::qWait(400);
        if (server.requests().size() == before)
            return true;
    }
    return false;
}

// Holds no digit and no quote, so the count search can find nothing in it.
QByteArray filler(qsizetype bytes)
{
    return QByteArray(bytes, 'x');
}

} // namespace

class TestViewerCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void parseYouTube_data();
    void parseYouTube();

    void fetch_data();
    void fetch();
    void fetchReadsOnlyTheFirstBytesWhenRangeIsIgnored();
    void fetchThroughSimulator_data();
    void fetchThroughSimulator();
    void simulatorServesTheRange();
    void consentWall_data();
    void consentWall();

    void startPollingTwiceKeepsOnePoller();
    void rumbleStreamRemovesPollerAndStartsNone();
    void stopPollingAndDisposeAllEndTheTicks();
    void stoppedPollerFinishesItsReadThenGoes();
    void destroyedServiceReportsNothing();

    void metaFetch_data();
    void metaFetch();
    void metaRequestThroughSimulator();
    void metaTimeLimit();
    void metaCarriesNoCookies();

private:
    // The interval of one hour keeps the timer from adding a read of its own to tests that need
    // just one; tests of repeated polling pass 50 ms. The consent cookie keeps its default, which
    // fetch and consentWall rely on.
    ViewerCountOptions options(const HttpServer &server, std::chrono::milliseconds interval = 1h,
        std::chrono::milliseconds timeout = 10s) const
    {
        ViewerCountOptions result;
        result.youtubeOrigin = server.origin();
        result.interval = interval;
        result.requestTimeout = timeout;
        return result;
    }

    // The lines the services write (the tests also check that nothing is written).
    std::unique_ptr<TestSupport::LogCapture> m_log;
};

void TestViewerCount::initTestCase()
{
    // The categories of both the poller and the lookup are captured for all tests, so an empty
    // list means that neither of them wrote anything.
    m_log = std::make_unique<TestSupport::LogCapture>(
        QByteArrayList { "zellmark.viewers", "zellmark.youtube.meta" }, TestSupport::LogCapture::Forward::no);
}

void TestViewerCount::init()
{
    m_log->clear();
}

void TestViewerCount::cleanupTestCase()
{
    m_log.reset();
}

// The rows fix the order in which the page is searched: the concurrentViewers member, then a pair
// of text runs, then an aria-label, then loose text. A form counts only when those before it match
// nothing, wherever in the page they stand; within one form the first match wins.
void TestViewerCount::parseYouTube_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("expected"); // -1: none

    QTest::newRow("member, quoted") << R"({"isLive":true,"concurrentViewers":"1234"})" << 1234;
    QTest::newRow("member, unquoted, spaced") << R"("concurrentViewers":  56,)" << 56;
    // C2 A0 is the no-break space in UTF-8, which has to pass as white space before the value.
    QTest::newRow("member, no-break space")
        << QString::fromUtf8("\"concurrentViewers\":\xC2\xA0\"77\"") << 77;
    QTest::newRow("member, largest int") << R"("concurrentViewers":"2147483647")" << 2147483647;
    // Text runs with 9,999 and a label with 8 come earlier in this page, and still lose to the
    // member at the end.
    QTest::newRow("member wins over an earlier watching-now text")
        << R"({"runs":[{"text":"9,999"},{"text":" watching now"}]} aria-label="8 watching now" )"
           R"({"concurrentViewers":"1234"})"
        << 1234;
    // null has no digits to match, so the search goes on to the next member, which gives 5.
    QTest::newRow("member's first readable match")
        << R"("concurrentViewers":null,"concurrentViewers":"5")" << 5;
    // 99999999999 is past the largest int, 2147483647. The member did match, so the result is
    // none, and the readable 1,234 in the later forms is not used.
    QTest::newRow("member too large ends the search")
        << R"("concurrentViewers":"99999999999" {"text":"1,234"},{"text":" watching now"} 1,234 watching now)"
        << -1;
    QTest::newRow("text runs") << R"("viewCount":{"runs":[{"text":"12,345"},{"text":" watching now"}]})"
                               << 12345;
    QTest::newRow("text runs, spaced objects")
        << "{\"text\":\"42\" }\n , {\n\"text\":\"   watching now\"}" << 42;
    QTest::newRow("text runs win over an earlier label")
        << R"(aria-label="7 watching now" {"text":"8"},{"text":" watching now"})" << 8;
    // The exclamation mark rules out the text run with 9, and the loose text with 10 is what
    // remains.
    QTest::newRow("text run must be exactly watching now")
        << R"({"text":"9"},{"text":" watching now!"} 10 watching now)" << 10;
    QTest::newRow("label wins over an earlier loose text")
        << R"(5 watching now <span aria-label="6 watching now">)" << 6;
    QTest::newRow("loose text with thousands comma") << "<div>1,234 watching now</div>" << 1234;
    QTest::newRow("loose text, first match") << "3 watching now, later 4 watching now" << 3;
    QTest::newRow("loose text, line break") << "1,234\nwatching\tnow" << 1234;
    QTest::newRow("loose text too large") << "99999999999 watching now" << -1;
    QTest::newRow("no white space before watching") << "1234watching now" << -1;
    QTest::newRow("case matters") << "1,234 Watching Now" << -1;
    // The bytes are the full-width digits one and two, U+FF11 and U+FF12, which a Unicode-aware
    // digit class would accept.
    QTest::newRow("digits are ASCII only")
        << QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92 watching now") << -1;
    QTest::newRow("nothing") << "<html><body>Premieres soon</body></html>" << -1;
    QTest::newRow("ended stream (real page)") << QString::fromUtf8(
        TestSupport::readTestData(QStringLiteral("youtube/watch_page_2021_ended_stream_ja_replay.html")))
                                              << -1;
}

void TestViewerCount::parseYouTube()
{
    QFETCH(QString, page);
    QFETCH(int, expected);

    const std::optional<int> count = ViewerCountService::parseYouTube(page);
    // -1 stands for none in the table. The second comparison is needed too: a parser that returned
    // a real -1 would pass the first one.
    QCOMPARE(count.value_or(-1), expected);
    QCOMPARE(count.has_value(), expected >= 0);
}

// Rows with an error status carry the same readable page as the good ones, so the status alone has
// to decide that nothing is reported. A good answer without a count is no failure and logs
// nothing.
void TestViewerCount::fetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::addColumn<QString>("line"); // %1: the watch address; empty: nothing logged

    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray page = R"(<script>var ytInitialData = {"concurrentViewers":"321"};</script>)";
    QTest::newRow("200") << 200 << html << page << 321 << QString();
    QTest::newRow("206") << 206 << html << page << 321 << QString();
    QTest::newRow("403") << 403 << html << page << -1 << QStringLiteral("[ViewerCount] HTTP 403 for %1");
    QTest::newRow("503") << 503 << html << page << -1 << QStringLiteral("[ViewerCount] HTTP 503 for %1");
    QTest::newRow("404") << 404 << html << page << -1 << QStringLiteral("[ViewerCount] HTTP 404 for %1");
    QTest::newRow("no count") << 200 << html << QByteArray("<html>offline</html>") << -1 << QString();
    // A range can end inside a multi-byte character; that is not a broken page.
    QTest::newRow("range ends inside a character") << 206 << html << page + "\xE2\x80" << 321 << QString();
    // E9 is a letter in ISO-8859-1 but broken as UTF-8 here, so the count comes out only if the
    // declared charset is used.
    QTest::newRow("declared charset") << 200 << QByteArray("text/html; charset=ISO-8859-1")
                                      << QByteArray("caf\xE9 2,500 watching now") << 2500 << QString();
    // FF and FE occur nowhere in valid UTF-8. Unlike the cut-off character at the end of a range,
    // they make the whole page refused, even though a count follows in plain ASCII.
    QTest::newRow("broken text")
        << 200 << html << QByteArray("\xFF\xFE 2,500 watching now") << -1
        << QStringLiteral("[ViewerCount] error: the page is not valid text in its declared charset");
}

void TestViewerCount::fetch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    QFETCH(QString, line);

    HttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const HttpRequest &, HttpResponder *responder) {
        responder->send(status, body, { { "Content-Type", contentType } });
    });

    const QString url = server.origin() + QStringLiteral("/watch?v=abcdefghijk");
    QList<int> counts;
    Poller poller(
        url, [&](int count) { counts.append(count); }, options(server));
    // One read is run directly. No polling has been started, so the comparisons below may expect
    // exactly one request and at most one count.
    QCoro::waitFor(poller._fetch());

    QCOMPARE(counts, expected >= 0 ? QList<int> { expected } : QList<int> {});
    // arg on a text without a place marker makes Qt print a warning, so only lines with %1 are
    // filled in.
    QCOMPARE(m_log->lines(),
        line.isEmpty() ? QStringList {}
                       : QStringList { line.contains(QLatin1String("%1")) ? line.arg(url) : line });

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest &request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/watch?v=abcdefghijk"));
    // Both ends of a byte range are included, so this asks for 200001 bytes.
    QCOMPARE(request.header("Range"), QByteArray("bytes=0-200000"));
    QCOMPARE(request.header("User-Agent"), QByteArray(Poller::UserAgent));
    // The consent cookie only, so that visitors from Europe get the page rather than the consent question.
    QCOMPARE(request.header("cookie"), QByteArray("SOCS=CAI"));
}

void TestViewerCount::fetchReadsOnlyTheFirstBytesWhenRangeIsIgnored()
{
    // A server that ignores the range and keeps sending: the read stops at the bound without waiting for
    // the end (which never comes), and a count lying past the bound is never seen.
    QByteArray within = filler(150000) + "<span>1,234 watching now</span>";
    // within is 150031 bytes long, so 99969 bytes of filler put the member at offset 250000, past
    // the 200001 bytes asked for. Since the member wins over loose text, reading too far would
    // report 999 instead of 1234.
    QByteArray beyond = filler(250000 - within.size()) + R"("concurrentViewers":"999")" + filler(500000);
    // The responder may be gone once the client has closed the connection; a QPointer then turns
    // null, and the call that ends the stream is skipped.
    QPointer<HttpResponder> open;
    HttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const HttpRequest &, HttpResponder *responder) {
        open = responder;
        responder->beginStream(200, { { "Content-Type", "text/html; charset=utf-8" } });
        responder->write(within);
        responder->write(beyond);
    });

    QList<int> counts;
    // A read that waited for the end would run into these 30 seconds and log a time-out, which the
    // empty log below rules out.
    Poller poller(
        server.origin() + QStringLiteral("/watch?v=abc"), [&](int count) { counts.append(count); },
        options(server, 1h, 30s));
    QCoro::waitFor(poller._fetch());

    QCOMPARE(counts, QList<int> { 1234 });
    QCOMPARE(m_log->lines(), QStringList {});
    if (open)
        open->end();
}

void TestViewerCount::fetchThroughSimulator_data()
{
    QTest::addColumn<YouTubeWatchSim::WatchFault>("fault");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::addColumn<QString>("line"); // %1: the watch address

    QTest::newRow("ranged answer") << YouTubeWatchSim::WatchFault::none << 4321 << QString();
    QTest::newRow("range ignored") << YouTubeWatchSim::WatchFault::ignoreRange << 4321 << QString();
    QTest::newRow("not live") << YouTubeWatchSim::WatchFault::noCount << -1 << QString();
    QTest::newRow("forbidden") << YouTubeWatchSim::WatchFault::forbidden << -1
                               << QStringLiteral("[ViewerCount] HTTP 403 for %1");
    QTest::newRow("server error") << YouTubeWatchSim::WatchFault::serverError << -1
                                  << QStringLiteral("[ViewerCount] HTTP 503 for %1");
    // The 300 ms in the text must match the limit fetchThroughSimulator gives this row.
    QTest::newRow("hang past the time limit")
        << YouTubeWatchSim::WatchFault::hang << -1
        << QStringLiteral("[ViewerCount] error: timed out after 300 ms");
}

void TestViewerCount::fetchThroughSimulator()
{
    QFETCH(YouTubeWatchSim::WatchFault, fault);
    QFETCH(int, expected);
    QFETCH(QString, line);

    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim *watch = YouTubeWatchSim::install(simulator);
    watch->setViewers(QStringLiteral("live0000001"), 4321);
    watch->setWatchFault(fault, 1);

    const QString url = simulator.origin() + QStringLiteral("/watch?v=live0000001");
    QList<int> counts;
    // Only the hang waits for its time limit; the other rows get a generous one.
    const auto timeout = fault == YouTubeWatchSim::WatchFault::hang ? 300ms : 20s;
    Poller poller(
        url, [&](int count) { counts.append(count); }, options(simulator.server(), 1h, timeout));
    QCoro::waitFor(poller._fetch());

    QCOMPARE(counts, expected >= 0 ? QList<int> { expected } : QList<int> {});
    QCOMPARE(m_log->lines(),
        line.isEmpty() ? QStringList {}
                       : QStringList { line.contains(QLatin1String("%1")) ? line.arg(url) : line });

    // The fault was for one request only: the next read finds the count.
    Poller next(
        url, [&](int count) { counts.append(count); }, options(simulator.server(), 1h, 20s));
    QCoro::waitFor(next._fetch());
    // On an empty list the index is -1, for which value returns 0 where operator[] would assert;
    // the test then fails with a readable comparison.
    QCOMPARE(counts.value(counts.size() - 1), 4321);
}

// Checks the simulator rather than the poller: the other tests show something about ranges only if
// it cuts its page as a real server would.
void TestViewerCount::simulatorServesTheRange()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator);
    QNetworkAccessManager manager;

    QNetworkRequest request(QUrl(simulator.origin() + QStringLiteral("/watch?v=abc")));
    request.setRawHeader("Range", "bytes=0-200000");
    const HttpResult ranged = QCoro::waitFor(sendHttp(&manager, request, "GET"));
    QVERIFY2(ranged.ok(), qPrintable(ranged.error));
    QCOMPARE(ranged.status, 206);
    QCOMPARE(ranged.body.size(), 200001);
    QVERIFY(ranged.header("Content-Range").startsWith("bytes 0-200000/"));

    const HttpResult whole = QCoro::waitFor(sendHttp(&manager, QNetworkRequest(request.url()), "GET"));
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body.size() > 400000);
    QVERIFY(whole.body.startsWith(ranged.body));
    // Deep in the embedded data, yet within the range.
    const qsizetype at = whole.body.indexOf("\"concurrentViewers\":\"1234\"");
    // indexOf gives -1 when the text is missing, and this comparison catches that as well.
    QVERIFY(at > 100000);
    // The member is 26 bytes long, so 30 bytes after its start lies past its end: the range holds
    // it as a whole.
    QVERIFY(at + 30 < 200001);
}

// Two forms of the wall, each met with and without the consent cookie. how matters only in the
// rows without it; with the cookie the test returns before the log text is compared.
void TestViewerCount::consentWall_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("cookie");
    QTest::addColumn<QString>("how"); // what the log says the page answered with

    const QString redirect = QStringLiteral("a redirect to https://consent.youtube.invalid/m?continue=");
    const QString page = QStringLiteral("the consent page");
    QTest::newRow("redirect, consent cookie sent") << "redirect" << true << redirect;
    QTest::newRow("redirect, no cookie") << "redirect" << false << redirect;
    QTest::newRow("page, consent cookie sent") << "page" << true << page;
    QTest::newRow("page, no cookie") << "page" << false << page;
}

void TestViewerCount::consentWall()
{
    QFETCH(QString, form);
    QFETCH(bool, cookie);
    QFETCH(QString, how);

    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator)->setViewers(QStringLiteral("live0000001"), 4321);
    // A visitor from Europe: every watch page request without consent meets the interstitial.
    QString error;
    // The spec reads, for example, youtube.watch:consent=page. One that does not parse leaves the
    // optional empty, so that is checked before the value is used below.
    const std::optional<FaultSpec> wall
        = FaultSpec::parse(QStringLiteral("youtube.watch:consent=") + form, &error);
    QVERIFY2(wall, qPrintable(error));
    simulator.faults().add(*wall);

    // The default cookie lets the read past the wall; clearing it gives a visitor who has not
    // consented.
    ViewerCountOptions withOrWithout = options(simulator.server());
    if (!cookie)
        withOrWithout.consentCookie.clear();
    const QString url = simulator.origin() + QStringLiteral("/watch?v=live0000001");
    QList<int> counts;
    Poller poller(
        url, [&](int count) { counts.append(count); }, withOrWithout);
    QCoro::waitFor(poller._fetch());
    QCoro::waitFor(poller._fetch());

    // The redirect is not followed: two reads, two requests.
    QCOMPARE(simulator.server().requests().size(), 2);
    if (cookie) {
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        QCOMPARE(counts, (QList<int> { 4321, 4321 }));
        QCOMPARE(m_log->lines(), QStringList {});
        return;
    }
    QCOMPARE(counts, QList<int> {});
    // Logged once, however often the wall is met.
    QCOMPARE(m_log->lines().size(), 1);
    const QString line = QStringLiteral("[ViewerCount] YouTube asked for cookie consent: ") + url
        + QStringLiteral(" answered with ") + how;
    QVERIFY2(m_log->lines().constFirst().startsWith(line), qPrintable(m_log->lines().constFirst()));
}

// Pollers are kept by stream id: starting the same id again replaces poller and callback rather
// than adding one.
void TestViewerCount::startPollingTwiceKeepsOnePoller()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator);
    const auto service = std::make_unique<ViewerCountService>(options(simulator.server(), 50ms));

    int first = 0;
    int second = 0;
    service->startPolling(youtubeRef(QStringLiteral("abc")), [&](int) { ++first; });
    service->startPolling(youtubeRef(QStringLiteral("abc")), [&](int) { ++second; });
    QCOMPARE(service->pollerCount(), 1);
    QVERIFY(service->isPolling(QStringLiteral("abc")));
    QTRY_VERIFY_WITH_TIMEOUT(second >= 5, 10000);

    service->stopPolling(QStringLiteral("abc"));
    // A stopped poller stays a child of the service until its read has ended. Once none is left,
    // no read is open and the sums below can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(service->findChildren<Poller *>().isEmpty(), 10000);
    // The replaced poller's first read may still have reported once; every request came from one tick of
    // one poller and gave one count.
    QVERIFY(first <= 1);
    QCOMPARE(requestsFor(simulator.server(), QStringLiteral("abc")), first + second);
}

// The id is the key whatever the platform, so starting a Rumble stream with an id in use ends the
// YouTube poller of that id. Rumble itself gets none, and its callback stays unused.
void TestViewerCount::rumbleStreamRemovesPollerAndStartsNone()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator);
    ViewerCountService service(options(simulator.server(), 50ms));

    int youtube = 0;
    int rumble = 0;
    service.startPolling(youtubeRef(QStringLiteral("same-id")), [&](int) { ++youtube; });
    QTRY_VERIFY(youtube >= 1);

    service.startPolling(StreamRef { Platform::rumble, QStringLiteral("same-id"),
                             QStringLiteral("https://rumble.com/v1abc-same-id.html") },
        [&](int) { ++rumble; });
    QCOMPARE(service.pollerCount(), 0);
    QVERIFY(!service.isPolling(QStringLiteral("same-id")));
    QTRY_VERIFY_WITH_TIMEOUT(service.findChildren<Poller *>().isEmpty(), 10000);

    // Taken only after the last poller has gone, or a read under way could still raise it. The 400
    // ms that follow are eight intervals.
    const qsizetype requests = simulator.server().requests().size();
    QTest::qWait(400);
    QCOMPARE(simulator.server().requests().size(), requests);
    QCOMPARE(rumble, 0);
}

// Contrasts the two ways to stop: stopPolling ends one id and leaves the others ticking, while
// disposeAll ends them all at once together with their open reads.
void TestViewerCount::stopPollingAndDisposeAllEndTheTicks()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator);
    ViewerCountService service(options(simulator.server(), 50ms));

    int a = 0;
    int b = 0;
    int c = 0;
    service.startPolling(youtubeRef(QStringLiteral("aaa")), [&](int) { ++a; });
    service.startPolling(youtubeRef(QStringLiteral("bbb")), [&](int) { ++b; });
    service.startPolling(youtubeRef(QStringLiteral("ccc")), [&](int) { ++c; });
    QTRY_VERIFY_WITH_TIMEOUT(a >= 3 && b >= 3 && c >= 3, 10000);

    service.stopPolling(QStringLiteral("aaa"));
    service.stopPolling(QStringLiteral("unknown"));
    QCOMPARE(service.pollerCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(service.findChildren<Poller *>().size() == 2, 10000);
    const int aRequests = requestsFor(simulator.server(), QStringLiteral("aaa"));
    const int bBefore = b;
    // bbb serves as the clock: while it gets three more counts, aaa must get no request. That
    // holds on a slow machine too, where a fixed wait could end before a single tick.
    QTRY_VERIFY_WITH_TIMEOUT(b >= bBefore + 3, 10000);
    QCOMPARE(requestsFor(simulator.server(), QStringLiteral("aaa")), aRequests);

    service.disposeAll();
    QCOMPARE(service.pollerCount(), 0);
    // Reads under way end with disposeAll: not even they report.
    const int bAfter = b;
    const int cAfter = c;
    QVERIFY(requestsSettle(simulator.server()));
    QCOMPARE(b, bAfter);
    QCOMPARE(c, cAfter);
    QVERIFY(service.findChildren<Poller *>().isEmpty());

    // The service serves again after disposeAll.
    service.startPolling(youtubeRef(QStringLiteral("aaa")), [&](int) { ++a; });
    const int aBefore = a;
    QTRY_VERIFY_WITH_TIMEOUT(a > aBefore, 10000);
}

void TestViewerCount::stoppedPollerFinishesItsReadThenGoes()
{
    QPointer<HttpResponder> waiting;
    HttpServer server;
    QVERIFY(server.listen());
    // The handler keeps the request unanswered, so the test decides when the read ends, and the
    // one-hour interval allows no second read.
    server.setHandler([&](const HttpRequest &, HttpResponder *responder) { waiting = responder; });
    ViewerCountService service(options(server));

    QList<int> counts;
    service.startPolling(youtubeRef(QStringLiteral("abc")), [&](int count) { counts.append(count); });
    QTRY_VERIFY_WITH_TIMEOUT(waiting, 10000);
    service.stopPolling(QStringLiteral("abc"));
    QCOMPARE(service.findChildren<Poller *>().size(), 1);

    // The count still reaches the callback after stopPolling; only then does the poller go.
    waiting->send(206, R"("concurrentViewers":"17")");
    QTRY_COMPARE_WITH_TIMEOUT(counts, QList<int> { 17 }, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(service.findChildren<Poller *>().isEmpty(), 10000);
}

// Destroying the service ends an open read at once, where stopPolling would let it finish.
void TestViewerCount::destroyedServiceReportsNothing()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator)->setWatchFault(YouTubeWatchSim::WatchFault::hang);

    auto service = std::make_unique<ViewerCountService>(options(simulator.server(), 1h, 300ms));
    // Shared and captured by value, so each copy of the callback keeps the counter alive, however
    // long it outlives the service.
    auto counts = std::make_shared<int>(0);
    service->startPolling(youtubeRef(QStringLiteral("abc")), [counts](int) { ++*counts; });
    QTRY_VERIFY_WITH_TIMEOUT(!simulator.server().requests().isEmpty(), 30000);
    service.reset();

    // Well past the time limit: the read ended with the service and neither logs nor reports.
    QTest::qWait(900);
    QCOMPARE(*counts, 0);
    // A read left running would have logged its time-out by now, since 900 ms are three times its
    // limit.
    QCOMPARE(m_log->lines(), QStringList {});
}

// Missing and null members come back as empty optionals, and an empty object is still an answer. A
// member of the wrong type spoils the whole answer: the last two rows expect nothing, though
// another member is fine.
void TestViewerCount::metaFetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<FetchedMeta>>("expected");
    QTest::addColumn<QString>("line"); // empty: nothing logged

    QTest::newRow("all members")
        << 200
        << QByteArray(
               R"({"title":"Live: launch","author_name":"Space Channel","thumbnail_url":"https://i.example/t.jpg",)"
               R"("type":"video","height":113})")
        << std::optional(FetchedMeta { QStringLiteral("Live: launch"), QStringLiteral("Space Channel"),
               QStringLiteral("https://i.example/t.jpg") })
        << QString();
    QTest::newRow("null and absent members")
        << 200 << QByteArray(R"({"title":null,"author_name":"Space Channel"})")
        << std::optional(FetchedMeta { std::nullopt, QStringLiteral("Space Channel"), std::nullopt })
        << QString();
    QTest::newRow("empty object") << 200 << QByteArray("{}") << std::optional(FetchedMeta {}) << QString();
    QTest::newRow("404") << 404 << QByteArray("Not Found") << std::optional<FetchedMeta>()
                         << QStringLiteral("[oEmbed] 404 for vid00000001");
    QTest::newRow("401") << 401 << QByteArray("Unauthorized") << std::optional<FetchedMeta>()
                         << QStringLiteral("[oEmbed] 401 for vid00000001");
    QTest::newRow("not an object") << 200 << QByteArray(R"(["title"])") << std::optional<FetchedMeta>()
                                   << QStringLiteral(
                                          "[oEmbed] error for vid00000001: the answer is not a JSON object");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << std::optional<FetchedMeta>()
                              << QStringLiteral("[oEmbed] error for vid00000001: the answer is not JSON");
    QTest::newRow("title is a number")
        << 200 << QByteArray(R"({"title":42,"author_name":"Space Channel"})") << std::optional<FetchedMeta>()
        << QStringLiteral("[oEmbed] error for vid00000001: \"title\" is a number, not text");
    QTest::newRow("thumbnail is an object")
        << 200 << QByteArray(R"({"title":"t","thumbnail_url":{"url":"x"}})") << std::optional<FetchedMeta>()
        << QStringLiteral("[oEmbed] error for vid00000001: \"thumbnail_url\" is an object, not text");
}

void TestViewerCount::metaFetch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<FetchedMeta>, expected);
    QFETCH(QString, line);

    HttpServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const HttpRequest &, HttpResponder *responder) {
        responder->send(status, body, { { "Content-Type", "application/json" } });
    });
    YouTubeMetaOptions options;
    options.youtubeOrigin = server.origin();

    const std::optional<FetchedMeta> meta
        = QCoro::waitFor(YouTubeMeta::fetch(QStringLiteral("vid00000001"), options));
    QCOMPARE(meta.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(meta->title, expected->title);
        QCOMPARE(meta->authorName, expected->authorName);
        QCOMPARE(meta->thumbnailUrl, expected->thumbnailUrl);
    }
    if (line.isEmpty()) {
        QCOMPARE(m_log->lines(), QStringList {});
    } else {
        // Checked before constFirst, which must not be called on an empty list.
        QCOMPARE(m_log->lines().size(), 1);
        // Parse errors go on with the parser's own words.
        QVERIFY2(m_log->lines().constFirst().startsWith(line), qPrintable(m_log->lines().constFirst()));
    }
}

void TestViewerCount::metaRequestThroughSimulator()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator)->setVideo(QStringLiteral("Ab-_0123456"),
        { 10, QStringLiteral("Night launch"), QStringLiteral("Space Channel") });
    YouTubeMetaOptions options;
    options.youtubeOrigin = simulator.origin();

    const std::optional<FetchedMeta> meta
        = QCoro::waitFor(YouTubeMeta::fetch(QStringLiteral("Ab-_0123456"), options));
    QVERIFY(meta);
    QCOMPARE(meta->title, QStringLiteral("Night launch"));
    QCOMPARE(meta->authorName, QStringLiteral("Space Channel"));
    QCOMPARE(meta->thumbnailUrl, simulator.origin() + QStringLiteral("/vi/Ab-_0123456/hqdefault_live.jpg"));

    // The inner watch address goes into the query as it is, not percent-encoded.
    QCOMPARE(simulator.server().requests().size(), 1);
    const HttpRequest &request = simulator.server().requests().constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    // Both the server asked and the inner watch address use the configured origin. The inner one
    // keeps its colon, slashes and question mark.
    QCOMPARE(request.target,
        QByteArray("/oembed?url=") + simulator.origin().toLatin1() + "/watch?v=Ab-_0123456&format=json");
    QCOMPARE(m_log->lines(), QStringList {});
}

void TestViewerCount::metaTimeLimit()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator)->setOEmbedFault(YouTubeWatchSim::OEmbedFault::hang);
    YouTubeMetaOptions options;
    options.youtubeOrigin = simulator.origin();
    options.timeout = 300ms;

    const std::optional<FetchedMeta> meta
        = QCoro::waitFor(YouTubeMeta::fetch(QStringLiteral("abc"), options));
    QVERIFY(!meta);
    // The limit ends the lookup with an empty result, and the line names the id and the limit in
    // milliseconds.
    QCOMPARE(
        m_log->lines(), QStringList { QStringLiteral("[oEmbed] error for abc: timed out after 300 ms") });
}

void TestViewerCount::metaCarriesNoCookies()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeWatchSim::install(simulator);
    YouTubeMetaOptions options;
    options.youtubeOrigin = simulator.origin();

    // A manager handed in may hold cookies for the host; the lookup sends none of them.
    QNetworkAccessManager manager;
    // The cookie belongs to the simulator's own origin, so the manager would attach it by itself
    // unless the request forbids it.
    manager.cookieJar()->setCookiesFromUrl({ QNetworkCookie("CONSENT", "YES+1") }, QUrl(simulator.origin()));
    const std::optional<FetchedMeta> meta
        = QCoro::waitFor(YouTubeMeta::fetch(QStringLiteral("abc"), options, &manager));
    QVERIFY(meta);
    QCOMPARE(meta->authorName, QStringLiteral("Simulated Channel"));
    QCOMPARE(simulator.server().requests().size(), 1);
    QVERIFY(!simulator.server().requests().constFirst().headers.contains("cookie"));
}

// No GUI is needed: the QCoreApplication made here has the event loop that the sockets and timers
// run on.
QTEST_GUILESS_MAIN(TestViewerCount)
#include "tst_viewercount.moc"
