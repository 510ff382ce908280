/*
 * Runs an OverlayServer on loopback ports and checks, over real sockets, who it answers, what it
 * streams and when it ends a connection. Each network test builds its own server and starts it;
 * start() returns an error text or nothing, so "!server.start(...)" means that it is running.
 * EventStreamClient reads the message stream, RawConnection sends exact bytes, StuckClient never
 * reads, and get() makes ordinary HTTP requests. The waits run the event loop, so server state is
 * mostly checked after a wait or with QTRY_COMPARE. A stream opens with one "recent" event, so a
 * page that has seen n published messages has n + 1 events.
 */
#include "EventStreamClient.h"
#include "LogCapture.h"
#include "OverlayServer.h"
#include "SampleMessages.h"
#include "SpinUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

using TestSupport::EventStreamClient;
using TestSupport::LogCapture;
using TestSupport::spinUntil;

namespace {

// The refusal rows rely on its form: 32 characters, so left(31) is exactly one short, and a first
// character other than '0', so that putting '0' there really changes it.
const QString token = QStringLiteral("9f2c4e1a7b3d5f60c8e2a4b6d8f0e1c3");

// Holds copies of what the reply carried, so it stays valid after the reply and its manager are
// gone.
struct Answer
{
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

// Fetches one page and returns it as a value. If no answer comes within 5 seconds, the status
// attribute is not set and the status reads 0, which fails the callers' comparisons.
Answer get(quint16 port, const QString &target)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply
        = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(target))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The spy only sees signals emitted after it was made, so for a reply that is already finished
    // the wait would run its full 5 seconds for nothing.
    if (!reply->isFinished())
        finished.wait(5000);
    Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
        reply->rawHeaderPairs() };
    delete reply;
    return answer;
}

