/*
 * Runs the built program as a child process and checks it from outside, over HTTP on the loopback
 * address and through its output and exit code. Tests that need a running server call start first,
 * which keeps the process and its origin in members; get and control build their addresses on that
 * origin. Qt Test calls init and cleanup around every test row, so each has a new network manager
 * and leaves no server behind. The tests of refused options and of the command line use a local
 * process instead, since those runs end by themselves.
 */
#include "HttpFetch.h"
#include "Version.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using TestSupport::fetch;
using TestSupport::Reply;
using TestSupport::Request;

namespace {

const QString Video = QStringLiteral("abcDEF12345");

// The Rumble rant ids in the complete events of a stream's body.
QStringList rantIds(const QByteArray &body)
{
    // Ids stay in stream order and duplicates are kept, so the caller can compare the list with
    // the log entry by entry.
    QStringList ids;
    const QList<QByteArray> events = body.split('\n');
    for (const QByteArray &line : events) {
        // Blank separator lines and other event fields are skipped. Each data line is parsed on
        // its own, so an event has to carry its whole JSON on one line.
        if (!line.startsWith("data:"))
            continue;
        // mid(5) drops "data:"; a space after it is harmless to the JSON parser. A line cut short
        // fails to parse, and a missing key gives an empty value, so either ends in an empty array
        // and adds no id.
        const QJsonArray messages = QJsonDocument::fromJson(line.mid(5))
                                        .object()
                                        .value(QStringLiteral("data"))
                                        .toObject()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        for (const QJsonValue &message : messages) {
            // Messages without a rant object are passed over: value() of a missing key is
            // undefined, and isObject() is then false.
            if (message.toObject().value(QStringLiteral("rant")).isObject())
                ids.append(message.toObject().value(QStringLiteral("id")).toString());
        }
    }
    return ids;
}

} // namespace

// The built zellmark-sim: faults and switches from its command line, the control endpoint at run time, the
// served log file, and the refusal of options it cannot use.
class TestSimTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void faultsFromTheCommandLineAndAtRunTime();
    void consentWall_data();
    void consentWall();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void commandLine_data();
    void commandLine();

private:
    // Starts the tool and waits for its "listening on" line; the origin it names, or empty.
    QString start(const QStringList &arguments);
    Reply get(const QString &path, const QByteArray &cookie = {});
    Reply control(const QByteArray &method, const QString &path, const QByteArray &body = {});

    // Set by start and released by cleanup; null in tests that never call start.
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Scheme, host and port without a trailing slash, so paths given to get and control begin with
    // one. It is not reset between tests, so use it only after start has returned a non-empty
    // origin.
    QString m_origin;
};

void TestSimTool::init()
{
    m_manager = std::make_unique<QNetworkAccessManager>();
}

// Runs after a failed check too, since QVERIFY and QCOMPARE merely return from the test function.
// A server left running by such a return is ended here.
void TestSimTool::cleanup()
{
    m_manager.reset();
    // A process that has already ended, as after the SIGTERM check, needs no kill. Otherwise kill
    // is used because it does not depend on the server's cooperation, and the wait is bounded.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

QString TestSimTool::start(const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    // Port 0 lets the system pick a free port, so runs do not collide on a fixed one; the real
    // number is read from the output below.
    m_process->start(QStringLiteral(ZELLMARK_SIM_PATH),
        QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
    if (!m_process->waitForStarted(10000))
        return {};
    static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)$"));
    QByteArray out;
    // The line may arrive in pieces, so reading goes on until a newline is seen. The loop also
    // ends when ten seconds pass without new data or the process exits; the match then decides on
    // what was read.
    while (!out.contains('\n') && m_process->waitForReadyRead(10000))
        out += m_process->readAllStandardOutput();
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out).trimmed());
    m_origin = match.hasMatch() ? match.captured(1) : QString();
    return m_origin;
}

Reply TestSimTool::get(const QString &path, const QByteArray &cookie)
{
    Request request;
    request.url = m_origin + path;
    // With no cookie given the header is left out altogether, which is how consentWall meets the
    // wall.
    if (!cookie.isEmpty())
        request.headers.append(qMakePair(QByteArray("Cookie"), cookie));
    return fetch(*m_manager, request);
}

Reply TestSimTool::control(const QByteArray &method, const QString &path, const QByteArray &body)
{
    Request request;
    request.url = m_origin + path;
    request.method = method;
    request.body = body;
    return fetch(*m_manager, request);
}

