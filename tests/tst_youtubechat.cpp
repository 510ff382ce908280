#include "YouTubeChatService.h"

#include "Config.h"
#include "FaultSpec.h"
#include "HttpServer.h"
#include "LocalZone.h"
#include "LogCapture.h"
#include "PlatformSimulator.h"
#include "SampleMessages.h"
#include "TestSupport.h"
#include "YouTubeChatSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Time labels are local times: pin the zone before anything reads it.
const bool utcZone = TestSupport::useUtcAsLocalZone();

const QString VideoId = QStringLiteral("abcDEF12345");
const QString TestKey = QStringLiteral("AIzaTestKeyTestKeyTestKeyTestKeyTestKey"); // 39 characters

YouTubeChatTiming timing(std::chrono::milliseconds poll = 1h, std::chrono::milliseconds timeout = 5s,
    std::chrono::milliseconds heartbeat = 1h)
{
    return { .pollInterval = poll,
        .pollTimeout = timeout,
        .heartbeatInterval = heartbeat,
        .pageTimeout = 5s,
        .startRetry = { .initialDelay = 20ms, .maxDelay = 80ms } };
}

void addFault(PlatformSimulator &simulator, const QString &spec)
{
    QString error;
    const std::optional<FaultSpec> fault = FaultSpec::parse(spec, &error);
    QVERIFY2(fault, qPrintable(error));
    simulator.faults().add(*fault);
}

const QString RetryingIn = QStringLiteral(" \u00B7 retrying in ");

// What a client reported.
struct Recorder
{
    QList<Superchat> chats;
    QList<ChatStatus> statuses;
    // Set from a status callback: runs once, with the status that made it run.
    std::function<bool(const ChatStatus &)> onStatus;

    std::unique_ptr<YouTubeChatService> client(const QString &origin, YouTubeChatTiming timing)
    {
        return std::make_unique<YouTubeChatService>(
            VideoId, [this](const Superchat &chat) { chats.append(chat); },
            [this](const ChatStatus &status) {
                statuses.append(status);
                if (onStatus && onStatus(status))
                    onStatus = {};
            },
            timing, origin, TestKey);
    }
    QStringList ids() const { return TestSupport::ids(chats); }
    int count(ChatConnection connection) const
    {
        return int(std::count_if(statuses.begin(), statuses.end(),
            [connection](const ChatStatus &status) { return status.connection == connection; }));
    }
    // The notes of the statuses reported while a start waited to be tried again.
    QStringList retryNotes() const
    {
        QStringList notes;
        for (const ChatStatus &status : statuses) {
            if (status.connection == ChatConnection::connecting && status.note)
                notes.append(*status.note);
        }
        return notes;
    }
};

// A pop-out page whose initial data is `data`, on one line as YouTube writes it.
QByteArray pageWith(const QJsonObject &data)
{
    return "<html><head></head><body><script>window[\"ytInitialData\"] = "
        + QJsonDocument(data).toJson(QJsonDocument::Compact) + ";</script></body></html>";
}

QJsonObject dataWithToken(const QString &token)
{
    return TestSupport::parseObject(
        R"({"contents":{"liveChatRenderer":{"continuations":[{"invalidationContinuationData":{"continuation":")"
        + token.toUtf8() + R"("}}]}}})");
}

// A server answering the pop-out page with `page` and the polls with `polls` in turn (the last repeats).
struct ScriptedServer
{
    HttpServer server;
    QByteArray page = pageWith(dataWithToken(QStringLiteral("T0")));
    QList<QByteArray> polls { "{}" };
    int served = 0;

    ScriptedServer()
    {
        server.setHandler([this](const HttpRequest &request, HttpResponder *responder) {
            if (request.path() == QLatin1String("/live_chat")) {
                responder->send(200, page, { { "Content-Type", "text/html; charset=utf-8" } });
                return;
            }
            const QByteArray body = polls.at(qMin(served++, polls.size() - 1));
            responder->send(200, body, { { "Content-Type", "application/json; charset=UTF-8" } });
        });
        server.listen();
    }
    QList<HttpRequest> pollRequests() const
    {
        QList<HttpRequest> list;
        for (const HttpRequest &request : server.requests()) {
            if (request.path().startsWith(QLatin1String("/youtubei/")))
                list.append(request);
        }
        return list;
    }
};

} // namespace

class TestYouTubeChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void bootstrap_data();
    void bootstrap();
    void bootstrapsFromTheRealPopoutPage();
    void pollFollowsTheNewToken_data();
    void pollFollowsTheNewToken();
    void pollRequestIsExact();
    void reportsEachPaidMessageOnce();
    void realCaptures_data();
    void realCaptures();
    void malformedRendererIsSkipped_data();
    void malformedRendererIsSkipped();
    void staleOnlyFromThirdFailure_data();
    void staleOnlyFromThirdFailure();
    void failureCountResetsOnSuccess();
    void startRetriesPassingFailures_data();
    void startRetriesPassingFailures();
    void consentWall_data();
    void consentWall();
    void stopDuringRetryWaitSendsNothing();
    void heartbeat();
    void startRunsOnce();
    void nothingAfterStop();
    void stopWhileAPollHangs();
    void liveScenario();
    void simulatorRefusesAWrongKey();
};

void TestYouTubeChat::cleanup()
{
    Config::setCurrent(Config::fromEnvironment());
    // Exchanges aborted by a stop finish from the event loop; let them, before the next test or the exit.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestYouTubeChat::bootstrap_data()
{
    QTest::addColumn<YouTubeChatSim::PageFault>("fault");
    QTest::addColumn<ChatConnection>("connection");
    QTest::addColumn<QString>("note");

    const QString noToken = QStringLiteral("Could not extract chat continuation token");
    QTest::newRow("token found") << YouTubeChatSim::PageFault::none << ChatConnection::connected << QString();
    QTest::newRow("no continuation") << YouTubeChatSim::PageFault::continuationMissing
                                     << ChatConnection::failed << noToken;
    QTest::newRow("empty continuation")
        << YouTubeChatSim::PageFault::continuationEmpty << ChatConnection::failed << noToken;
    QTest::newRow("page 404") << YouTubeChatSim::PageFault::notFound << ChatConnection::failed
                              << "Init failed: HTTP 404 loading popout";
    QTest::newRow("no initial data") << YouTubeChatSim::PageFault::noInitialData << ChatConnection::failed
                                     << "Init failed: ytInitialData not found in popout HTML";
}

void TestYouTubeChat::bootstrap()
{
    QFETCH(YouTubeChatSim::PageFault, fault);
    QFETCH(ChatConnection, connection);
    QFETCH(QString, note);

    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->setExpectedApiKey(TestKey);
    sim->setPageFault(fault);
    if (fault == YouTubeChatSim::PageFault::continuationMissing)
        QTest::ignoreMessage(QtDebugMsg, "[YT-API] bootstrap continuation: MISSING");
    if (fault == YouTubeChatSim::PageFault::notFound)
        QTest::ignoreMessage(QtDebugMsg, "[YT-API] start error: HTTP 404 loading popout");

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(10ms));
    QCoro::waitFor(client->start());

    QVERIFY(recorder.statuses.size() >= 2);
    QCOMPARE(recorder.statuses.first().connection, ChatConnection::connecting);
    QCOMPARE(recorder.statuses.last().connection, connection);
    QCOMPARE(recorder.statuses.last().note.value_or(QString()), note);
    if (connection == ChatConnection::connected) {
        QVERIFY(recorder.statuses.last().lastHeartbeat.has_value());
        QCOMPARE(sim->pollCount(), 1); // the first poll is part of the start
        QCOMPARE(sim->rejectedCount(), 0);
    } else {
        QCOMPARE(recorder.statuses.size(), 2);
        // Ten poll periods and several retry waits: a start that failed for good leaves no timer behind
        // and is not tried again.
        QTest::qWait(200);
        QCOMPARE(simulator.server().requestCount(QStringLiteral("/youtubei/")), 0);
        QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 1);
        QCOMPARE(recorder.statuses.size(), 2);
    }
}

void TestYouTubeChat::bootstrapsFromTheRealPopoutPage()
{
    ScriptedServer scripted;
    scripted.page
        = TestSupport::readTestData(QStringLiteral("youtube/live_chat_popout_page_2023_zh_tw.html"));
    Recorder recorder;
    auto client = recorder.client(scripted.server.origin(), timing());
    QCoro::waitFor(client->start());

    const QList<HttpRequest> polls = scripted.pollRequests();
    QCOMPARE(polls.size(), 1);
    const QJsonObject body = TestSupport::parseObject(polls.first().body);
    QCOMPARE(body.value(QStringLiteral("continuation")).toString(),
        QStringLiteral(
            "0ofMyAP6ARpeQ2lrcUp3b1lWVU50ZVdNNFpWWlNNMGM1UVRkb2FtRkljMHhTTms1UkVnczNWRmR0VHpCWk1HeEpWUm9UNnFq"
            "ZHVRRU5DZ3MzVkZkdFR6QlpNR3hKVlNBQ01BQSUzRCj0jZvGmqX_"
            "AjAAQAJKWQgAGAAgAEoGEAAYACAAUPX59ceapf8CWAR4AK"
            "IBBRoDCKwCqgEGEAAaACIAsAEAwAEAyAH1-fXHmqX_AuIBCwjO5-ijBhDto45r6AEA8AEA-"
            "AEAiAIAkAIAUPeT6caapf8CWLW4"
            "8fPCpP8CggEECAQYAYgBAKABk-b6x5ql_wK6AQIICtABpOfoowY%3D"));
    QCOMPARE(recorder.statuses.last().connection, ChatConnection::connected);
    QVERIFY(recorder.chats.isEmpty()); // the page's own initial actions hold no paid message and are not read
}