bool hasHeader(const Answer &answer, const QByteArray &name)
{
    // Header names are case-insensitive in HTTP, so the spelling that the server chose does not
    // matter.
    for (const auto &[key, value] : answer.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Builds a paid message of USD 5.00 from one live video. The id is what the tests vary, since the
// server tells messages apart by it; passing std::nullopt as the message gives one without text.
Superchat paid(const QString &id, const QString &author = QStringLiteral("ann"),
    std::optional<QString> message = QStringLiteral("thanks"))
{
    Superchat chat = TestSupport::makeChat(id, Platform::youtube, QStringLiteral("liveVideo01"), author, 5.0,
        QStringLiteral("USD"), std::move(message));
    // Written with a plain 1 as alpha, while the pages receive 1.000. The stream test uses this to
    // see that the server writes the colour anew instead of passing the string on.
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
        // Set before connect(), because the window a TCP connection offers is settled while it is
        // being set up; a smaller buffer set later might not hold the server back as early.
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const QByteArray request = "GET /overlay/events?token=" + token.toUtf8()
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
        // Nothing is sent unless the connection stands, and a partial send counts as a failure. So
        // connected() means that the whole request was handed to the system.
        m_connected
            = m_connected && ::send(m_fd, request.constData(), size_t(request.size()), 0) == request.size();
    }
    ~StuckClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A connection that sends whatever it is given: what comes back, and whether the server ended it.
class RawConnection
{
public:
    // The handlers go in before the connection is opened, so no byte and no count is missed. They
    // capture this, so the object has to stay where it was made. A failed connection is not
    // reported here; callers that care ask connected().
    explicit RawConnection(quint16 port)
    {
        QObject::connect(
            &m_socket, &QTcpSocket::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        // Counts what the socket handed to the system, not what the server read. The kernel's
        // buffers can therefore make this larger than what the server took in.
        QObject::connect(&m_socket, &QTcpSocket::bytesWritten, &m_socket, [this](qint64 n) { m_sent += n; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Only queues the bytes in the socket. They go out as the event loop runs, for instance in
    // waitForClose().
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // Runs the event loop until the server has ended the connection, or the wait is over.
    bool waitForClose(int ms = 5000)
    {
        return spinUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // Drops the connection at once and discards whatever is still queued.
    void close() { m_socket.abort(); }
    const QByteArray &received() const { return m_received; }
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 413 ..." gives 413 from position 9. The
    // result is 0 when the server closed without a word or the answer has not arrived yet.
    int status() const { return m_received.startsWith("HTTP/1.1 ") ? m_received.mid(9, 3).toInt() : 0; }
    // What the system took of what was sent.
    qint64 sent() const { return m_sent; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    qint64 m_sent = 0;
};

// A whole request head to the server's own address, with the given lines after the Host header.
QByteArray requestHead(quint16 port, const QByteArray &target, const QByteArray &moreLines = {},
    const QByteArray &method = "GET")
{
    // Each of moreLines must bring its own "\r\n". The last "\r\n" is the empty line that ends the
    // head, and without it the server would go on waiting for more.
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
        + moreLines + "\r\n";
}

// One request over a fresh connection, answered and closed by the server.
int statusOf(quint16 port, const QByteArray &request)
{
    RawConnection connection(port);
    connection.send(request);
    // -1 means that the server left the connection open for the whole wait, while 0 means that it
    // closed without a status line.
    if (!connection.waitForClose())
        return -1;
    return connection.status();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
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
    void aRequestAnnouncingABodyIsRefusedAtItsHead_data();
    void aRequestAnnouncingABodyIsRefusedAtItsHead();
    void whatIsSentAnywayIsNotTakenIn_data();
    void whatIsSentAnywayIsNotTakenIn();
    void theRequestHeadIsBounded_data();
    void theRequestHeadIsBounded();
    void connectionsWithoutAWholeHeadInTimeAreClosed_data();
    void connectionsWithoutAWholeHeadInTimeAreClosed();
    void connectionsBeyondTheLimitAreRefused();
    void otherHostsAreRefused_data();
    void otherHostsAreRefused();
    void refusalsAreLoggedSparingly();
    void acceptingGoesOnAfterRunningOutOfDescriptors();
    void optionsFromTheEnvironment_data();
    void optionsFromTheEnvironment();
};

void TestOverlay::refusesWithoutTheToken_data()
{
    QTest::addColumn<QString>("target");
    const QStringList paths { QStringLiteral("/overlay"), QStringLiteral("/overlay/recent"),
        QStringLiteral("/overlay/events"), QStringLiteral("/"), QStringLiteral("/other") };
    // Five paths with six kinds of wrong token give 30 rows. "/" and "/other" are among them so
    // that a caller without the token gets the same 403 for a page that does not exist and cannot
    // tell which ones do.
    for (const QString &path : paths) {
        QTest::addRow("%s no token", qPrintable(path)) << path;
        QTest::addRow("%s empty token", qPrintable(path)) << path + QStringLiteral("?token=");
        // replace() changes the string in place, hence the copy of the shared token.
        QTest::addRow("%s wrong token", qPrintable(path))
            << path + QStringLiteral("?token=") + QString(token).replace(0, 1, QLatin1Char('0'));
        QTest::addRow("%s prefix", qPrintable(path)) << path + QStringLiteral("?token=") + token.left(31);
        // The right token with one character more: it fails only if the whole value is compared,
        // not just the first 32 characters.
        QTest::addRow("%s longer", qPrintable(path))
            << path + QStringLiteral("?token=") + token + QLatin1Char('0');
        QTest::addRow("%s other key", qPrintable(path)) << path + QStringLiteral("?tok=") + token;
    }
}

void TestOverlay::refusesWithoutTheToken()
{
    QFETCH(QString, target);
    OverlayServer server;
    // Published before anyone connects, so the server already holds a message that a refused
    // request could wrongly be given.
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("secret-author")));
    QVERIFY(!server.start(0, token));

    // Over a raw connection, so that an answer that never ends (a stream) shows as such.
    EventStreamClient client;
    client.open(server.port(), target.toUtf8());
    QVERIFY(client.waitForHeaders());
    QCOMPARE(client.status(), 403);
    QVERIFY(client.header("Access-Control-Allow-Origin").isEmpty());
    QVERIFY(client.header("Content-Type").startsWith("text/plain"));
    // Leaves time for anything that might follow the refusal. The exact comparison of the body
    // below would then show the extra bytes.
    QTest::qWait(50);
    QCOMPARE(client.body(), QByteArray("Forbidden\n"));
    QVERIFY(client.events().isEmpty());
    QCOMPARE(server.clientCount(), 0);
}

void TestOverlay::servesThePagesWithTheToken_data()
{
    // The two pages are told apart by the data-mode attribute in their markup.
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
    // The extra "seconds" parameter shows that the token is found among other parameters and that
    // these do not get the page refused.
    const Answer answer
        = get(server.port(), path + QStringLiteral("?token=") + token + QStringLiteral("&seconds=5"));
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains(mode));
    QVERIFY(answer.body.contains("new EventSource("));
    // Self-contained: no address to fetch anything from, no inline handler.
    QVERIFY(!answer.body.contains("src=\"http"));
    QVERIFY(!answer.body.contains("innerHTML"));
    QVERIFY(!hasHeader(answer, "Access-Control-Allow-Origin"));
    // Runs at once and yields the value of the policy header, or an empty array if there is none.
    // In that case the two checks for required parts fail, so the last one, which looks for an
    // absent text, cannot pass alone.
    const QByteArray policy = [&] {
        for (const auto &[key, value] : answer.headers) {
            if (key.compare("Content-Security-Policy", Qt::CaseInsensitive) == 0)
                return value;
        }
        return QByteArray();
    }();
    QVERIFY(policy.contains("default-src 'none'"));
    // With a hash as script source, the browser runs the inline script only if its text matches
    // the hash exactly. Any change to the script therefore needs a new hash in the header.
    QVERIFY(policy.contains("script-src 'sha256-"));
    QVERIFY(!policy.contains("unsafe-inline"));

    // The token is the whole key: an unknown address with it is simply not there.
    QCOMPARE(get(server.port(), QStringLiteral("/missing?token=") + token).status, 404);
}

void TestOverlay::portInUseIsReportedAndLeavesItOff()
{
    QTcpServer occupant;
    // Port 0 lets the system choose a free port, which the occupant then holds while the server
    // tries to take it.
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    OverlayServer server;
    // Watches for a false start: a failed start() must not announce any change, since the server
    // was off before and still is.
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
    // Either a refusal or a timeout makes this false; both mean that nothing answers there.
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
    // Both pages must be subscribed before the first publish(). Otherwise a message could reach
    // one of them inside its "recent" list and not as an event of its own, and the counts below
    // would be off.
    QVERIFY(first.waitForEvents(1));
    QVERIFY(second.waitForEvents(1));
    QCOMPARE(first.status(), 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("text/event-stream"));
    QVERIFY(first.header("Access-Control-Allow-Origin").isEmpty());
    QCOMPARE(first.events().first().name, QByteArray("recent"));
    QCOMPARE(server.clientCount(), 2);

    // The message contains a line break, and a line break ends a field in an event stream. It has
    // to travel escaped within the JSON to arrive whole.
    Superchat sticker = paid(QStringLiteral("s1"), QStringLiteral("<b>x</b>"), QStringLiteral("line\nbreak"));
    sticker.type = MessageType::sticker;
    sticker.stickerUrl = QStringLiteral("https://lh3.example.com/sticker.png");
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("ann")));
    server.publish(sticker);
    Superchat unsafeSticker = paid(QStringLiteral("s2"));
    // An address that would run as script if a page followed it. The server is expected to send an
    // empty sticker address in its place and still deliver the message.
    unsafeSticker.stickerUrl = QStringLiteral("javascript:alert(1)");
    unsafeSticker.primaryColor = std::nullopt;
    server.publish(unsafeSticker);
    // Four events: the opening "recent" and the three messages.
    QVERIFY(first.waitForEvents(4));
    QVERIFY(second.waitForEvents(4));

    for (const EventStreamClient *client : { &first, &second }) {
        const QList<QJsonObject> messages = client->paid();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0][QStringLiteral("author")].toString(), QStringLiteral("ann"));
        // The number 5.0 and the currency USD arrive as one finished text with two decimals, so
        // the page has no formatting to do.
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
    // The same id with another author, so that the check on the author below tells which of the
    // two was kept: the first.
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("again")));
    // A message without an id cannot be told from a repeat and is not sent.
    server.publish(paid(QString()));
    // Marks the end: once m2 has arrived, the two before it have been dealt with. The three events
    // awaited are "recent", m1 and m2.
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
    // Published while the server is off, to show that messages are kept without any page. With a
    // limit of 3, m1 and m2 fall out and m3, m4 and m5 remain, oldest first.
    for (int n = 1; n <= 5; ++n)
        server.publish(paid(QStringLiteral("m%1").arg(n)));
    QVERIFY(!server.start(0, token));
    EventStreamClient client;
    client.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(client.waitForEvents(1));
    // The retry field tells the browser's EventSource to wait 2000 ms before it connects again
    // after a lost connection.
    QVERIFY(client.body().startsWith("retry: 2000\n"));
    const QJsonArray recent = QJsonDocument::fromJson(client.events().first().data).array();
    QCOMPARE(recent.size(), 3);
    QCOMPARE(recent[0].toObject()[QStringLiteral("id")].toString(), QStringLiteral("m3"));
    QCOMPARE(recent[2].toObject()[QStringLiteral("id")].toString(), QStringLiteral("m5"));
    // The kept messages come only inside the list. If they were also sent one by one, a page would
    // show them twice.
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
    // The system completes the connection and takes the request before the server has looked at
    // either, so the count is polled until the stuck page is registered.
    QTRY_COMPARE(server.clientCount(), 2);
    // Made only after both pages are in, so that what it records can only come from the publishing
    // below.
    QSignalSpy dropped(&server, &OverlayServer::clientDropped);

    // Large messages, each waited for by the healthy page, until the stuck one's queue overflowed (the
    // kernel's buffers take their share first) and a little beyond.
    const QString text(4000, QLatin1Char('x'));
    int published = 0;
    int afterDrop = 0;
    // The upper bound ends the loop if the stuck page is never dropped; the check for one drop
    // then fails instead of the test running on forever.
    while (afterDrop < 20 && published < 20000) {
        ++published;
        server.publish(paid(QStringLiteral("m%1").arg(published), QStringLiteral("ann"), text));
        // Waiting here keeps the healthy page's own queue short, so only the page that does not
        // read can reach the limit.
        QVERIFY(healthy.waitForEvents(published + 1));
        if (!dropped.isEmpty())
            ++afterDrop;
    }
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(server.clientCount(), 1);
    QCOMPARE(healthy.paid().size(), published);
    QCOMPARE(healthy.paid().last()[QStringLiteral("id")].toString(), QStringLiteral("m%1").arg(published));
    // The message at which the drop was seen is counted in afterDrop too. If it was seen at
    // message 100, the loop ends at 119 and this prints 99.
    qInfo("stuck page dropped after %d messages", published - afterDrop);
}

