#include "EventStreamClient.h"
#include "OverlayServer.h"
#include "SampleMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::EventStreamClient;

namespace {

const QString token = QStringLiteral("9f2c4e1a7b3d5f60c8e2a4b6d8f0e1c3");

struct Answer
{
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

Answer get(quint16 port, const QString &target)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply
        = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(target))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
        reply->rawHeaderPairs() };
    delete reply;
    return answer;
}

bool hasHeader(const Answer &answer, const QByteArray &name)
{
    for (const auto &[key, value] : answer.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Superchat paid(const QString &id, const QString &author = QStringLiteral("ann"),
    std::optional<QString> message = QStringLiteral("thanks"))
{
    Superchat chat = TestSupport::makeChat(id, Platform::youtube, QStringLiteral("liveVideo01"), author, 5.0,
        QStringLiteral("USD"), std::move(message));
    chat.primaryColor = QStringLiteral("rgba(30,136,229,1)");
    return chat;
}

// A client that asks for the messages and then never reads a byte: a plain socket with a small receive
// window, which fills at once.
class StuckClient
{
public:
    explicit StuckClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const QByteArray request
            = "GET /overlay/events?token=" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        m_connected
            = m_connected && ::send(m_fd, request.constData(), size_t(request.size()), 0) == request.size();
    }
    ~StuckClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

class TestOverlay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWithoutTheToken_data();
    void refusesWithoutTheToken();
    void servesThePagesWithTheToken_data();
    void servesThePagesWithTheToken();
    void portInUseIsReportedAndLeavesItOff();
    void listensOnLoopbackOnly();
    void publishedMessagesReachEveryPage();
    void repeatedIdsArePublishedOnce();
    void aPageThatConnectsLaterGetsTheRecentList();
    void aStuckPageIsDroppedWhileTheOthersGetEverything();
    void stopEndsEveryConnection();
};

void TestOverlay::refusesWithoutTheToken_data()
{
    QTest::addColumn<QString>("target");
    const QStringList paths { QStringLiteral("/overlay"), QStringLiteral("/overlay/recent"),
        QStringLiteral("/overlay/events"), QStringLiteral("/"), QStringLiteral("/other") };
    for (const QString &path : paths) {
        QTest::addRow("%s no token", qPrintable(path)) << path;
        QTest::addRow("%s empty token", qPrintable(path)) << path + QStringLiteral("?token=");
        QTest::addRow("%s wrong token", qPrintable(path))
            << path + QStringLiteral("?token=") + QString(token).replace(0, 1, QLatin1Char('0'));
        QTest::addRow("%s prefix", qPrintable(path)) << path + QStringLiteral("?token=") + token.left(31);
        QTest::addRow("%s longer", qPrintable(path))
            << path + QStringLiteral("?token=") + token + QLatin1Char('0');
        QTest::addRow("%s other key", qPrintable(path)) << path + QStringLiteral("?tok=") + token;
    }
}

void TestOverlay::refusesWithoutTheToken()
{
    QFETCH(QString, target);
    OverlayServer server;
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("secret-author")));
    QVERIFY(!server.start(0, token));

    // Over a raw connection, so that an answer that never ends (a stream) shows as such.
    EventStreamClient client;
    client.open(server.port(), target.toUtf8());
    QVERIFY(client.waitForHeaders());
    QCOMPARE(client.status(), 403);
    QVERIFY(client.header("Access-Control-Allow-Origin").isEmpty());
    QVERIFY(client.header("Content-Type").startsWith("text/plain"));
    QTest::qWait(50);
    QCOMPARE(client.body(), QByteArray("Forbidden\n"));
    QVERIFY(client.events().isEmpty());
    QCOMPARE(server.clientCount(), 0);
}

void TestOverlay::servesThePagesWithTheToken_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("cards") << QStringLiteral("/overlay") << QByteArray("data-mode=\"cards\"");
    QTest::newRow("list") << QStringLiteral("/overlay/recent") << QByteArray("data-mode=\"list\"");
}