void TestYouTubeChat::pollFollowsTheNewToken_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("nextToken");

    const auto answer = [](const char *continuations) {
        return QByteArray(R"({"continuationContents":{"liveChatContinuation":{"continuations":)")
            + continuations + "}}}";
    };
    QTest::newRow("timed before invalidation") << answer(
        R"([{"invalidationContinuationData":{"continuation":"I"},"timedContinuationData":{"continuation":"T"}}])")
                                               << "T";
    QTest::newRow("invalidation") << answer(R"([{"invalidationContinuationData":{"continuation":"I"}}])")
                                  << "I";
    QTest::newRow("reload never") << answer(R"([{"reloadContinuationData":{"continuation":"R"}}])") << "T0";
    QTest::newRow("first entry that yields") << answer(
        R"([null, {"timedContinuationData":{"continuation":3}}, {"invalidationContinuationData":{"continuation":"I2"}}])")
                                             << "I2";
    QTest::newRow("no continuation object") << QByteArray(R"({"responseContext":{}})") << "T0";
}

void TestYouTubeChat::pollFollowsTheNewToken()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, nextToken);

    ScriptedServer scripted;
    scripted.polls = { response };
    Recorder recorder;
    auto client = recorder.client(scripted.server.origin(), timing(20ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(scripted.pollRequests().size() >= 2, 10000);
    client->stop();

    const QList<HttpRequest> polls = scripted.pollRequests();
    QCOMPARE(TestSupport::parseObject(polls.at(0).body).value(QStringLiteral("continuation")).toString(),
        QStringLiteral("T0"));
    QCOMPARE(TestSupport::parseObject(polls.at(1).body).value(QStringLiteral("continuation")).toString(),
        nextToken);
    QCOMPARE(client->status().connection, ChatConnection::connected);
}

void TestYouTubeChat::pollRequestIsExact()
{
    auto log
        = std::make_unique<TestSupport::LogCapture>(QByteArrayList {}, TestSupport::LogCapture::Forward::no);

    ScriptedServer scripted;
    const QString token = QStringLiteral("to\"ken/\u00E9");
    scripted.page = pageWith(dataWithToken(QStringLiteral("to\\\"ken/\u00E9")));
    Recorder recorder;
    auto client = recorder.client(scripted.server.origin(), timing());
    QCoro::waitFor(client->start());
    client->stop();
    const QStringList logLines = log->lines();
    log.reset();

    const QString origin = scripted.server.origin();
    const QList<HttpRequest> requests = scripted.server.requests();
    QCOMPARE(requests.size(), 2);

    const HttpRequest &page = requests.at(0);
    QCOMPARE(page.method, QByteArray("GET"));
    QCOMPARE(page.target, QByteArray("/live_chat?is_popout=1&v=abcDEF12345"));
    QCOMPARE(page.header("user-agent"), YouTubeChatService::BrowserIdentity.toUtf8());
    QCOMPARE(page.header("accept-language"), QByteArray("en-US,en;q=0.9"));
    QCOMPARE(page.header("cookie"), QByteArray("SOCS=CAI"));

    const HttpRequest &poll = requests.at(1);
    QCOMPARE(poll.method, QByteArray("POST"));
    QCOMPARE(
        poll.target, "/youtubei/v1/live_chat/get_live_chat?key=" + TestKey.toUtf8() + "&prettyPrint=false");
    QCOMPARE(poll.header("content-type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(poll.header("user-agent"), YouTubeChatService::BrowserIdentity.toUtf8());
    QCOMPARE(poll.header("origin"), origin.toUtf8());
    QCOMPARE(poll.header("referer"), origin.toUtf8() + "/watch?v=abcDEF12345");
    QCOMPARE(poll.header("x-youtube-client-name"), QByteArray("1"));
    QCOMPARE(poll.header("x-youtube-client-version"), QByteArray("2.20260430.00.00"));
    QVERIFY(poll.header("cookie").isEmpty());
    QCOMPARE(poll.body,
        QByteArray(
            R"({"context":{"client":{"clientName":"WEB","clientVersion":"2.20260430.00.00","hl":"en","gl":"US"}},)"
            R"("continuation":"to\"ken/)")
            + QStringLiteral("\u00E9").toUtf8() + "\"}");
    QCOMPARE(TestSupport::parseObject(poll.body).value(QStringLiteral("continuation")).toString(), token);

    QVERIFY(logLines.contains(QStringLiteral("[YT-API] bootstrap continuation: to\"ken/\u00E9...")));
    for (const QString &line : std::as_const(logLines))
        QVERIFY2(!line.contains(TestKey), qPrintable(line));
}

void TestYouTubeChat::reportsEachPaidMessageOnce()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    // Answers slower than the poll period: polls overlap and send the same token more than once.
    sim->setResponseDelay(60ms);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(15ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.chats.size() >= 10, 20000);
    client->stop();

    const QStringList reported = recorder.ids();
    QCOMPARE(QSet<QString>(reported.begin(), reported.end()).size(), reported.size());
    QCOMPARE(reported, sim->servedPaidIds().mid(0, reported.size()));
    QVERIFY(sim->pollCount() > reported.size()); // the same step was asked for more than once

    // The rotation's shapes came through: its ninth entry is a sticker with a protocol-relative address.
    const Superchat &sticker = recorder.chats.at(8);
    QCOMPARE(sticker.type, MessageType::sticker);
    QCOMPARE(sticker.amountValue, 200.0);
    QCOMPARE(sticker.currency, QStringLiteral("JPY"));
    QVERIFY(sticker.stickerUrl.value_or(QString()).startsWith(
        QLatin1String("https://lh3.googleusercontent.com/")));
    QVERIFY(!sticker.message.has_value());
    QCOMPARE(recorder.chats.at(0).message, QStringLiteral("Great stream! :red_heart: keep going"));
    QCOMPARE(recorder.chats.at(7).currency, QStringLiteral("CZK"));
    QCOMPARE(recorder.chats.at(7).amountValue, 100.0);
}

void TestYouTubeChat::realCaptures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<MessageType>("type");
    QTest::addColumn<QString>("author");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("message"); // "<none>": none
    QTest::addColumn<QString>("stickerUrl");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("timestamp");

    QTest::newRow("2023 live, dollar") << "get_live_chat_2023_superchat_zh_tw_dollar.json"
                                       << "ChwKGkNLekIyWjZMb3Y4Q0ZhdkN3Z1FkdVAwSUFn" << MessageType::superchat
                                       << "\u5927\u54E5\u9E1A\u9D61" << 30.0 << "USD"
                                       << "\u597D\uFF0C\u7B49\u4F60" << QString() << "rgba(0,229,255,1.00)"
                                       << "12:37 PM";
    QTest::newRow("2019 paid message and its ticker")
        << "pytchat_get_live_chat_2019_superchat_jpy_ticker.json"
        << "ChwKGkNOblpoTXFrLS1RQ0ZRSU9ZQW9kclhrRXNn" << MessageType::superchat << "\u4E5D\u5341\u4E5D \u4E07"
        << 846.0 << "JPY"
        << "\u30DC\u30EB\u30AC\u535A\u58EB\u304A\u8A31\u3057\u304F\u3060\u3055\u3044\u4EE3" << QString()
        << "rgba(29,233,182,1.00)"
        << "2:37 PM";
    QTest::newRow("2019 sticker")
        << "pytchat_get_live_chat_2019_supersticker_jpy.json"
        << "ChwKGkNQX2Qzb2pUcU9VQ0ZRdnVXQW9kaTNJS3NB" << MessageType::sticker << "\u308A\u304A" << 200.0
        << "JPY"
        << "<none>"
        << "https://lh3.googleusercontent.com/1aIk6vlk4gZ2ytc42j3WcIHYtWFWo2uVWVqbHFuxiGHO4XwyAS0u"
           "8vuu6VkiX5eR6uy9mfAupyP786_TbP0=s144-rwa"
        << "rgba(0,184,212,1.00)"
        << "3:35 PM";
    QTest::newRow("2019 replay, CZK with a no-break space")
        << "pytchat_get_live_chat_replay_2019_czk.json"
        << "ChwKGkNJZTl5ODN6dHVVQ0ZVcGRGUW9kT0ZjR01R" << MessageType::superchat << "Svatopluk \u010Cech"
        << 20.0 << "CZK"
        << "Hello from Czech Republic" << QString() << "rgba(0,229,255,1.00)"
        << "54:29";
}

void TestYouTubeChat::realCaptures()
{
    QFETCH(QString, file);
    QFETCH(QString, id);
    QFETCH(MessageType, type);
    QFETCH(QString, author);
    QFETCH(double, amount);
    QFETCH(QString, currency);
    QFETCH(QString, message);
    QFETCH(QString, stickerUrl);
    QFETCH(QString, colour);
    QFETCH(QString, timestamp);

    ScriptedServer scripted;
    scripted.polls = { TestSupport::readTestData(QStringLiteral("youtube/") + file) };
    QVERIFY(!scripted.polls.first().isEmpty());
    Recorder recorder;
    auto client = recorder.client(scripted.server.origin(), timing());
    QCoro::waitFor(client->start());
    client->stop();

    QCOMPARE(recorder.chats.size(), 1);
    const Superchat &chat = recorder.chats.first();
    QCOMPARE(chat.id, id);
    QCOMPARE(chat.type, type);
    QCOMPARE(chat.author, author);
    QCOMPARE(chat.amountValue, amount);
    QCOMPARE(chat.currency, currency);
    QCOMPARE(chat.message.value_or(QStringLiteral("<none>")), message);
    QCOMPARE(chat.stickerUrl.value_or(QString()), stickerUrl);
    QCOMPARE(chat.primaryColor.value_or(QString()), colour);
    QCOMPARE(chat.timestampLabel, timestamp);
    QCOMPARE(chat.streamId, VideoId);
    QCOMPARE(recorder.statuses.last().connection, ChatConnection::connected);
}

void TestYouTubeChat::malformedRendererIsSkipped_data()
{
    QTest::addColumn<YouTubeChatSim::PollFault>("fault");
    QTest::newRow("numeric id") << YouTubeChatSim::PollFault::wrongShapeId;
    QTest::newRow("numeric timestampUsec") << YouTubeChatSim::PollFault::wrongShapeTimestamp;
}

void TestYouTubeChat::malformedRendererIsSkipped()
{
    QFETCH(YouTubeChatSim::PollFault, fault);

    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->scriptPollFault(fault);
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral(R"(^\[YT-API\] skipped malformed paid message: .+)")));

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing());
    QCoro::waitFor(client->start());
    client->stop();

    // The good paid messages on both sides of the bad one are reported, and the poll counts as a success.
    QCOMPARE(recorder.ids(),
        QStringList({ QStringLiteral("sim-abcDEF12345-0"), QStringLiteral("sim-abcDEF12345-0-after") }));
    QCOMPARE(sim->servedPaidIds(), recorder.ids());
    QCOMPARE(recorder.count(ChatConnection::connected), 1); // the poll: the page alone is not a chat
    QCOMPARE(recorder.statuses.last().connection, ChatConnection::connected);
}