void TestSimTool::faultsFromTheCommandLineAndAtRunTime()
{
    // Removes the folder and the served log in it when the test function returns, on a failed
    // check as well.
    QTemporaryDir dir;
    const QString servedPath = dir.filePath(QStringLiteral("served.jsonl"));
    // The limit of three events makes the server close the stream, so the request for it can
    // finish, and it sets the number of rants expected below.
    QVERIFY(!start(
        { QStringLiteral("--fault"), QStringLiteral("youtube.page:status=503x1"), QStringLiteral("--fault"),
            QStringLiteral("rumble.viewers:hang"), QStringLiteral("--served-log"), servedPath,
            QStringLiteral("--fast"), QStringLiteral("--rumble-event-interval"), QStringLiteral("20"),
            QStringLiteral("--rumble-events-per-connection"), QStringLiteral("3") })
                 .isEmpty());

    // The faults of the command line are in force, in order.
    Reply reply = control("GET", QStringLiteral("/_sim/faults"));
    QCOMPARE(reply.status, 200);
    const QJsonArray faults = QJsonDocument::fromJson(reply.body).array();
    QCOMPARE(faults.size(), 2);
    QCOMPARE(faults.at(0).toObject().value(QStringLiteral("spec")).toString(),
        QStringLiteral("youtube.page:status=503x1"));
    QCOMPARE(faults.at(1).toObject().value(QStringLiteral("spec")).toString(),
        QStringLiteral("rumble.viewers:hang"));
    const QString page = QStringLiteral("/live_chat?is_popout=1&v=") + Video;
    // The x1 fault covers a single request: the first gets 503 and uses it up, the second gets the
    // page.
    QCOMPARE(get(page).status, 503);
    QCOMPARE(get(page).status, 200);

    // Run time: add, then clear.
    reply = control("POST", QStringLiteral("/_sim/faults"), "youtube.page:status=502\n");
    QCOMPARE(reply.status, 201);
    QCOMPARE(get(page).status, 502);
    reply = control("DELETE", QStringLiteral("/_sim/faults"));
    // Two faults came from the command line and one was posted, but the x1 fault is spent and no
    // longer counts. That leaves the rumble.viewers hang and the posted 502, so 2 are cleared.
    QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("cleared")).toInt(), 2);
    QCOMPARE(get(page).status, 200);

    // Rants come fast; every one a client read is in the served log file and at /_sim/served.
    reply = get(QStringLiteral("/vtool1-live.html"));
    // The stream's address takes the number found in the page, not the name in the page's own
    // address, so the page has to be fetched first.
    const QRegularExpressionMatch fid = QRegularExpression(QStringLiteral("data-video-fid=\"(\\d+)\""))
                                            .match(QString::fromUtf8(reply.body));
    // Without a match captured(1) would be empty and the next request would go to a wrong path.
    QVERIFY(fid.hasMatch());
    const Reply stream = get(QStringLiteral("/chat/api/chat/%1/stream").arg(fid.captured(1)));
    QVERIFY(stream.finished); // closed by the server after three events
    const QStringList rants = rantIds(stream.body);
    QCOMPARE(rants.size(), 3);
    QStringList logged;
    QFile file(servedPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The trim drops the final newline; otherwise split would add an empty last entry, which
    // parses to an empty object and fails the platform check.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        QCOMPARE(entry.value(QStringLiteral("platform")).toString(), QStringLiteral("rumble"));
        QCOMPARE(entry.value(QStringLiteral("streamId")).toString(), QStringLiteral("vtool1"));
        logged.append(entry.value(QStringLiteral("id")).toString());
    }
    // List equality covers order and number as well: a lost, repeated or swapped entry fails here.
    QCOMPARE(logged, rants);
    // Compares the raw lines, so the endpoint must return the same bytes as the file, not just the
    // same ids.
    QCOMPARE(control("GET", QStringLiteral("/_sim/served")).body.trimmed().split('\n'), lines);

    // It ends cleanly on SIGTERM.
    m_process->terminate();
    QVERIFY(m_process->waitForFinished(10000));
    // A process killed by the signal itself would be reported as CrashExit, so this shows that the
    // program handles SIGTERM and leaves by its own exit.
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
}

void TestSimTool::consentWall_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("redirect");

    // No --consent-form here, so this row also fixes redirect as the default form.
    QTest::newRow("redirect form") << QStringList { QStringLiteral("--consent-wall") } << true;
    QTest::newRow("page form") << QStringList { QStringLiteral("--consent-wall"),
        QStringLiteral("--consent-form"), QStringLiteral("page") }
                               << false;
}

void TestSimTool::consentWall()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, redirect);
    QVERIFY(!start(arguments).isEmpty());

    for (const QString &path :
        { QStringLiteral("/live_chat?is_popout=1&v=") + Video, QStringLiteral("/watch?v=") + Video }) {
        // Sent without a cookie. On the second path this also shows that the cookie sent for the
        // first one did not open the wall for later requests.
        const Reply walled = get(path);
        if (redirect) {
            // The 302 itself is checked, so fetch must hand back the redirect rather than follow
            // it; the .invalid host is reserved and never resolves.
            QCOMPARE(walled.status, 302);
            QVERIFY(walled.location.startsWith("https://consent.youtube.invalid/m?continue="));
        } else {
            QCOMPARE(walled.status, 200);
            QVERIFY(walled.body.contains("Before you continue to YouTube"));
        }
        const Reply passed = get(path, "SOCS=CAI");
        QCOMPARE(passed.status, 200);
        QVERIFY(passed.body.contains("ytInitialData"));
    }
    // The wall is a fault like any other: cleared at run time.
    QCOMPARE(control("DELETE", QStringLiteral("/_sim/faults")).status, 200);
    // Again without a cookie, so the page's content can only come through because the wall is
    // gone.
    QVERIFY(get(QStringLiteral("/watch?v=") + Video).body.contains("concurrentViewers"));
}

