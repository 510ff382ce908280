#include "OverlayServer.h"
#include "SampleMessages.h"
#include "SpinUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <functional>

// The overlay's pages in a real browser: Debian's Chromium, headless, driven over its DevTools protocol.
// A machine without Chromium fails these tests; they never skip.

using TestSupport::spinUntil;

namespace {

const QString token = QStringLiteral("5b1f0e2d3c4a59687f8e9d0c1b2a3948");

// One headless Chromium with a fresh profile, and a DevTools connection to its one page.
class Browser
{
public:
    ~Browser()
    {
        m_page.close();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Empty when the browser runs and its page answers; otherwise why not.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty())
            return QStringLiteral("chromium is not installed (the test packages include it)");
        if (!m_profile.isValid())
            return QStringLiteral("no temporary folder for the profile");
        m_process.setProgram(program);
        m_process.setArguments({ QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
            QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=720,400"),
            QStringLiteral("--user-data-dir=") + m_profile.path(),
            QStringLiteral("--remote-debugging-port=0"), QStringLiteral("about:blank") });
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("chromium did not start: ") + m_process.errorString();

        // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/…" on standard error.
        static const QRegularExpression listening(
            QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray errors;
        int devtoolsPort = 0;
        spinUntil(
            [&] {
                errors += m_process.readAllStandardError();
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(errors));
                if (match.hasMatch())
                    devtoolsPort = match.captured(1).toInt();
                return devtoolsPort != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
        if (!devtoolsPort)
            return QStringLiteral("chromium opened no DevTools port: ")
                + QString::fromUtf8(errors.right(2000));

        // The page target's own connection.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(devtoolsPort))));
        spinUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
        delete reply;
        QString pageSocket;
        for (const QJsonValue &target : targets) {
            if (target[QStringLiteral("type")].toString() == QStringLiteral("page"))
                pageSocket = target[QStringLiteral("webSocketDebuggerUrl")].toString();
        }
        if (pageSocket.isEmpty())
            return QStringLiteral("chromium lists no page");
        QObject::connect(&m_page, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                m_answers.insert(message[QStringLiteral("id")].toInt(), message);
        });
        m_page.open(QUrl(pageSocket));
        if (!spinUntil([this] { return m_page.state() == QAbstractSocket::ConnectedState; }, 10000))
            return QStringLiteral("no DevTools connection to the page");
        return {};
    }

    // Sends a DevTools command and waits for its answer's result.
    QJsonObject call(const QString &method, const QJsonObject &params = {})
    {
        const int id = ++m_lastId;
        m_page.sendTextMessage(QString::fromUtf8(QJsonDocument(
            QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("method"), method },
                { QStringLiteral("params"),
                    params } }).toJson(QJsonDocument::Compact)));
        spinUntil([this, id] { return m_answers.contains(id); }, 10000);
        return m_answers.take(id)[QStringLiteral("result")].toObject();
    }

    // The value of a JavaScript expression in the page (JSON-able values only).
    QJsonValue evaluate(const QString &expression)
    {
        const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
            { { QStringLiteral("expression"), expression }, { QStringLiteral("returnByValue"), true } });
        return result[QStringLiteral("result")].toObject()[QStringLiteral("value")];
    }

    void navigate(const QUrl &url)
    {
        call(
            QStringLiteral("Page.navigate"), { { QStringLiteral("url"), url.toString(QUrl::FullyEncoded) } });
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_page;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_answers;
};

Superchat paid(const QString &id, const QString &author, double amount, std::optional<QString> message,
    const QString &color)
{
    Superchat chat = TestSupport::makeChat(id, Platform::youtube, QStringLiteral("liveVideo01"), author,
        amount, QStringLiteral("USD"), std::move(message));
    chat.amountRaw = QStringLiteral("$%1").arg(amount, 0, 'f', 2);
    chat.primaryColor = color;
    return chat;
}