void TestYouTubeChat::staleOnlyFromThirdFailure_data()
{
    QTest::addColumn<YouTubeChatSim::PollFault>("fault");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("staleReports");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("exact");

    QTest::newRow("two HTTP errors") << YouTubeChatSim::PollFault::serverError << 2 << 0 << QString() << true;
    QTest::newRow("four HTTP errors")
        << YouTubeChatSim::PollFault::serverError << 4 << 2 << "API errors: HTTP 503" << true;
    QTest::newRow("three bodies that are not JSON")
        << YouTubeChatSim::PollFault::notJson << 3 << 1 << "Poll error: invalid JSON" << true;
    // Qt quietly sends a request again when its connection closes before any answer, a limited number of
    // times, so not every drop reaches the client.
    QTest::newRow("dropped connections")
        << YouTubeChatSim::PollFault::drop << 6 << 1 << "Poll error: Connection closed" << false;
    QTest::newRow("three answers past the limit")
        << YouTubeChatSim::PollFault::hang << 3 << 1 << "Poll error: timed out after 200 ms" << true;
}

void TestYouTubeChat::staleOnlyFromThirdFailure()
{
    QFETCH(YouTubeChatSim::PollFault, fault);
    QFETCH(int, failures);
    QFETCH(int, staleReports);
    QFETCH(QString, note);
    QFETCH(bool, exact);

    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->scriptPollFault(fault, failures, 503);

    // Failed polls must end one after the other, so the period stays well above the time they take.
    const bool hangs = fault == YouTubeChatSim::PollFault::hang;
    Recorder recorder;
    auto client = recorder.client(simulator.origin(), hangs ? timing(400ms, 200ms) : timing(150ms, 5s));
    QCoro::waitFor(client->start());
    // The first success after the failures, and one more.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(ChatConnection::connected) >= 2, 20000);
    client->stop();

    if (exact)
        QCOMPARE(recorder.count(ChatConnection::stale), staleReports);
    else
        QVERIFY(recorder.count(ChatConnection::stale) >= staleReports);
    QCOMPARE(recorder.statuses.last().connection, ChatConnection::connected);
    QVERIFY(!recorder.statuses.last().note.has_value());
    for (const ChatStatus &status : std::as_const(recorder.statuses)) {
        if (status.connection == ChatConnection::stale)
            QVERIFY2(status.note.value_or(QString()).startsWith(note),
                qPrintable(status.note.value_or(QString())));
    }
    QCOMPARE(recorder.count(ChatConnection::failed), 0);
}