void TestOverlay::stopEndsEveryConnection()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    // Kept for the probe after stop(), when the server can no longer be asked for it.
    const quint16 port = server.port();
    EventStreamClient client;
    client.open(port, "/overlay/events?token=" + token.toUtf8());
    QVERIFY(client.waitForEvents(1));
    QSignalSpy count(&server, &OverlayServer::clientCountChanged);
    server.stop();
    QVERIFY(!server.isRunning());
    QCOMPARE(server.clientCount(), 0);
    // One page was connected, so going from 1 to 0 must be announced exactly once.
    QCOMPARE(count.count(), 1);
    QVERIFY(client.waitForDisconnect());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(1000));
    // Publishing while off only keeps the message for later pages.
    server.publish(paid(QStringLiteral("m1")));
}

void TestOverlay::aRequestAnnouncingABodyIsRefusedAtItsHead_data()
{
    // Each row gives a method, the header lines after Host, whether the token is sent, and the
    // status expected. The rows without a token expect 413 or 400 and not 403, so the body is
    // judged before the token.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::newRow("64 MiB, no token")
        << QByteArray("POST") << QByteArray("Content-Length: 67108864\r\n") << false << 413;
    QTest::newRow("64 MiB, token") << QByteArray("POST") << QByteArray("Content-Length: 67108864\r\n") << true
                                   << 413;
    QTest::newRow("GET with a body") << QByteArray("GET") << QByteArray("Content-Length: 1\r\n") << true
                                     << 413;
    // The value does not fit in 64 bits. It must count as a body that is too large and not turn
    // into 0 or a parse error.
    QTest::newRow("longer than any number")
        << QByteArray("POST") << QByteArray("Content-Length: 999999999999999999999999\r\n") << false << 413;
    QTest::newRow("chunked") << QByteArray("POST") << QByteArray("Transfer-Encoding: chunked\r\n") << false
                             << 413;
    // Lower-case name and "chunked" as the last of several codings: the header has to be
    // recognised however it is written.
    QTest::newRow("chunked, token") << QByteArray("GET") << QByteArray("transfer-encoding: gzip, chunked\r\n")
                                    << true << 413;
    // A length of 0 alone would pass, so this row shows that it does not cancel the chunked body
    // announced beside it.
    QTest::newRow("length and chunked")
        << QByteArray("POST") << QByteArray("Content-Length: 0\r\nTransfer-Encoding: chunked\r\n") << true
        << 413;
    // What takes no body is served as ever.
    QTest::newRow("length 0") << QByteArray("GET") << QByteArray("Content-Length: 0\r\n") << true << 200;
    QTest::newRow("POST without a body")
        << QByteArray("POST") << QByteArray("Content-Length: 0\r\n") << true << 405;
    // A negative length is a malformed request, not a body, and so gets 400.
    QTest::newRow("length not a number")
        << QByteArray("POST") << QByteArray("Content-Length: -1\r\n") << false << 400;
}

