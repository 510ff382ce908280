#include "HttpExchange.h"
#include "HttpServer.h"
#include "RumbleCookies.h"
#include "RumbleViewerCount.h"

#include "LogCapture.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace std::chrono_literals;

// One read of Rumble's watching-now service against a server on 127.0.0.1: the redirects it follows by hand,
// those it refuses, its request limit and each request's own time limit.
class TestRumbleViewerCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void read_data();
    void read();
    void readsAtEveryIntervalUntilStopped();

private:
    std::unique_ptr<TestSupport::LogCapture> m_log;
};

void TestRumbleViewerCount::initTestCase()
{
    m_log = std::make_unique<TestSupport::LogCapture>(QByteArrayList { "zellmark.rumble" });
}

void TestRumbleViewerCount::init()
{
    m_log->clear();
}

void TestRumbleViewerCount::read_data()
{
    QTest::addColumn<QString>("path");         // of the first request
    QTest::addColumn<int>("count");            // -1: none delivered
    QTest::addColumn<QString>("logLine");      // logged by the read
    QTest::addColumn<QStringList>("requests"); // path and cookie of each request the server saw

    QTest::newRow("answer at once") << "/count" << 42 << "[RB-API] viewer count: 42"
                                    << QStringList { QStringLiteral("/count page=1") };
    QTest::newRow("redirect followed with its cookie")
        << "/hop" << 42 << "[RB-API] viewer count hop 1 GET {origin}/count"
        << QStringList { QStringLiteral("/hop page=1"), QStringLiteral("/count hop=1") };
    QTest::newRow("redirect away from http refused")
        << "/to-file" << -1 << "[RB-API] viewer count 302 -> location: file:///etc/passwd"
        << QStringList { QStringLiteral("/to-file page=1") };
    QTest::newRow("redirect without a target")
        << "/nowhere" << -1 << "[RB-API] viewer count 302 -> location: null"
        << QStringList { QStringLiteral("/nowhere page=1") };
    QTest::newRow("three requests at most")
        << "/loop" << -1 << "[RB-API] viewer count too many redirects"
        << QStringList { QStringLiteral("/loop page=1"), QStringLiteral("/loop page=1"),
               QStringLiteral("/loop page=1") };
    // Each request has a limit of its own, and no request is asked again.
    QTest::newRow("a request past its time limit")
        << "/to-hang" << -1 << "[RB-API] viewer count error: timed out after 300 ms"
        << QStringList { QStringLiteral("/to-hang page=1"), QStringLiteral("/hang page=1") };
    QTest::newRow("body not UTF-8") << "/latin1" << -1
                                    << "[RB-API] viewer count error: viewer-count body is not valid UTF-8"
                                    << QStringList { QStringLiteral("/latin1 page=1") };
}

void TestRumbleViewerCount::read()
{
    QFETCH(QString, path);
    QFETCH(int, count);
    QFETCH(QString, logLine);
    QFETCH(QStringList, requests);

    HttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const HttpRequest &request, HttpResponder *responder) {
        const QString path = request.path();
        if (path == QLatin1String("/count"))
            responder->send(200, R"({"data":{"num_watching_now":42}})", { { "Set-Cookie", "end=1" } });
        else if (path == QLatin1String("/hop"))
            responder->send(302, {}, { { "Location", "/count" }, { "Set-Cookie", "hop=1; Path=/" } });
        else if (path == QLatin1String("/to-file"))
            responder->send(302, {}, { { "Location", "file:///etc/passwd" } });
        else if (path == QLatin1String("/nowhere"))
            responder->send(302, {});
        else if (path == QLatin1String("/loop"))
            responder->send(302, {}, { { "Location", "/loop" } });
        else if (path == QLatin1String("/to-hang"))
            responder->send(302, {}, { { "Location", "/hang" } });
        else if (path == QLatin1String("/latin1"))
            responder->send(200, "{\"data\":{\"viewer_count\":\"caf\xe9\"}}");
        // "/hang" never answers.
    });

    QNetworkAccessManager network;
    RumbleSessionCookies cookies;
    HttpResult page;
    page.rawHeaders = { { "Set-Cookie", "page=1" } };
    cookies.capture(page);
    QList<int> counts;
    RumbleViewerCount viewers(&network, cookies, [&counts](int value) { counts.append(value); },
        { .requestTimeout = 300ms, .webOrigin = QStringLiteral("https://rumble.example") });
    QCoro::waitFor(viewers.read(QUrl(server.origin() + path)));

    logLine.replace(QLatin1String("{origin}"), server.origin());
    QVERIFY2(m_log->contains(logLine), qPrintable(m_log->lines().join(QLatin1Char('\n'))));
    QCOMPARE(counts, count >= 0 ? QList<int> { count } : QList<int> {});
    QStringList seen;
    for (const HttpRequest &request : server.requests()) {
        seen.append(request.path() + QLatin1Char(' ') + QString::fromLatin1(request.header("cookie")));
        QCOMPARE(request.header("origin"), QByteArray("https://rumble.example"));
        QCOMPARE(request.header("referer"), QByteArray("https://rumble.example/"));
    }
    QCOMPARE(seen, requests);
    // The last answer's cookies are the client's from now on.
    if (count >= 0)
        QCOMPARE(cookies.header(), QStringLiteral("end=1"));
}

void TestRumbleViewerCount::readsAtEveryIntervalUntilStopped()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const HttpRequest &, HttpResponder *responder) {
        responder->send(200, R"({"data":{"viewer_count":7}})");
    });
    QNetworkAccessManager network;
    RumbleSessionCookies cookies;
    QList<int> counts;
    RumbleViewerCount viewers(&network, cookies, [&counts](int value) { counts.append(value); },
        { .interval = 20ms, .requestTimeout = 5s });
    viewers.start(RumbleViewerCount::address(server.origin(), QStringLiteral("123")));
    QTRY_VERIFY_WITH_TIMEOUT(counts.size() >= 3, 10000);
    const HttpRequest &first = server.requests().first();
    QCOMPARE(first.target, QByteArray("/service.php?video_id=123&name=video.watching-now"));

    viewers.stop();
    const qsizetype delivered = counts.size();
    QTest::qWait(100); // several intervals
    QCOMPARE(counts.size(), delivered);
}

QTEST_GUILESS_MAIN(TestRumbleViewerCount)
#include "tst_rumbleviewercount.moc"