// The cards in the page, each as {author, amount, message, elements}: `elements` counts the elements
// inside the message text (none when the text went in as text).
const QString cardsInPage
    = QStringLiteral(R"(JSON.stringify([...document.querySelectorAll('.card')].map(card => ({
    author: card.querySelector('.author').textContent,
    amount: card.querySelector('.amount').textContent,
    message: card.querySelector('.message') ? card.querySelector('.message').textContent : null,
    elements: card.querySelector('.message') ? card.querySelector('.message').querySelectorAll('*').length : 0
}))))");

QJsonArray cards(Browser &browser)
{
    return QJsonDocument::fromJson(browser.evaluate(cardsInPage).toString().toUtf8()).array();
}

} // namespace

class TestOverlayPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPublishedMessageShowsAsACardWithinOneSecond();
    void theListShowsTheLastMessagesNewestFirst();
    void thePageReconnectsWhenTheServerComesBack();

private:
    // Starts the browser on the page and waits until the page's message connection is open.
    bool openPage(Browser &browser, OverlayServer &server, const QUrl &url);
};

bool TestOverlayPage::openPage(Browser &browser, OverlayServer &server, const QUrl &url)
{
    const QString failure = browser.start();
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        return false;
    }
    browser.navigate(url);
    return spinUntil(
        [&] {
            return server.clientCount() == 1
                && browser.evaluate(QStringLiteral("document.body ? document.body.dataset.state : ''"))
                       .toString()
                == QStringLiteral("live");
        },
        15000);
}

void TestOverlayPage::aPublishedMessageShowsAsACardWithinOneSecond()
{
    OverlayServer server;
    QVERIFY(!server.start(0, token));
    Browser browser;
    QUrl url = server.address();
    url.setQuery(url.query() + QStringLiteral("&seconds=2"));
    QVERIFY(openPage(browser, server, url));

    QElapsedTimer elapsed;
    elapsed.start();
    server.publish(paid(QStringLiteral("m1"), QStringLiteral("Ann Example"), 20.0,
        QStringLiteral("Great stream!"), QStringLiteral("rgba(0,229,255,1)")));
    QJsonArray shown;
    QVERIFY(spinUntil(
        [&] {
            shown = cards(browser);
            return !shown.isEmpty();
        },
        1000));
    qInfo("card in the page %lld ms after publishing", elapsed.elapsed());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][QStringLiteral("author")].toString(), QStringLiteral("Ann Example"));
    QCOMPARE(shown[0][QStringLiteral("amount")].toString(), QStringLiteral("$20.00"));
    QCOMPARE(shown[0][QStringLiteral("message")].toString(), QStringLiteral("Great stream!"));

    // Markup in viewer text shows literally: no element is made, no handler runs.
    const QString markup = QStringLiteral("<b>x</b><img src=x onerror=\"document.title='pwned'\">");
    server.publish(
        paid(QStringLiteral("m2"), QStringLiteral("<i>Bob</i>"), 5.0, markup, QStringLiteral("#FFCA28")));
    const char *const screenshotPath = "ZELLMARK_OVERLAY_SCREENSHOT";
    // The first card goes after its two seconds; the second follows it.
    QVERIFY(spinUntil(
        [&] {
            shown = cards(browser);
            return !shown.isEmpty() && shown[0][QStringLiteral("message")].toString() == markup;
        },
        5000));
    QCOMPARE(shown[0][QStringLiteral("author")].toString(), QStringLiteral("<i>Bob</i>"));
    QCOMPARE(shown[0][QStringLiteral("elements")].toInt(), 0);
    QCOMPARE(browser.evaluate(QStringLiteral("document.querySelectorAll('b, i, img').length")).toInt(), 0);
    QTest::qWait(300);
    QVERIFY(browser.evaluate(QStringLiteral("document.title")).toString() != QStringLiteral("pwned"));

    // For the documentation: the page as a browser source draws it, over a dark picture.
    if (qEnvironmentVariableIsSet(screenshotPath)) {
        server.publish(paid(QStringLiteral("m3"), QStringLiteral("Jordan Rivers"), 50.0,
            QStringLiteral("Keep it up, the last run was amazing!"), QStringLiteral("rgba(230,33,23,1)")));
        QVERIFY(spinUntil(
            [&] {
                return cards(browser).at(0)[QStringLiteral("author")].toString()
                    == QStringLiteral("Jordan Rivers");
            },
            5000));
        QTest::qWait(500);
        browser.call(QStringLiteral("Emulation.setDefaultBackgroundColorOverride"),
            { { QStringLiteral("color"),
                QJsonObject { { QStringLiteral("r"), 30 }, { QStringLiteral("g"), 34 },
                    { QStringLiteral("b"), 40 }, { QStringLiteral("a"), 1 } } } });
        const QJsonObject shot = browser.call(QStringLiteral("Page.captureScreenshot"),
            { { QStringLiteral("format"), QStringLiteral("png") } });
        QFile file(qEnvironmentVariable(screenshotPath));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(shot[QStringLiteral("data")].toString().toLatin1()));
    }
}