void TestSimTool::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("not a fault") << QStringList { QStringLiteral("--fault"), QStringLiteral("nope") } << 2
                                 << "zellmark-sim: --fault 'nope': 'nope' is not ENDPOINT[/STREAM]:KIND";
    QTest::newRow("fault for another endpoint")
        << QStringList { QStringLiteral("--fault"), QStringLiteral("youtube.poll:stall") } << 2
        << "zellmark-sim: --fault 'youtube.poll:stall': stall does not apply to youtube.poll";
    QTest::newRow("form without wall") << QStringList { QStringLiteral("--consent-form"),
        QStringLiteral("page") } << 2 << "zellmark-sim: --consent-form needs --consent-wall";
    QTest::newRow("unknown form") << QStringList {
        QStringLiteral("--consent-wall"), QStringLiteral("--consent-form"), QStringLiteral("banner")
    } << 2 << "zellmark-sim: --consent-form: expected redirect or page, got 'banner'";
    // The message stops before the upper limit because only the start of the error text is
    // compared.
    QTest::newRow("negative count") << QStringList { QStringLiteral("--rumble-rant-every"),
        QStringLiteral("-1") } << 2 << "zellmark-sim: --rumble-rant-every: expected a whole number from 0 to";
    // A single blank counts as empty, so the text is not accepted just for having a character.
    QTest::newRow("empty amount") << QStringList { QStringLiteral("--youtube-amount"), QStringLiteral(" ") }
                                  << 2 << "zellmark-sim: --youtube-amount: expected an amount text";
    // Exit code 1, not 2: the option is well formed, but the file cannot be created because its
    // folder does not exist.
    QTest::newRow("served log out of reach")
        << QStringList { QStringLiteral("--served-log"), QStringLiteral("/nonexistent-folder/served.jsonl") }
        << 1 << "zellmark-sim: cannot write /nonexistent-folder/served.jsonl";
}

void TestSimTool::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QProcess process;
    process.start(QStringLiteral(ZELLMARK_SIM_PATH), arguments);
    // If the options were accepted the program would go on serving, and this wait would run out
    // and fail the row.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    // A prefix check, so whatever follows the message on standard error is left open.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(process.readAllStandardOutput().isEmpty()); // it never started listening
}

void TestSimTool::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The first line of each stream; an empty text means the stream stays empty.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Named as it was started, as GNU programs do.
    const QString usage = QStringLiteral("Usage: " ZELLMARK_SIM_PATH " [options]");
    const QString version = QStringLiteral("zellmark-sim " ZELLMARK_VERSION_TEXT);
    QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0 << usage << QString();
    QTest::newRow("short help") << QStringList { QStringLiteral("-h") } << 0 << usage << QString();
    QTest::newRow("version") << QStringList { QStringLiteral("--version") } << 0 << version << QString();
    QTest::newRow("short version") << QStringList { QStringLiteral("-v") } << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--frobnicate") } << 2 << QString()
                                    << QStringLiteral("zellmark-sim: Unknown option 'frobnicate'.");
    QTest::newRow("option without its value")
        << QStringList { QStringLiteral("--port") } << 2 << QString()
        << QStringLiteral("zellmark-sim: Missing value after '--port'.");
    // 70000 lies above 65535, the highest port; 0 is within the range and is what start passes.
    QTest::newRow("port out of range")
        << QStringList { QStringLiteral("--port"), QStringLiteral("70000") } << 2 << QString()
        << QStringLiteral("zellmark-sim: --port: expected a whole number from 0 to 65535, got '70000'");
}

// The command line as a user meets it: help and version on standard output, bad usage with the usage on
// standard error and exit code 2.
void TestSimTool::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // A local process, so m_process stays null and cleanup has nothing to end.
    QProcess sim;
    sim.start(QStringLiteral(ZELLMARK_SIM_PATH), arguments);
    QVERIFY2(sim.waitForFinished(60000), qPrintable(sim.errorString()));
    const QString standardOut = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QString standardErr = QString::fromLocal8Bit(sim.readAllStandardError());
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY2(sim.exitCode() == exitCode, qPrintable(standardErr));
    // Just the text before the first newline is compared, which leaves the list of options free to
    // change.
    QCOMPARE(standardOut.section(QLatin1Char('\n'), 0, 0), out);
    QCOMPARE(standardErr.section(QLatin1Char('\n'), 0, 0), err);
    // Needed beside the first-line check, because a stream that begins with a newline has an empty
    // first line without being empty.
    QCOMPARE(standardOut.isEmpty(), out.isEmpty());
    QCOMPARE(standardErr.isEmpty(), err.isEmpty());
}

// Creates a QCoreApplication, which gives the network classes their event loop without a display.
// The moc file is included below because the Q_OBJECT class is defined in this source file, not in
// a header.
QTEST_GUILESS_MAIN(TestSimTool)
#include "tst_simtool.moc"