void TestYouTubeChat::failureCountResetsOnSuccess()
{
    // fail, fail, ok, fail, fail: never three in a row, so never stale.
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim::install(simulator);
    addFault(simulator, QStringLiteral("youtube.poll:status=503x2"));

    Recorder recorder;
    // The success right after the first two failures puts the next two in place before the next poll.
    recorder.onStatus = [&simulator](const ChatStatus &status) {
        if (status.connection != ChatConnection::connected)
            return false;
        addFault(simulator, QStringLiteral("youtube.poll:status=503x2"));
        return true;
    };
    auto client = recorder.client(simulator.origin(), timing(40ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(ChatConnection::connected) >= 2, 20000);
    client->stop();

    const QJsonObject stats = simulator.faults().stats();
    QCOMPARE(
        stats.value(QStringLiteral("faultsApplied")).toObject().value(QStringLiteral("youtube.poll")).toInt(),
        4);
    QCOMPARE(recorder.count(ChatConnection::stale), 0);
    QVERIFY(!recorder.chats.isEmpty());
}

void TestYouTubeChat::startRetriesPassingFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("pageRequests"); // -1: at least two

    QTest::newRow("503 once") << "youtube.page:status=503x1"
                              << "HTTP 503 loading popout" << 2;
    QTest::newRow("429 twice") << "youtube.page:status=429x2"
                               << "HTTP 429 loading popout" << 3;
    QTest::newRow("408 once") << "youtube.page:status=408x1"
                              << "HTTP 408 loading popout" << 2;
    QTest::newRow("hang past the time limit") << "youtube.page:hangx1"
                                              << "timed out after 300 ms" << 2;
    // Qt sends a request again by itself when its connection closes before any answer.
    QTest::newRow("connection dropped") << "youtube.page:dropx2"
                                        << "Connection closed" << -1;
    QTest::newRow("redirect loop") << "youtube.page:redirect@300ms"
                                   << "too many redirects" << -1;
}