void TestOverlay::aRequestAnnouncingABodyIsRefusedAtItsHead()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, lines);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    // The head alone: the answer comes without a byte of the body, and the connection ends with it.
    RawConnection connection(server.port());
    QVERIFY(connection.connected());
    const QByteArray target = withToken ? "/overlay?token=" + token.toUtf8() : QByteArray("/overlay");
    connection.send(requestHead(server.port(), target, lines, method));
    QVERIFY(connection.waitForClose());
    QCOMPARE(connection.status(), status);
    // The server must also have let go of the connection on its side, not merely have sent the
    // answer.
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.clientCount(), 0);
}

void TestOverlay::whatIsSentAnywayIsNotTakenIn_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rest");
    const qsizetype size = 64 * 1024 * 1024;
    // The first row sends a complete head followed by its body, the second a header line that
    // never ends. "%1" stands for the port, which is only known once the test has started its
    // server.
    QTest::newRow("64 MiB body") << QByteArray(
                                        "POST /overlay HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nContent-Length: ")
            + QByteArray::number(size)
            + "\r\n\r\n" << QByteArray(size, 'x');
    QTest::newRow("64 MiB header") << QByteArray("GET /overlay HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nX-Filler: ")
                                   << QByteArray(size, 'x');
}

void TestOverlay::whatIsSentAnywayIsNotTakenIn()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rest);
    // Ten minutes, far more than the 20 seconds waited below, so the head time cannot be what ends
    // the connection.
    OverlayServer server(OverlayServerOptions { .headTimeoutMs = 600000 });
    QVERIFY(!server.start(0, token));
    // A client that does not wait for the answer: the server ends the connection after 16 KiB at most, so
    // the client can hand over no more than the system's buffers hold, far from the whole.
    RawConnection connection(server.port());
    QVERIFY(connection.connected());
    connection.send(head.replace("%1", QByteArray::number(server.port())) + rest);
    QVERIFY(connection.waitForClose(20000));
    // Half of the data, 32 MiB, leaves ample room for the system's buffers on both sides. On
    // failure the count is printed.
    QVERIFY2(connection.sent() < rest.size() / 2, QByteArray::number(connection.sent()).constData());
    QCOMPARE(server.connectionCount(), 0);
}