void TestOverlay::servesThePagesWithTheToken()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, mode);
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    const Answer answer
        = get(server.port(), path + QStringLiteral("?token=") + token + QStringLiteral("&seconds=5"));
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains(mode));
    QVERIFY(answer.body.contains("new EventSource("));
    // Self-contained: no address to fetch anything from, no inline handler.
    QVERIFY(!answer.body.contains("src=\"http"));
    QVERIFY(!answer.body.contains("innerHTML"));
    QVERIFY(!hasHeader(answer, "Access-Control-Allow-Origin"));
    const QByteArray policy = [&] {
        for (const auto &[key, value] : answer.headers) {
            if (key.compare("Content-Security-Policy", Qt::CaseInsensitive) == 0)
                return value;
        }
        return QByteArray();
    }();
    QVERIFY(policy.contains("default-src 'none'"));
    QVERIFY(policy.contains("script-src 'sha256-"));
    QVERIFY(!policy.contains("unsafe-inline"));

    // The token is the whole key: an unknown address with it is simply not there.
    QCOMPARE(get(server.port(), QStringLiteral("/missing?token=") + token).status, 404);
}

void TestOverlay::portInUseIsReportedAndLeavesItOff()
{
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    OverlayServer server;
    QSignalSpy running(&server, &OverlayServer::runningChanged);
    const std::optional<QString> error = server.start(occupant.serverPort(), token);
    QVERIFY(error);
    QCOMPARE(*error, QStringLiteral("Port %1 is already in use.").arg(occupant.serverPort()));
    QVERIFY(!server.isRunning());
    QCOMPARE(server.port(), quint16(0));
    QVERIFY(server.address().isEmpty());
    QCOMPARE(running.count(), 0);

    // Once the port is free, the same server starts.
    const quint16 port = occupant.serverPort();
    occupant.close();
    QVERIFY(!server.start(port, token));
    QVERIFY(server.isRunning());
    QCOMPARE(
        server.address(), QUrl(QStringLiteral("http://127.0.0.1:%1/overlay?token=%2").arg(port).arg(token)));
    QCOMPARE(server.recentAddress().path(), QStringLiteral("/overlay/recent"));
}

void TestOverlay::listensOnLoopbackOnly()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    // 127.0.0.1 answers; no other address of the machine does (the IPv6 loopback stands for them here).
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHostIPv6, server.port());
    QVERIFY(!probe.waitForConnected(1000));
    // Without a token there is no overlay.
    QCOMPARE(server.start(0, QString()), std::optional<QString>(QStringLiteral("The overlay has no token.")));
    QVERIFY(!server.isRunning());
}

void TestOverlay::publishedMessagesReachEveryPage()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    EventStreamClient first;
    EventStreamClient second;
    first.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    second.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(first.waitForEvents(1));
    QVERIFY(second.waitForEvents(1));
    QCOMPARE(first.status(), 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("text/event-stream"));
    QVERIFY(first.header("Access-Control-Allow-Origin").isEmpty());
    QCOMPARE(first.events().first().name, QByteArray("recent"));
    QCOMPARE(server.clientCount(), 2);

    Superchat sticker = paid(QStringLiteral("s1"), QStringLiteral("<b>x</b>"), QStringLiteral("line\nbreak"));
    sticker.type = MessageType::sticker;
    sticker.stickerUrl = QStringLiteral("https://lh3.example.com/sticker.png");
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("ann")));
    server.publish(sticker);
    Superchat unsafeSticker = paid(QStringLiteral("s2"));
    unsafeSticker.stickerUrl = QStringLiteral("javascript:alert(1)");
    unsafeSticker.primaryColor = std::nullopt;
    server.publish(unsafeSticker);
    QVERIFY(first.waitForEvents(4));
    QVERIFY(second.waitForEvents(4));

    for (const EventStreamClient *client : { &first, &second }) {
        const QList<QJsonObject> messages = client->paid();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0][QStringLiteral("author")].toString(), QStringLiteral("ann"));
        QCOMPARE(messages[0][QStringLiteral("amount")].toString(), QStringLiteral("USD5.00"));
        QCOMPARE(messages[0][QStringLiteral("message")].toString(), QStringLiteral("thanks"));
        QCOMPARE(messages[0][QStringLiteral("color")].toString(), QStringLiteral("rgba(30,136,229,1.000)"));
        QCOMPARE(messages[0][QStringLiteral("kind")].toString(), QStringLiteral("superchat"));
        // Texts travel as they are; the page puts them in as text.
        QCOMPARE(messages[1][QStringLiteral("author")].toString(), QStringLiteral("<b>x</b>"));
        QCOMPARE(messages[1][QStringLiteral("message")].toString(), QStringLiteral("line\nbreak"));
        QCOMPARE(messages[1][QStringLiteral("kind")].toString(), QStringLiteral("sticker"));
        QCOMPARE(messages[1][QStringLiteral("sticker")].toString(),
            QStringLiteral("https://lh3.example.com/sticker.png"));
        // Only https images; a message without a tier colour gets the neutral card.
        QCOMPARE(messages[2][QStringLiteral("sticker")].toString(), QString());
        QCOMPARE(messages[2][QStringLiteral("color")].toString(), QStringLiteral("rgba(55,71,79,1.000)"));
        QCOMPARE(messages[2][QStringLiteral("textColor")].toString(), QStringLiteral("#ffffff"));
    }
}