void TestYouTubeChat::startRetriesPassingFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, pageRequests);

    TestSupport::LogCapture log(QByteArrayList { "zellmark.youtube" }, TestSupport::LogCapture::Forward::no);
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    addFault(simulator, fault);

    Recorder recorder;
    YouTubeChatTiming fast = timing(20ms);
    fast.pageTimeout = 300ms;
    auto client = recorder.client(simulator.origin(), fast);
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.chats.size() >= 2, 20000);
    client->stop();

    // Each failed try said why and when the next comes, and stayed "connecting".
    const QStringList notes = recorder.retryNotes();
    QVERIFY(!notes.isEmpty());
    for (const QString &note : notes)
        QVERIFY2(note.startsWith(reason + RetryingIn) && note.endsWith(QLatin1Char('s')), qPrintable(note));
    QVERIFY(log.containsStartingWith(QStringLiteral("[YT-API] start error: ") + reason + RetryingIn));
    QCOMPARE(recorder.count(ChatConnection::failed), 0);
    // Connected only once chat answers came.
    const qsizetype firstConnected
        = std::find_if(recorder.statuses.cbegin(), recorder.statuses.cend(),
              [](const ChatStatus &status) { return status.connection == ChatConnection::connected; })
        - recorder.statuses.cbegin();
    QCOMPARE(recorder.statuses.at(firstConnected - 1).connection, ChatConnection::connecting);
    QVERIFY(!recorder.statuses.at(firstConnected - 1).note); // a try in progress has no note
    QVERIFY(!recorder.statuses.at(firstConnected).note);
    if (pageRequests >= 0)
        QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), pageRequests);
    else
        QVERIFY(simulator.server().requestCount(QStringLiteral("/live_chat")) >= 2);

    const QStringList reported = recorder.ids();
    QCOMPARE(QSet<QString>(reported.begin(), reported.end()).size(), reported.size());
    QCOMPARE(reported, sim->servedPaidIds().mid(0, reported.size()));
}