void TestOverlay::theRequestHeadIsBounded_data()
{
    QTest::addColumn<int>("headSize");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("status");
    // The limit includes its own value: 16384 bytes are served and 16385 are refused with 431. The
    // last row shows that a head is refused for its size without its end having been seen.
    QTest::newRow("16 KiB") << 16 * 1024 << true << 200;
    QTest::newRow("16 KiB and a byte") << 16 * 1024 + 1 << true << 431;
    QTest::newRow("20 KiB never ending") << 20 * 1024 << false << 431;
}

void TestOverlay::theRequestHeadIsBounded()
{
    QFETCH(int, headSize);
    QFETCH(bool, ended);
    QFETCH(int, status);
    // A head time far beyond the test, so that only the size can end the connection.
    OverlayServer server(OverlayServerOptions { .headTimeoutMs = 600000 });
    QVERIFY(!server.start(0, token));
    const QByteArray start = "GET /overlay?token=" + token.toUtf8()
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\nX-Filler: ";
    // The unfinished head ends its filler line but lacks the empty line after it, so the server
    // has to treat it as still going on.
    const QByteArray end = ended ? QByteArray("\r\n\r\n") : QByteArray("\r\n");
    // The filler takes up what the start and the end leave over, so the head has exactly the size
    // wanted whatever the number of digits in the port.
    QByteArray head = start + QByteArray(headSize - start.size() - end.size(), 'a') + end;
    QCOMPARE(head.size(), headSize);
    RawConnection connection(server.port());
    connection.send(head);
    QVERIFY(connection.waitForClose());
    QCOMPARE(connection.status(), status);
    QCOMPARE(server.connectionCount(), 0);
}

