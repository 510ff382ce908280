#include "HttpExchange.h"
#include "HttpServer.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// The shared exchange: whole-exchange time limit, bounded bodies, statuses as responses, aborts.
class TestHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void statusesAreResponses_data();
    void statusesAreResponses();
    void bodyBound_data();
    void bodyBound();
    void timeLimitCoversTheWholeExchange();
    void droppedConnectionIsAnError();
    void abortAllEndsExchangesAtOnce();
    void textDecodesByDeclaredCharset();
    void redirectsFollowedByHand_data();
    void redirectsFollowedByHand();
    void redirectTimeLimitCoversEveryHop();
    void redirectHopTimeLimit();
    void redirectAnswersSeenBeforeFollowing();
    void transientFailures_data();
    void transientFailures();

private:
    HttpServer *m_server = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
};

void TestHttp::init()
{
    delete m_server;
    delete m_manager;
    m_server = new HttpServer(this);
    QVERIFY(m_server->listen());
    m_manager = new QNetworkAccessManager(this);
}

void TestHttp::statusesAreResponses_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("206") << 206;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
    QTest::newRow("503") << 503;
}

void TestHttp::statusesAreResponses()
{
    QFETCH(int, status);
    m_server->setHandler([status](const HttpRequest &, HttpResponder *responder) {
        responder->send(status, "body", { { "X-Test", "1" } });
    });
    const HttpResult result = QCoro::waitFor(sendHttp(m_manager,
        QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/x"))), "GET", {}, HttpLimits { 5s }));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, QByteArray("body"));
    QCOMPARE(result.header("x-test"), QByteArray("1"));
}

void TestHttp::bodyBound_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("keptSize");

    QTest::newRow("under the bound") << 999 << false << true << 999;
    QTest::newRow("exactly the bound") << 1000 << false << true << 1000;
    QTest::newRow("over the bound fails") << 300000 << false << false << 0;
    QTest::newRow("over the bound, truncated") << 300000 << true << true << 1000;
    QTest::newRow("under the bound, truncating") << 10 << true << true << 10;
}

void TestHttp::bodyBound()
{
    QFETCH(int, bodySize);
    QFETCH(bool, truncate);
    QFETCH(bool, ok);
    QFETCH(int, keptSize);

    m_server->setHandler([bodySize](const HttpRequest &, HttpResponder *responder) {
        responder->send(200, QByteArray(bodySize, 'a'));
    });
    const HttpLimits limits { 5s, 1000, truncate };
    const HttpResult result = QCoro::waitFor(sendHttp(
        m_manager, QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/big"))), "GET", {}, limits));
    QCOMPARE(result.ok(), ok);
    QCOMPARE(result.body.size(), keptSize);
    QCOMPARE(result.truncated, truncate && bodySize > 1000);
}

void TestHttp::timeLimitCoversTheWholeExchange()
{
    // Headers at once, then a trickle of bytes that never ends: an inactivity limit would never fire.
    QList<QPointer<HttpResponder>> streams;
    m_server->setHandler([&streams](const HttpRequest &, HttpResponder *responder) {
        responder->beginStream(200);
        streams.append(responder);
    });
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&streams] {
        for (const auto &stream : std::as_const(streams)) {
            if (stream)
                stream->write("x");
        }
    });
    trickle.start(10);

    const HttpResult result = QCoro::waitFor(
        sendHttp(m_manager, QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/slow"))), "GET", {},
            HttpLimits { 200ms }));
    QVERIFY(!result.ok());
    QVERIFY(result.timedOut);
    QVERIFY(result.body.isEmpty());
}

void TestHttp::droppedConnectionIsAnError()
{
    m_server->setHandler([](const HttpRequest &, HttpResponder *responder) { responder->drop(); });
    const HttpResult result = QCoro::waitFor(sendHttp(m_manager,
        QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/drop"))), "GET", {}, HttpLimits { 5s }));
    QVERIFY(!result.ok());
    QCOMPARE(result.status, 0);
}

void TestHttp::abortAllEndsExchangesAtOnce()
{
    m_server->setHandler([](const HttpRequest &, HttpResponder *responder) { responder->hang(); });
    bool finished = false;
    HttpResult result;
    auto exchange = [&]() -> QCoro::Task<> {
        result = co_await sendHttp(
            m_manager, QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/hang"))), "GET");
        finished = true;
    };
    auto task = exchange();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 5000);
    QVERIFY(!finished);
    abortAll(m_manager);
    QVERIFY(finished);
    QVERIFY(!result.ok());
}

void TestHttp::textDecodesByDeclaredCharset()
{
    HttpResult latin1;
    latin1.rawHeaders = { { "Content-Type", "text/html; charset=ISO-8859-1" } };
    latin1.body = "caf\xe9";
    bool ok = false;
    QCOMPARE(latin1.text(&ok), QStringLiteral("café"));
    QVERIFY(ok);

    HttpResult utf8;
    utf8.body = "caf\xc3\xa9";
    QCOMPARE(utf8.text(&ok), QStringLiteral("café"));
    QVERIFY(ok);

    HttpResult broken;
    broken.body = "caf\xff";
    broken.text(&ok);
    QVERIFY(!ok);
}

void TestHttp::redirectsFollowedByHand_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("status");          // of the answer handed back
    QTest::addColumn<QString>("error");       // empty: none
    QTest::addColumn<QStringList>("asked");   // the paths the server was asked for, in order
    QTest::addColumn<QList<bool>>("cookies"); // whether each of those requests carried the cookie

    QTest::newRow("same host: followed, cookie kept")
        << QByteArray("/hop") << 200 << QString()
        << QStringList { QStringLiteral("/hop"), QStringLiteral("/page") } << QList<bool> { true, true };
    // The same server under another host name: the cookie stays behind.
    QTest::newRow("other host: followed, cookie dropped")
        << QByteArray("/away") << 200 << QString()
        << QStringList { QStringLiteral("/away"), QStringLiteral("/page") } << QList<bool> { true, false };
    QTest::newRow("refused by the caller: the redirect is the answer")
        << QByteArray("/to-consent") << 302 << QString() << QStringList { QStringLiteral("/to-consent") }
        << QList<bool> { true };
    QTest::newRow("not http: the redirect is the answer")
        << QByteArray("/to-file") << 302 << QString() << QStringList { QStringLiteral("/to-file") }
        << QList<bool> { true };
    QTest::newRow("loop: five hops, then an error")
        << QByteArray("/loop") << 302 << QStringLiteral("too many redirects")
        << QStringList { QStringLiteral("/loop"), QStringLiteral("/loop"), QStringLiteral("/loop"),
               QStringLiteral("/loop"), QStringLiteral("/loop"), QStringLiteral("/loop") }
        << QList<bool> { true, true, true, true, true, true };
}

void TestHttp::redirectsFollowedByHand()
{
    QFETCH(QByteArray, start);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QStringList, asked);
    QFETCH(QList<bool>, cookies);

    const QByteArray elsewhere = "http://localhost:" + QByteArray::number(QUrl(m_server->origin()).port());
    m_server->setHandler([elsewhere](const HttpRequest &request, HttpResponder *responder) {
        const QString path = request.path();
        if (path == QLatin1String("/page"))
            responder->send(200, "page");
        else if (path == QLatin1String("/hop"))
            responder->send(302, {}, { { "Location", "/page" } });
        else if (path == QLatin1String("/away"))
            responder->send(301, {}, { { "Location", elsewhere + "/page" } });
        else if (path == QLatin1String("/to-consent"))
            responder->send(302, {}, { { "Location", "https://consent.example.invalid/m" } });
        else if (path == QLatin1String("/to-file"))
            responder->send(302, {}, { { "Location", "file:///etc/passwd" } });
        else
            responder->send(302, {}, { { "Location", "/loop" } });
    });
    QNetworkRequest request(QUrl(m_server->origin() + QString::fromLatin1(start)));
    request.setRawHeader("Cookie", "SOCS=CAI");
    const RedirectRules rules { .stopAt
        = [](const QUrl &target) { return target.host() == QLatin1String("consent.example.invalid"); } };
    const HttpResult result
        = QCoro::waitFor(sendHttpFollowingRedirects(m_manager, request, HttpLimits { 5s }, rules));

    QCOMPARE(result.error, error);
    QCOMPARE(result.tooManyRedirects, error == QLatin1String("too many redirects"));
    if (error.isEmpty())
        QCOMPARE(result.status, status);
    QStringList paths;
    QList<bool> withCookie;
    for (const HttpRequest &seen : m_server->requests()) {
        paths.append(seen.path());
        withCookie.append(seen.header("cookie") == "SOCS=CAI");
    }
    QCOMPARE(paths, asked);
    QCOMPARE(withCookie, cookies);
    if (status == 200)
        QCOMPARE(result.body, QByteArray("page"));
    if (start == "/to-consent")
        QCOMPARE(redirectTarget(result), QUrl(QStringLiteral("https://consent.example.invalid/m")));
}

void TestHttp::redirectTimeLimitCoversEveryHop()
{
    // Each hop answers in 150 ms, well within the limit alone; together they are not.
    m_server->setHandler([](const HttpRequest &, HttpResponder *responder) {
        QTimer::singleShot(150, responder, [responder] {
            responder->send(302, {}, { { "Location", "/next" } });
        });
    });
    const HttpResult result = QCoro::waitFor(sendHttpFollowingRedirects(m_manager,
        QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/first"))), HttpLimits { 400ms }));
    QVERIFY(result.timedOut);
    QCOMPARE(result.error, QStringLiteral("timed out after 400 ms"));
    QVERIFY(m_server->requests().size() <= 3);
}

void TestHttp::redirectHopTimeLimit()
{
    // The first hop answers at once, the second never: its own limit ends it, with no limit over all hops.
    m_server->setHandler([](const HttpRequest &request, HttpResponder *responder) {
        if (request.path() == QLatin1String("/first"))
            responder->send(302, {}, { { "Location", "/never" } });
    });
    const HttpResult result = QCoro::waitFor(sendHttpFollowingRedirects(m_manager,
        QNetworkRequest(QUrl(m_server->origin() + QStringLiteral("/first"))), HttpLimits {},
        RedirectRules { .hopTimeout = 200ms }));
    QVERIFY(result.timedOut);
    QCOMPARE(result.error, QStringLiteral("timed out after 200 ms"));
    QCOMPARE(m_server->requests().size(), 2);
}

void TestHttp::redirectAnswersSeenBeforeFollowing()
{
    // Each hop sets a cookie; the caller hands the latest one to the next request, whatever its host.
    const QByteArray elsewhere = "http://localhost:" + QByteArray::number(QUrl(m_server->origin()).port());
    m_server->setHandler([elsewhere](const HttpRequest &request, HttpResponder *responder) {
        const QString path = request.path();
        if (path == QLatin1String("/a"))
            responder->send(302, {}, { { "Location", "/b" }, { "Set-Cookie", "hop=1" } });
        else if (path == QLatin1String("/b"))
            responder->send(301, {}, { { "Location", elsewhere + "/c" }, { "Set-Cookie", "hop=2" } });
        else
            responder->send(200, "done");
    });
    QStringList answers;
    RedirectRules rules;
    rules.beforeFollowing = [&answers](const HttpResult &answer, QNetworkRequest &next) {
        answers.append(
            QStringLiteral("%1 %2 -> %3")
                .arg(answer.status)
                .arg(answer.url.path(), next.url().toString(QUrl::RemoveScheme | QUrl::RemovePort)));
        next.setRawHeader("Cookie", answer.header("Set-Cookie"));
    };
    QNetworkRequest request(QUrl(m_server->origin() + QStringLiteral("/a")));
    request.setRawHeader("Cookie", "hop=0");
    const HttpResult result
        = QCoro::waitFor(sendHttpFollowingRedirects(m_manager, request, HttpLimits { 5s }, rules));

    QVERIFY(result.ok());
    QCOMPARE(result.body, QByteArray("done"));
    QCOMPARE(answers,
        (QStringList {
            QStringLiteral("302 /a -> //127.0.0.1/b"), QStringLiteral("301 /b -> //localhost/c") }));
    QStringList cookies;
    for (const HttpRequest &seen : m_server->requests())
        cookies.append(seen.path() + QLatin1Char(' ') + QString::fromLatin1(seen.header("cookie")));
    QCOMPARE(cookies,
        (QStringList { QStringLiteral("/a hop=0"), QStringLiteral("/b hop=1"), QStringLiteral("/c hop=2") }));
}

void TestHttp::transientFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("transient");

    QTest::newRow("200") << 200 << false;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("408") << 408 << true;
    QTest::newRow("429") << 429 << true;
    QTest::newRow("500") << 500 << true;
    QTest::newRow("503") << 503 << true;
    QTest::newRow("599") << 599 << true;
    QTest::newRow("no answer") << 0 << true;
}

void TestHttp::transientFailures()
{
    QFETCH(int, status);
    QFETCH(bool, transient);

    HttpResult result;
    result.status = status;
    if (status == 0)
        result.error = QStringLiteral("Connection refused");
    QCOMPARE(isTransientFailure(result), transient);
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
