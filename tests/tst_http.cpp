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
    const HttpResult result = QCoro::waitFor(
        sendHttp(m_manager, QNetworkRequest(QUrl(m_server->origin() + "/x")), "GET", {}, HttpLimits { 5s }));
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
    const HttpResult result = QCoro::waitFor(
        sendHttp(m_manager, QNetworkRequest(QUrl(m_server->origin() + "/big")), "GET", {}, limits));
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

    const HttpResult result = QCoro::waitFor(sendHttp(
        m_manager, QNetworkRequest(QUrl(m_server->origin() + "/slow")), "GET", {}, HttpLimits { 200ms }));
    QVERIFY(!result.ok());
    QVERIFY(result.timedOut);
    QVERIFY(result.body.isEmpty());
}

void TestHttp::droppedConnectionIsAnError()
{
    m_server->setHandler([](const HttpRequest &, HttpResponder *responder) { responder->drop(); });
    const HttpResult result = QCoro::waitFor(sendHttp(
        m_manager, QNetworkRequest(QUrl(m_server->origin() + "/drop")), "GET", {}, HttpLimits { 5s }));
    QVERIFY(!result.ok());
    QCOMPARE(result.status, 0);
}

void TestHttp::abortAllEndsExchangesAtOnce()
{
    m_server->setHandler([](const HttpRequest &, HttpResponder *responder) { responder->hang(); });
    bool finished = false;
    HttpResult result;
    auto exchange = [&]() -> QCoro::Task<> {
        result = co_await sendHttp(m_manager, QNetworkRequest(QUrl(m_server->origin() + "/hang")), "GET");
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

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