void TestOverlay::repeatedIdsArePublishedOnce()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    EventStreamClient client;
    client.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(client.waitForEvents(1));
    server.publish(paid(QStringLiteral("m1")));
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("again")));
    server.publish(paid(QString()));
    server.publish(paid(QStringLiteral("m2")));
    QVERIFY(client.waitForEvents(3));
    QTest::qWait(50);
    QCOMPARE(client.paid().size(), 2);
    QCOMPARE(client.paid()[0][QStringLiteral("id")].toString(), QStringLiteral("m1"));
    QCOMPARE(client.paid()[0][QStringLiteral("author")].toString(), QStringLiteral("ann"));
    QCOMPARE(client.paid()[1][QStringLiteral("id")].toString(), QStringLiteral("m2"));
}

void TestOverlay::aPageThatConnectsLaterGetsTheRecentList()
{
    OverlayServer server(OverlayServerOptions { .recentLimit = 3 });
    for (int n = 1; n <= 5; ++n)
        server.publish(paid(QStringLiteral("m%1").arg(n)));
    QVERIFY(!server.start(0, token));
    EventStreamClient client;
    client.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(client.waitForEvents(1));
    QVERIFY(client.body().startsWith("retry: 2000\n"));
    const QJsonArray recent = QJsonDocument::fromJson(client.events().first().data).array();
    QCOMPARE(recent.size(), 3);
    QCOMPARE(recent[0].toObject()[QStringLiteral("id")].toString(), QStringLiteral("m3"));
    QCOMPARE(recent[2].toObject()[QStringLiteral("id")].toString(), QStringLiteral("m5"));
    QVERIFY(client.paid().isEmpty());
}

void TestOverlay::aStuckPageIsDroppedWhileTheOthersGetEverything()
{
    OverlayServer server(OverlayServerOptions { .maxQueuedBytes = 64 * 1024 });
    QVERIFY(!server.start(0, token));
    EventStreamClient healthy;
    healthy.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(healthy.waitForEvents(1));
    StuckClient stuck(server.port());
    QVERIFY(stuck.connected());
    QTRY_COMPARE(server.clientCount(), 2);
    QSignalSpy dropped(&server, &OverlayServer::clientDropped);

    // Large messages, each waited for by the healthy page, until the stuck one's queue overflowed (the
    // kernel's buffers take their share first) and a little beyond.
    const QString text(4000, QLatin1Char('x'));
    int published = 0;
    int afterDrop = 0;
    while (afterDrop < 20 && published < 20000) {
        ++published;
        server.publish(paid(QStringLiteral("m%1").arg(published), QStringLiteral("ann"), text));
        QVERIFY(healthy.waitForEvents(published + 1));
        if (!dropped.isEmpty())
            ++afterDrop;
    }
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(server.clientCount(), 1);
    QCOMPARE(healthy.paid().size(), published);
    QCOMPARE(healthy.paid().last()[QStringLiteral("id")].toString(), QStringLiteral("m%1").arg(published));
    qInfo("stuck page dropped after %d messages", published - afterDrop);
}

void TestOverlay::stopEndsEveryConnection()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    const quint16 port = server.port();
    EventStreamClient client;
    client.open(port, "/overlay/events?token=" + token.toUtf8());
    QVERIFY(client.waitForEvents(1));
    QSignalSpy count(&server, &OverlayServer::clientCountChanged);
    server.stop();
    QVERIFY(!server.isRunning());
    QCOMPARE(server.clientCount(), 0);
    QCOMPARE(count.count(), 1);
    QVERIFY(client.waitForDisconnect());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(1000));
    // Publishing while off only keeps the message for later pages.
    server.publish(paid(QStringLiteral("m1")));
}

QTEST_GUILESS_MAIN(TestOverlay)
#include "tst_overlay.moc"