void TestOverlay::connectionsWithoutAWholeHeadInTimeAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickle");
    // An empty send() puts nothing on the wire, so in this row the connection just stays silent.
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("part of a head") << QByteArray("GET /overlay?token=") + token.toUtf8()
            + " HTTP/1.1\r\nHost: " << false;
    // One byte after another, each well within the head time: the time counts from the connection.
    QTest::newRow("a byte at a time") << QByteArray() << true;
}

void TestOverlay::connectionsWithoutAWholeHeadInTimeAreClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickle);
    OverlayServer server(OverlayServerOptions { .headTimeoutMs = 1000 });
    QVERIFY(!server.start(0, token));
    // A page's message stream is not held to the head time.
    EventStreamClient page;
    // Opened before the slow connection, so when that one has run out of time, the page has been
    // connected for longer than the head time.
    page.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(page.waitForEvents(1));

    RawConnection slow(server.port());
    QVERIFY(slow.connected());
    slow.send(sent);
    QTimer dripping;
    // The timer is declared after the connection and so destroyed before it, which keeps the
    // captured reference valid for as long as the timer can fire.
    QObject::connect(&dripping, &QTimer::timeout, [&slow] { slow.send("X"); });
    if (trickle)
        dripping.start(20);
    QVERIFY(slow.waitForClose());
    // No status line at all: the connection is closed without an answer.
    QCOMPARE(slow.status(), 0);
    // The one that remains is the page's stream.
    QTRY_COMPARE(server.connectionCount(), 1);

    QVERIFY(page.connected());
    server.publish(paid(QStringLiteral("m1")));
    QVERIFY(page.waitForEvents(2));
    QCOMPARE(server.clientCount(), 1);
}

void TestOverlay::connectionsBeyondTheLimitAreRefused()
{
    OverlayServer server(OverlayServerOptions { .headTimeoutMs = 600000, .maxConnections = 3 });
    QVERIFY(!server.start(0, token));
    EventStreamClient page;
    page.open(server.port(), "/overlay/events?token=" + token.toUtf8());
    QVERIFY(page.waitForEvents(1));
    RawConnection idle1(server.port());
    RawConnection idle2(server.port());
    // The page and the two silent connections fill all three places. connectionCount() includes
    // connections that have not asked for anything, whereas clientCount() is about message
    // streams.
    QTRY_COMPARE(server.connectionCount(), 3);

    // Each connection more is answered 503 and ended at once, however many come.
    std::vector<std::unique_ptr<RawConnection>> extra;
    // Held by pointer because a RawConnection contains a socket and can be neither copied nor
    // moved into the vector.
    for (int n = 0; n < 20; ++n)
        extra.push_back(std::make_unique<RawConnection>(server.port()));
    for (const auto &connection : extra) {
        // These connections send nothing; the refusal comes without a request.
        QVERIFY(connection->waitForClose());
        QCOMPARE(connection->status(), 503);
    }
    QCOMPARE(server.connectionCount(), 3);

    // The page connected before still gets every message.
    server.publish(paid(QStringLiteral("m1")));
    QVERIFY(page.waitForEvents(2));
    QCOMPARE(page.paid().size(), 1);

    // A connection that ends frees its place.
    idle1.close();
    QTRY_COMPARE(server.connectionCount(), 2);
    // Takes the third place, which idle1 left, and is served as usual.
    QCOMPARE(statusOf(server.port(), requestHead(server.port(), "/overlay?token=" + token.toUtf8())), 200);
}