void TestYouTubeChat::consentWall_data()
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

void TestYouTubeChat::consentWall()
{
    QFETCH(QString, form);
    QFETCH(bool, cookie);
    QFETCH(QString, how);

    if (!cookie) {
        Config config = Config::current();
        config.youtubeConsentCookie.clear();
        Config::setCurrent(config);
    }
    TestSupport::LogCapture log(QByteArrayList { "zellmark.youtube" }, TestSupport::LogCapture::Forward::no);
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim::install(simulator);
    // A visitor from Europe: every pop-out page request without consent meets the interstitial.
    addFault(simulator, QStringLiteral("youtube.page:consent=") + form);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(20ms));
    QCoro::waitFor(client->start());

    const QString address = simulator.origin() + QStringLiteral("/live_chat?is_popout=1&v=") + VideoId;
    if (cookie) {
        QCOMPARE(client->status().connection, ChatConnection::connected);
        QVERIFY(recorder.retryNotes().isEmpty());
        QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 1);
        const QList<HttpRequest> requests = simulator.server().requests();
        QCOMPARE(requests.at(0).header("cookie"), QByteArray("SOCS=CAI"));
        // The chat endpoint's requests stay as they were: no cookie.
        QCOMPARE(requests.at(1).path(), QStringLiteral("/youtubei/v1/live_chat/get_live_chat"));
        QVERIFY(requests.at(1).header("cookie").isEmpty());
        QVERIFY(!log.containsStartingWith(QStringLiteral("[YT-API] YouTube asked for cookie consent")));
        return;
    }

    // Tried again and again, each time with the same note, never followed to the consent host.
    QTRY_VERIFY_WITH_TIMEOUT(simulator.server().requestCount(QStringLiteral("/live_chat")) >= 4, 20000);
    QCOMPARE(client->status().connection, ChatConnection::connecting);
    for (const QString &note : recorder.retryNotes()) {
        QVERIFY2(note.startsWith(QStringLiteral("YouTube asked for cookie consent") + RetryingIn),
            qPrintable(note));
    }
    QVERIFY(simulator.server().requests().at(0).header("cookie").isEmpty());
    // Logged once, with the address that answered and how.
    const QString consentLine = QStringLiteral("[YT-API] YouTube asked for cookie consent: ") + address
        + QStringLiteral(" answered with ") + how;
    const QStringList lines = log.lines().filter(QStringLiteral("cookie consent: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(consentLine), qPrintable(lines.first()));

    // The wall goes (the visitor accepted somewhere else): the next try gets through.
    simulator.faults().clear();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.chats.isEmpty(), 20000);
    QCOMPARE(client->status().connection, ChatConnection::connected);
    QCOMPARE(recorder.count(ChatConnection::failed), 0);
    client->stop();
}

void TestYouTubeChat::stopDuringRetryWaitSendsNothing()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim::install(simulator);
    addFault(simulator, QStringLiteral("youtube.page:status=503"));

    Recorder recorder;
    YouTubeChatTiming slowRetry = timing();
    slowRetry.startRetry = { .initialDelay = 150ms, .maxDelay = 150ms, .jitter = 0 };
    auto client = recorder.client(simulator.origin(), slowRetry);
    QCoro::waitFor(client->start()); // over once the first try failed and the next is scheduled
    QCOMPARE(client->status().connection, ChatConnection::connecting);
    QCOMPARE(
        client->status().note, QStringLiteral("HTTP 503 loading popout") + RetryingIn + QStringLiteral("1s"));
    client->stop();
    const qsizetype statuses = recorder.statuses.size();

    QTest::qWait(400); // more than two waits
    QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 1);
    QCOMPARE(recorder.statuses.size(), statuses);

    // Destroyed while waiting, the same.
    Recorder other;
    auto destroyed = other.client(simulator.origin(), slowRetry);
    QCoro::waitFor(destroyed->start());
    destroyed.reset();
    QTest::qWait(400);
    QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 2);
}

void TestYouTubeChat::heartbeat()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->scriptPollFault(YouTubeChatSim::PollFault::serverError, 1000);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(20ms, 5s, 30ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(ChatConnection::stale) >= 3, 20000);
    const int before = int(recorder.statuses.size());
    const QDateTime lastBeat = *recorder.statuses.last().lastHeartbeat;
    // Heartbeats go on while the polls fail: same connection and note, a newer time.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.statuses.size() > before
            && recorder.statuses.last().lastHeartbeat > lastBeat
            && recorder.statuses.last().connection == ChatConnection::stale,
        20000);
    client->stop();
    QCOMPARE(recorder.statuses.last().note, QStringLiteral("API errors: HTTP 503"));
}