void TestOverlayPage::theListShowsTheLastMessagesNewestFirst()
{
    OverlayServer server;
    for (int n = 1; n <= 4; ++n)
        server.publish(paid(QStringLiteral("m%1").arg(n), QStringLiteral("viewer %1").arg(n), n, std::nullopt,
            QStringLiteral("rgba(30,136,229,1)")));
    QVERIFY(!server.start(0, token));
    Browser browser;
    QUrl url = server.recentAddress();
    url.setQuery(url.query() + QStringLiteral("&n=3"));
    QVERIFY(openPage(browser, server, url));
    QJsonArray shown;
    QVERIFY(spinUntil(
        [&] {
            shown = cards(browser);
            return shown.size() == 3;
        },
        3000));
    QCOMPARE(shown[0][QStringLiteral("author")].toString(), QStringLiteral("viewer 4"));
    QCOMPARE(shown[2][QStringLiteral("author")].toString(), QStringLiteral("viewer 2"));

    server.publish(
        paid(QStringLiteral("m5"), QStringLiteral("viewer 5"), 5, std::nullopt, QStringLiteral("#1DE9B6")));
    QVERIFY(spinUntil(
        [&] {
            shown = cards(browser);
            return !shown.isEmpty()
                && shown[0][QStringLiteral("author")].toString() == QStringLiteral("viewer 5");
        },
        1000));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[2][QStringLiteral("author")].toString(), QStringLiteral("viewer 3"));
}

void TestOverlayPage::thePageReconnectsWhenTheServerComesBack()
{
    OverlayServer server(OverlayServerOptions { .retryMs = 200 });
    QVERIFY(!server.start(0, token));
    const quint16 port = server.port();
    Browser browser;
    QVERIFY(openPage(browser, server, server.address()));

    // Zellmark quits and comes back on the same port and token: the page finds it again by itself.
    server.stop();
    QVERIFY(spinUntil(
        [&] {
            return browser.evaluate(QStringLiteral("document.body.dataset.state")).toString()
                != QStringLiteral("live");
        },
        5000));
    QVERIFY(!server.start(port, token));
    QVERIFY(spinUntil([&] { return server.clientCount() == 1; }, 15000));
    server.publish(paid(
        QStringLiteral("m1"), QStringLiteral("back again"), 2.0, std::nullopt, QStringLiteral("#1E88E5")));
    QVERIFY(spinUntil(
        [&] {
            const QJsonArray shown = cards(browser);
            return !shown.isEmpty()
                && shown[0][QStringLiteral("author")].toString() == QStringLiteral("back again");
        },
        2000));
}

QTEST_GUILESS_MAIN(TestOverlayPage)
#include "tst_overlaypage.moc"