void TestOverlay::otherHostsAreRefused_data()
{
    // The Host lines; %1 stands for the server's port.
    QTest::addColumn<QByteArray>("hostLines");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::newRow("127.0.0.1") << QByteArray("Host: 127.0.0.1:%1\r\n") << true << 200;
    QTest::newRow("localhost") << QByteArray("Host: localhost:%1\r\n") << true << 200;
    // Host names are compared without regard to case.
    QTest::newRow("LocalHost") << QByteArray("Host: LocalHost:%1\r\n") << true << 200;
    QTest::newRow("127.0.0.1, no token") << QByteArray("Host: 127.0.0.1:%1\r\n") << false << 403;
    QTest::newRow("rebound name") << QByteArray("Host: rebind.example:%1\r\n") << true << 421;
    // The host is looked at before the token.
    QTest::newRow("rebound name, no token") << QByteArray("Host: rebind.example:%1\r\n") << false << 421;
    // The name begins with the loopback address, so comparing only the start of the header would
    // let it pass.
    QTest::newRow("name ending in 127.0.0.1")
        << QByteArray("Host: 127.0.0.1.rebind.example:%1\r\n") << true << 421;
    QTest::newRow("localhost.") << QByteArray("Host: localhost.:%1\r\n") << true << 421;
    // Without a port the header means port 80, which is not where this server listens.
    QTest::newRow("without the port") << QByteArray("Host: 127.0.0.1\r\n") << true << 421;
    // Puts a 1 before the port: if the server had 8080, the header would say 18080.
    QTest::newRow("another port") << QByteArray("Host: 127.0.0.1:1%1\r\n") << true << 421;
    QTest::newRow("user part") << QByteArray("Host: user@127.0.0.1:%1\r\n") << true << 421;
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]:%1\r\n") << true << 421;
    QTest::newRow("empty") << QByteArray("Host: \r\n") << true << 421;
    QTest::newRow("none") << QByteArray() << true << 421;
    // Two Host lines make the request malformed, hence 400 and not 421, although the first line is
    // the right one.
    QTest::newRow("two") << QByteArray("Host: 127.0.0.1:%1\r\nHost: rebind.example:%1\r\n") << true << 400;
}

void TestOverlay::otherHostsAreRefused()
{
    QFETCH(QByteArray, hostLines);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    const QByteArray target
        = withToken ? "/overlay/events?token=" + token.toUtf8() : QByteArray("/overlay/events");
    RawConnection connection(server.port());
    // Written out by hand, since requestHead() would add a Host line of its own.
    connection.send("GET " + target + " HTTP/1.1\r\n"
        + hostLines.replace("%1", QByteArray::number(server.port())) + "\r\n");
    // An accepted stream stays open, so waiting for it to close would fail. It is recognised by
    // the client count and its first event, while refused requests are recognised by the close.
    if (status == 200) {
        QTRY_COMPARE(server.clientCount(), 1);
        QTRY_VERIFY(connection.received().contains("event: recent"));
    } else {
        QVERIFY(connection.waitForClose());
        QCOMPARE(server.clientCount(), 0);
    }
    QCOMPARE(connection.status(), status);
}

void TestOverlay::refusalsAreLoggedSparingly()
{
    // Set up before the server, so that it captures the log from the start.
    LogCapture log({ "zellmark.overlay" }, LogCapture::Forward::no);
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    for (int n = 0; n < 20; ++n) {
        QCOMPARE(
            statusOf(server.port(), requestHead(server.port(), "/overlay", "Content-Length: 5\r\n", "POST")),
            413);
        // This Host line is refused for its name and also lacks the port.
        QCOMPARE(statusOf(server.port(), "GET /overlay HTTP/1.1\r\nHost: rebind.example\r\n\r\n"), 421);
    }
    // Counts the captured lines that contain the text. The two kinds of refusal alternate 20 times
    // and each may be logged once, so one kind must not use up the other's line.
    const auto count = [&log](const QString &text) {
        return std::count_if(log.lines().begin(), log.lines().end(),
            [&text](const QString &line) { return line.contains(text); });
    };
    QCOMPARE(count(QStringLiteral("refused a request with a body (413)")), 1);
    QCOMPARE(count(QStringLiteral("refused a request for another host (421)")), 1);
}