void TestYouTubeChat::startRunsOnce()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim::install(simulator);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing());
    QCoro::waitFor(client->start());
    const qsizetype statuses = recorder.statuses.size();
    QCoro::waitFor(client->start());
    QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 1);
    QCOMPARE(recorder.statuses.size(), statuses);

    client->stop();
    client->stop();
    QCoro::waitFor(client->start());
    QCOMPARE(simulator.server().requestCount(QStringLiteral("/live_chat")), 1);

    // Stopped before it ever started: start does nothing at all.
    Recorder never;
    auto unstarted = never.client(simulator.origin(), timing());
    unstarted->stop();
    QCoro::waitFor(unstarted->start());
    QTest::qWait(50);
    QCOMPARE(simulator.server().requests().size(), 2);
    QVERIFY(never.statuses.isEmpty());
}

void TestYouTubeChat::nothingAfterStop()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->setResponseDelay(30ms);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(10ms, 5s, 10ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(sim->pollCount() >= 4, 20000);
    client->stop(); // polls are under way now
    const qsizetype statuses = recorder.statuses.size();
    const qsizetype chats = recorder.chats.size();
    // Requests sent just before the stop may still be on their way to the server.
    QTest::qWait(300);
    const qsizetype requests = simulator.server().requests().size();
    QTest::qWait(300); // thirty poll periods
    QCOMPARE(simulator.server().requests().size(), requests);
    QCOMPARE(recorder.statuses.size(), statuses);
    QCOMPARE(recorder.chats.size(), chats);
}

void TestYouTubeChat::stopWhileAPollHangs()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->scriptPollFault(YouTubeChatSim::PollFault::hang, 100);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(10ms, 1h));
    auto task = client->start(); // waits on the hanging first poll
    QTRY_VERIFY_WITH_TIMEOUT(sim->pollCount() >= 1, 20000);
    const qsizetype statuses = recorder.statuses.size();
    client.reset(); // destroyed mid-poll: the start ends quietly
    QCoro::waitFor(std::move(task));
    QCOMPARE(recorder.statuses.size(), statuses);
    // The first poll never answered: the stream never showed connected.
    QCOMPARE(recorder.count(ChatConnection::connected), 0);

    // The same while the pop-out page is still loading.
    HttpServer silent;
    silent.setHandler([](const HttpRequest &, HttpResponder *responder) { responder->hang(); });
    QVERIFY(silent.listen());
    Recorder loading;
    auto early = loading.client(silent.origin(), timing());
    auto bootstrap = early->start();
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 1, 20000);
    early.reset();
    QCoro::waitFor(std::move(bootstrap));
    QCOMPARE(loading.statuses.size(), 1); // connecting, nothing after
}

void TestYouTubeChat::liveScenario()
{
    // What zellmark-sim serves, sped up: paid messages come due with time, between plain chat and tickers.
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator, YouTubeChatSim::Mode::live);
    sim->setPaidInterval(40ms);

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(25ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.chats.size() >= 6, 20000);
    client->stop();

    const QStringList reported = recorder.ids();
    QCOMPARE(QSet<QString>(reported.begin(), reported.end()).size(), reported.size());
    QCOMPARE(reported, sim->servedPaidIds().mid(0, reported.size()));
    QCOMPARE(sim->rejectedCount(), 0);
}

void TestYouTubeChat::simulatorRefusesAWrongKey()
{
    PlatformSimulator simulator;
    QVERIFY(simulator.listen());
    YouTubeChatSim *sim = YouTubeChatSim::install(simulator);
    sim->setExpectedApiKey(QStringLiteral("AIzaAnotherKeyAnotherKeyAnotherKeyAnoth"));

    Recorder recorder;
    auto client = recorder.client(simulator.origin(), timing(20ms));
    QCoro::waitFor(client->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(ChatConnection::stale) >= 1, 20000);
    client->stop();

    QCOMPARE(recorder.statuses.last().note, QStringLiteral("API errors: HTTP 400"));
    // No answer was ever read: the page alone never shows the stream connected.
    QCOMPARE(recorder.count(ChatConnection::connected), 0);
    QCOMPARE(sim->pollCount(), 0);
    QVERIFY(sim->rejectedCount() >= 3);
}

QTEST_GUILESS_MAIN(TestYouTubeChat)
#include "tst_youtubechat.moc"