void TestOverlay::acceptingGoesOnAfterRunningOutOfDescriptors()
{
    LogCapture log({ "zellmark.overlay" }, LogCapture::Forward::no);
    // The connections made here never send a request. The long head time keeps them open until
    // they have been counted.
    OverlayServer server(OverlayServerOptions { .headTimeoutMs = 600000 });
    QVERIFY(!server.start(0, token));
    std::vector<int> clients;
    // Created before the limit is lowered. Connecting them later then takes no further descriptor,
    // and only the accepting side runs short.
    for (int n = 0; n < 4; ++n)
        clients.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    QVERIFY(*std::min_element(clients.begin(), clients.end()) >= 0);

    // The process's last descriptor taken: the limit just above the clients, every free number below filled.
    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // The limit is one more than the highest number allowed. With clients on 20 to 23 it becomes
    // 24, and only free numbers below that can still be handed out.
    lowered.rlim_cur = rlim_t(*std::max_element(clients.begin(), clients.end()) + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // dup() returns the lowest free number, so repeating it until it fails fills every gap. It
    // relies on descriptor 0 being open.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes these connections from the listening queue, so connect() succeeds
    // although the server cannot accept any of them yet.
    for (const int client : clients)
        QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QTRY_VERIFY(log.containsStartingWith(QStringLiteral("[Overlay] cannot accept connections")));
    QCOMPARE(server.connectionCount(), 0);

    // Once there are descriptors again, the waiting connections are taken.
    for (const int fd : fillers)
        ::close(fd);
    // Only the soft limit was lowered and the hard one left alone, so it can be raised again
    // without special rights.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
    QTRY_COMPARE(server.connectionCount(), 4);
    for (const int client : clients)
        ::close(client);
    QTRY_COMPARE(server.connectionCount(), 0);
    // However often it happened, it was said once.
    QCOMPARE(
        std::count_if(log.lines().begin(), log.lines().end(),
            [](const QString &line) { return line.startsWith(QStringLiteral("[Overlay] cannot accept")); }),
        1);
}

void TestOverlay::optionsFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("headTimeout");
    QTest::addColumn<QByteArray>("maxConnections");
    QTest::addColumn<int>("expectedHeadTimeout");
    QTest::addColumn<int>("expectedMaxConnections");
    // The fallback rows are compared with a default-constructed object, so they stay right if a
    // default is changed.
    const OverlayServerOptions defaults;
    QTest::newRow("unset") << QByteArray() << QByteArray() << defaults.headTimeoutMs
                           << defaults.maxConnections;
    QTest::newRow("both") << QByteArray("250") << QByteArray("4") << 250 << 4;
    // Spaces around a number are ignored.
    QTest::newRow("spaces") << QByteArray(" 1000 ") << QByteArray(" 64") << 1000 << 64;
    QTest::newRow("not numbers") << QByteArray("5s") << QByteArray("many") << defaults.headTimeoutMs
                                 << defaults.maxConnections;
    // Values outside the range give the default; they are not moved to the nearest limit.
    QTest::newRow("too small") << QByteArray("9") << QByteArray("0") << defaults.headTimeoutMs
                               << defaults.maxConnections;
    QTest::newRow("too large") << QByteArray("86400001") << QByteArray("1025") << defaults.headTimeoutMs
                               << defaults.maxConnections;
}

void TestOverlay::optionsFromTheEnvironment()
{
    QFETCH(QByteArray, headTimeout);
    QFETCH(QByteArray, maxConnections);
    QFETCH(int, expectedHeadTimeout);
    QFETCH(int, expectedMaxConnections);
    const auto set = [](const char *name, const QByteArray &value) {
        // A null array means that the variable is not set at all, which differs from a variable
        // that is set to an empty text.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("ZELLMARK_OVERLAY_HEAD_TIMEOUT_MS", headTimeout);
    set("ZELLMARK_OVERLAY_MAX_CONNECTIONS", maxConnections);
    const OverlayServerOptions options = OverlayServerOptions::fromEnvironment();
    // Removed before the comparisons, because a failing QCOMPARE leaves the function at once and
    // would otherwise hand the variables on to the next row.
    qunsetenv("ZELLMARK_OVERLAY_HEAD_TIMEOUT_MS");
    qunsetenv("ZELLMARK_OVERLAY_MAX_CONNECTIONS");
    QCOMPARE(options.headTimeoutMs, expectedHeadTimeout);
    QCOMPARE(options.maxConnections, expectedMaxConnections);
    // The queue limit has no variable in this test and must keep its default whatever the other
    // two are set to.
    QCOMPARE(options.maxQueuedBytes, OverlayServerOptions().maxQueuedBytes);
}

// Runs the tests under a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display. The include below is required because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOverlay)
#include "tst_overlay.moc"
