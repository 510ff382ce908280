/*
 * Runs the built zellmark-cli as a child process and checks its exit code, standard output and
 * error text. One simulator plays the platforms for all tests; start() points the child at it and
 * at a data folder through environment variables. The simulator is served by the test's event
 * loop, so finish() has to keep that loop turning until the child ends. Output is gathered per
 * process and read through out() and err(). Earlier data is written by store(), which closes the
 * database before the child opens it.
 */
#include "Db.h"
#include "PlatformSimulator.h"
#include "RumbleSim.h"
#include "Version.h"
#include "YouTubeChatSim.h"
#include "YouTubeWatchSim.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Serves as the id in a watch address and, in one test, as a bare argument.
const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString RumblePage = QStringLiteral("https://rumble.com/v5cli1-live-test.html");

// The keys of a printed message. The test also compares their number, so a field added to the
// output has to be added here as well as to the CSV header expected in exportCsvQuotes().
const QStringList Keys { QStringLiteral("id"), QStringLiteral("platform"), QStringLiteral("streamId"),
    QStringLiteral("type"), QStringLiteral("author"), QStringLiteral("amountRaw"),
    QStringLiteral("amountValue"), QStringLiteral("currency"), QStringLiteral("message"),
    QStringLiteral("stickerUrl"), QStringLiteral("primaryColor"), QStringLiteral("timestampLabel"),
    QStringLiteral("receivedAt"), QStringLiteral("status") };

// The caller gives the time, because the export is sorted by it. Type and status keep their
// defaults, which the exports show as "superchat" and "newMsg".
Superchat storedChat(const QString &id, const QString &streamId, qint64 receivedAtMs,
    std::optional<QString> message, const QString &author = QStringLiteral("Ada"))
{
    Superchat chat;
    chat.id = id;
    chat.platform = Platform::youtube;
    chat.streamId = streamId;
    chat.author = author;
    chat.amountRaw = QStringLiteral("$5.00");
    chat.amountValue = 5.0;
    chat.currency = QStringLiteral("USD");
    chat.message = std::move(message);
    chat.timestampLabel = QStringLiteral("1:07 PM");
    chat.receivedAt = QDateTime::fromMSecsSinceEpoch(receivedAtMs);
    return chat;
}

// Stores the messages in the data folder's database, as a previous run would have, and closes it.
void store(const QString &dataDir, const QList<Superchat> &chats)
{
    // Each insert is awaited and db is destroyed on return, so a child started afterwards finds
    // every message and no other user of the database.
    Db db(dataDir);
    for (const Superchat &chat : chats)
        QCoro::waitFor(db.insertSuperchat(chat, chat.streamId));
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void trackPrintsMessagesAcceptedWhileTracking();
    void trackAppliesTheWindowsLimits();
    void trackWithoutAnyTrackableAddressFails();
    void badUsage_data();
    void badUsage();
    void commandLine_data();
    void commandLine();
    void exportJsonlOldestFirst();
    void exportCsvQuotes();
    void exportCsvDefusesFormulas();
    void databaseFailureExitsWithOne();

private:
    // Starts zellmark-cli; the test's event loop keeps serving the simulator while it runs.
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QString &dataDir);
    // Waits for the end; returns the exit code (-1 for a crash).
    int finish(QProcess &process);
    // What has arrived so far; the text is complete only after finish(). The same holds for err().
    QString out(QProcess &process);
    QString err(QProcess &process);

    std::unique_ptr<PlatformSimulator> m_sim;
    // A new folder for each test and data row, so each child starts without earlier data unless
    // store() wrote some.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Keyed by address, which stays the same when the unique_ptr is moved. start() clears the
    // entries before an address is used again.
    QHash<QProcess *, QByteArray> m_out;
    QHash<QProcess *, QByteArray> m_err;
};

void TestCli::initTestCase()
{
    m_sim = std::make_unique<PlatformSimulator>();
    QVERIFY(m_sim->listen());
    // The simulator is set up once, before a child exists. Tests that need no platform still get
    // its origin in their environment.
    YouTubeChatSim::install(*m_sim, YouTubeChatSim::Mode::deterministic);
    YouTubeWatchSim::install(*m_sim);
    RumbleSimOptions rumble;
    // Short, so a paid Rumble message turns up well within the 30 s the tracking test allows.
    rumble.eventIntervalMs = 50;
    rumble.chatPerEvent = 1;
    rumble.rantEvery = 2;
    RumbleSim::install(*m_sim, rumble);
}

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

std::unique_ptr<QProcess> TestCli::start(const QStringList &arguments, const QString &dataDir)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELLMARK_DATA_DIR"), dataDir);
    // All five origins are replaced. One left out would be taken from the machine's environment or
    // the program's own default, and the child could contact a real platform.
    for (const char *name : { "ZELLMARK_YOUTUBE_ORIGIN", "ZELLMARK_RUMBLE_ORIGIN",
             "ZELLMARK_RUMBLE_CHAT_ORIGIN", "ZELLMARK_RUMBLE_WN_ORIGIN", "ZELLMARK_UPDATE_ORIGIN" })
        env.insert(QString::fromLatin1(name), m_sim->origin());
    process->setProcessEnvironment(env);
    QProcess *raw = process.get();
    // A new process may take the address of one already gone: its output starts empty.
    m_out.remove(raw);
    m_err.remove(raw);
    // Connected before the process starts, so no output is missed. The lambdas capture the plain
    // pointer because the unique_ptr is moved out to the caller.
    connect(raw, &QProcess::readyReadStandardOutput, this,
        [this, raw] { m_out[raw] += raw->readAllStandardOutput(); });
    connect(raw, &QProcess::readyReadStandardError, this,
        [this, raw] { m_err[raw] += raw->readAllStandardError(); });
    // Does not wait for the start or the end; callers go on to out() or finish().
    process->start(QStringLiteral(ZELLMARK_CLI_PATH), arguments);
    return process;
}

int TestCli::finish(QProcess &process)
{
    // On failure the macro executes a plain return, which a function returning int does not allow,
    // hence the lambda called on the spot. A timeout therefore leaves only the lambda, and the
    // state is checked again below.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000); }();
    // Picks up what was still buffered when the process ended.
    m_out[&process] += process.readAllStandardOutput();
    m_err[&process] += process.readAllStandardError();
    // A child still running after 60 s gives -1 too, so no expected exit code can match it.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString TestCli::out(QProcess &process)
{
    // The bytes are decoded as a whole on each call, so a character split between two reads comes
    // out right. An unknown process gives an empty text.
    return QString::fromUtf8(m_out.value(&process));
}

QString TestCli::err(QProcess &process)
{
    return QString::fromUtf8(m_err.value(&process));
}

void TestCli::trackPrintsMessagesAcceptedWhileTracking()
{
    // Stored by an earlier run: it comes back into the controller's list but is not news.
    store(m_dir->path(), { storedChat(QStringLiteral("earlier"), VideoA, 1'600'000'000'000, std::nullopt) });

    // One good address of each platform with a bad one between them: the bad one is reported, and
    // tracking goes on with the others.
    auto process
        = start({ QStringLiteral("track"), QStringLiteral("https://www.youtube.com/watch?v=") + VideoA,
                    QStringLiteral("not an address"), RumblePage },
            m_dir->path());
    // A message of each platform, then the stop a service manager would send.
    QTRY_VERIFY_WITH_TIMEOUT(out(*process).contains(QLatin1String("\"platform\":\"youtube\""))
            && out(*process).contains(QLatin1String("\"platform\":\"rumble\"")),
        30000);
    // On Unix this sends SIGTERM. A process killed by it would count as crashed and give -1, so
    // the 0 below shows that the command caught the signal and ended in order.
    process->terminate();
    QCOMPARE(finish(*process), 0);

    const QString errors = err(*process);
    QVERIFY2(errors.contains(QLatin1String("not an address: Paste a YouTube or Rumble live URL.")),
        qPrintable(errors));
    QVERIFY2(errors.contains(VideoA + QLatin1String(": connected")), qPrintable(errors));

    const QStringList lines = out(*process).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList printedIds;
    bool sawNull = false;
    // Milliseconds and a numeric offset are both required: UTC has to appear as +00:00, because a
    // trailing Z does not match.
    const QRegularExpression isoWithOffset(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        const QJsonObject object = document.object();
        // The same number of keys, together with each expected key being present, means that there
        // are no others.
        QCOMPARE(object.keys().size(), Keys.size());
        for (const QString &key : Keys)
            QVERIFY2(object.contains(key), qPrintable(key + QLatin1String(" missing in ") + line));
        // Has to be a JSON number; an amount written as text would fail.
        QVERIFY(object.value(QLatin1String("amountValue")).isDouble());
        QVERIFY2(isoWithOffset.match(object.value(QLatin1String("receivedAt")).toString()).hasMatch(),
            qPrintable(line));
        QCOMPARE(object.value(QLatin1String("status")).toString(), QStringLiteral("newMsg"));
        // Neither a YouTube Super Chat nor a rant has a sticker: absent is null, not "".
        if (object.value(QLatin1String("type")).toString() == QLatin1String("superchat"))
            QVERIFY2(object.value(QLatin1String("stickerUrl")).isNull(), qPrintable(line));
        sawNull = sawNull || object.value(QLatin1String("stickerUrl")).isNull();
        printedIds.append(object.value(QLatin1String("id")).toString());
    }
    // The sticker check above is conditional. This makes sure that at least one printed line
    // really had a null there.
    QVERIFY(sawNull);
    // The stored message belongs to the tracked stream, so it was loaded, but it was not accepted
    // during this run.
    QVERIFY(!printedIds.contains(QLatin1String("earlier")));
    // A set drops repeats, so equal sizes mean that no message was printed twice.
    QCOMPARE(QSet<QString>(printedIds.cbegin(), printedIds.cend()).size(), printedIds.size());

    // Stopping left everything stored: the earlier message and every printed one.
    auto exporting = start({ QStringLiteral("export") }, m_dir->path());
    QCOMPARE(finish(*exporting), 0);
    QStringList storedIds;
    for (const QString &line : out(*exporting).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        storedIds.append(
            QJsonDocument::fromJson(line.toUtf8()).object().value(QLatin1String("id")).toString());
    // Its receive time lies well before this run and the export starts with the oldest, so it
    // comes first.
    QCOMPARE(storedIds.first(), QStringLiteral("earlier"));
    // Checked in one direction only, as the export also holds the earlier message.
    for (const QString &id : std::as_const(printedIds))
        QVERIFY2(storedIds.contains(id), qPrintable(id));
}

void TestCli::trackAppliesTheWindowsLimits()
{
    // With a time limit the command ends by itself, so this test sends no signal.
    QStringList arguments { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("1") };
    // The third address repeats the first and is refused without taking a place. The streams a, b
    // and c then fill the limit of three, and d is one too many.
    for (const char *id : { "aaaaaaaaaaa", "bbbbbbbbbbb", "aaaaaaaaaaa", "ccccccccccc", "ddddddddddd" })
        arguments.append(QStringLiteral("https://youtu.be/") + QLatin1String(id));
    auto process = start(arguments, m_dir->path());
    // Two refused addresses do not make the run a failure, since three others were tracked.
    QCOMPARE(finish(*process), 0);
    const QString errors = err(*process);
    QVERIFY2(errors.contains(QLatin1String("https://youtu.be/aaaaaaaaaaa: Already tracking that stream.")),
        qPrintable(errors));
    QVERIFY2(
        errors.contains(QLatin1String(
            "https://youtu.be/ddddddddddd: Limit is 3 YouTube streams. Stop one before adding another.")),
        qPrintable(errors));
}

void TestCli::trackWithoutAnyTrackableAddressFails()
{
    auto process
        = start({ QStringLiteral("track"), QStringLiteral("https://example.com/nothing") }, m_dir->path());
    // The command line is well formed but leaves nothing to track, which gives 1; 2 is kept for
    // wrong usage.
    QCOMPARE(finish(*process), 1);
    QVERIFY2(err(*process).contains(
                 QLatin1String("https://example.com/nothing: Paste a YouTube or Rumble live URL.")),
        qPrintable(err(*process)));
    QVERIFY(out(*process).isEmpty());
}

// Each row has to end with exit code 2. Where an option is at fault, the rest of the line is
// valid, so the error can come from nothing else.
void TestCli::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList {};
    QTest::newRow("unknown command") << QStringList { QStringLiteral("watch"),
        QStringLiteral("aaaaaaaaaaa") };
    QTest::newRow("track without address")
        << QStringList { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("3") };
    QTest::newRow("seconds not a number") << QStringList { QStringLiteral("track"),
        QStringLiteral("--seconds"), QStringLiteral("soon"), QStringLiteral("aaaaaaaaaaa") };
    // Zero is a number but not a usable duration; it is refused rather than taken as no limit.
    QTest::newRow("seconds zero") << QStringList { QStringLiteral("track"), QStringLiteral("--seconds"),
        QStringLiteral("0"), QStringLiteral("aaaaaaaaaaa") };
    QTest::newRow("unknown option") << QStringList { QStringLiteral("track"), QStringLiteral("--minutes"),
        QStringLiteral("3"), QStringLiteral("aaaaaaaaaaa") };
    QTest::newRow("unknown format") << QStringList { QStringLiteral("export"), QStringLiteral("--format"),
        QStringLiteral("xml") };
    // The export takes its stream through --stream, not as a bare argument.
    QTest::newRow("export with address")
        << QStringList { QStringLiteral("export"), QStringLiteral("aaaaaaaaaaa") };
}

void TestCli::badUsage()
{
    QFETCH(QStringList, arguments);
    auto process = start(arguments, m_dir->path());
    QCOMPARE(finish(*process), 2);
    QVERIFY2(err(*process).contains(QLatin1String("Usage:")), qPrintable(err(*process)));
    // The usage goes to the error stream, so a program reading the output never takes it for data.
    QVERIFY(out(*process).isEmpty());
}

void TestCli::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The first line of each stream; an empty text means the stream stays empty.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Lets the rows below be written with plain literals.
    const auto arguments = [](std::initializer_list<const char *> items) {
        QStringList list;
        for (const char *item : items)
            list.append(QString::fromLatin1(item));
        return list;
    };
    const QString usage = QStringLiteral("Usage:");
    // The two literals are joined at compile time, so the expected text follows the version macro
    // without an edit here.
    const QString version = QStringLiteral("zellmark-cli " ZELLMARK_VERSION_TEXT);
    QTest::newRow("help") << arguments({ "--help" }) << 0 << usage << QString();
    QTest::newRow("short help") << arguments({ "-h" }) << 0 << usage << QString();
    QTest::newRow("help of a command") << arguments({ "export", "--help" }) << 0 << usage << QString();
    QTest::newRow("version") << arguments({ "--version" }) << 0 << version << QString();
    QTest::newRow("unknown option") << arguments({ "--frobnicate" }) << 2 << QString()
                                    << QStringLiteral("zellmark-cli: unknown option \"--frobnicate\"");
    // An unknown option after a command is worded differently from one without a command, so each
    // has its own row.
    QTest::newRow("unknown option of a command")
        << arguments({ "export", "--frobnicate" }) << 2 << QString()
        << QStringLiteral("zellmark-cli: Unknown option 'frobnicate'.");
}

void TestCli::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    auto process = start(arguments, m_dir->path());
    QCOMPARE(finish(*process), exitCode);
    // QFETCH has declared local variables named out and err that hide the methods, hence this->.
    // Section 0 to 0 is the text before the first line break.
    QCOMPARE(this->out(*process).section(QLatin1Char('\n'), 0, 0), out);
    QCOMPARE(this->err(*process).section(QLatin1Char('\n'), 0, 0), err);
    // An empty first line could also come from output that starts with a line break; this tells
    // that apart from no output at all.
    QCOMPARE(this->out(*process).isEmpty(), out.isEmpty());
    QCOMPARE(this->err(*process).isEmpty(), err.isEmpty());
    // Bad usage shows the usage where the error goes.
    if (exitCode == 2)
        QVERIFY2(this->err(*process).contains(QLatin1String("\nUsage:\n")), qPrintable(this->err(*process)));
    // Nothing was opened or stored.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TestCli::exportJsonlOldestFirst()
{
    // An amount whose sign was unknown has no currency: the empty text, as stored.
    Superchat unknownSign
        = storedChat(QStringLiteral("b2"), QStringLiteral("streamB"), 3000, QStringLiteral("late"));
    unknownSign.amountRaw = QStringLiteral("ZZ 5.00");
    unknownSign.currency = QString();
    // Stored in the order 3000, 1000, 2000, so an export in order of insertion would give b2, a1,
    // b1 and fail.
    store(m_dir->path(),
        { unknownSign, storedChat(QStringLiteral("a1"), QStringLiteral("streamA"), 1000, std::nullopt),
            storedChat(QStringLiteral("b1"), QStringLiteral("streamB"), 2000, QStringLiteral("early")) });

    auto all = start(
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl") }, m_dir->path());
    QCOMPARE(finish(*all), 0);
    const QStringList lines = out(*all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QStringList ids;
    for (const QString &line : lines)
        ids.append(QJsonDocument::fromJson(line.toUtf8()).object().value(QLatin1String("id")).toString());
    QCOMPARE(ids, QStringList({ QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("b2") }));
    const QJsonObject first = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    // A message that was never there is null, unlike the unknown currency checked below, which is
    // an empty text.
    QVERIFY(first.value(QLatin1String("message")).isNull());
    QCOMPARE(first.value(QLatin1String("amountValue")).toDouble(), 5.0);
    QCOMPARE(first.value(QLatin1String("streamId")).toString(), QStringLiteral("streamA"));
    QCOMPARE(first.value(QLatin1String("currency")), QJsonValue(QStringLiteral("USD")));
    const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    QCOMPARE(last.value(QLatin1String("amountRaw")), QJsonValue(QStringLiteral("ZZ 5.00")));
    QCOMPARE(last.value(QLatin1String("amountValue")).toDouble(), 5.0);
    // Compared as a JSON value, because toString() returns an empty text for null as well and
    // would hide the difference.
    QCOMPARE(last.value(QLatin1String("currency")), QJsonValue(QString()));

    // No format is given here, and the lines are still read as JSON: that is the default.
    auto one = start(
        { QStringLiteral("export"), QStringLiteral("--stream"), QStringLiteral("streamB") }, m_dir->path());
    QCOMPARE(finish(*one), 0);
    const QStringList streamLines = out(*one).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The message of streamA is left out, and the remaining two stay in order of time.
    QCOMPARE(streamLines.size(), 2);
    QCOMPARE(
        QJsonDocument::fromJson(streamLines.at(0).toUtf8()).object().value(QLatin1String("id")).toString(),
        QStringLiteral("b1"));
    QCOMPARE(
        QJsonDocument::fromJson(streamLines.at(1).toUtf8()).object().value(QLatin1String("id")).toString(),
        QStringLiteral("b2"));
}

void TestCli::exportCsvQuotes()
{
    store(m_dir->path(),
        { storedChat(QStringLiteral("q1"), QStringLiteral("s"), 1000, QStringLiteral("Hi, \"friends\"\nbye"),
              QStringLiteral("Smith, Jo")),
            storedChat(QStringLiteral("q2"), QStringLiteral("s"), 2000, std::nullopt) });
    Superchat unknownSign = storedChat(QStringLiteral("q3"), QStringLiteral("s"), 3000, std::nullopt);
    unknownSign.amountRaw = QStringLiteral("ZZ 5.00");
    unknownSign.currency = QString();
    // Opens the same database a second time and adds to the two messages already there.
    store(m_dir->path(), { unknownSign });

    auto process = start(
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv") }, m_dir->path());
    QCOMPARE(finish(*process), 0);
    const QString text = out(*process);
    // Records end with CRLF, while the line break inside the first message is a bare LF, so
    // splitting at CRLF keeps that record whole.
    const QStringList records = text.split(QStringLiteral("\r\n"));
    QCOMPARE(records.size(), 5); // header, three records, and the empty rest after the last CRLF
    QCOMPARE(records.at(0),
        QStringLiteral("id,platform,streamId,type,author,amountRaw,amountValue,currency,message,stickerUrl,"
                       "primaryColor,timestampLabel,receivedAt,status"));
    // Local time without the offset. The offset depends on the machine's time zone, so the record
    // is compared only up to the milliseconds.
    const QString received1
        = QDateTime::fromMSecsSinceEpoch(1000).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // A cell with a comma, a quote or a line break is put in quotes, and quotes inside it are
    // doubled: "friends" becomes ""friends"". The amount 5.0 is written as 5. The two empty cells
    // before the time label are the sticker and the colour.
    QVERIFY2(
        records.at(1).startsWith(
            QStringLiteral(
                "q1,youtube,s,superchat,\"Smith, Jo\",$5.00,5,USD,\"Hi, \"\"friends\"\"\nbye\",,,1:07 PM,")
            + received1),
        qPrintable(records.at(1)));
    QVERIFY(records.at(1).endsWith(QLatin1String(",newMsg")));
    QVERIFY2(records.at(2).startsWith(QStringLiteral("q2,youtube,s,superchat,Ada,$5.00,5,USD,,,,1:07 PM,")),
        qPrintable(records.at(2)));
    // No currency is an empty cell.
    QVERIFY2(records.at(3).startsWith(QStringLiteral("q3,youtube,s,superchat,Ada,ZZ 5.00,5,,,,,1:07 PM,")),
        qPrintable(records.at(3)));
    QVERIFY(records.at(4).isEmpty());
}

void TestCli::exportCsvDefusesFormulas()
{
    // Message text as a viewer sent it, and the cell a spreadsheet must open as text.
    const QList<std::pair<QString, QString>> cells {
        { QStringLiteral("=HYPERLINK(\"http://x.test\")"),
            QStringLiteral("\"'=HYPERLINK(\"\"http://x.test\"\")\"") },
        { QStringLiteral("+1+1"), QStringLiteral("'+1+1") },
        { QStringLiteral("-2+3"), QStringLiteral("'-2+3") },
        { QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)") },
        { QStringLiteral("\t=1"), QStringLiteral("'\t=1") },
        { QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\"") },
        { QStringLiteral("a=1"), QStringLiteral("a=1") },
    };
    // A text cell starting with =, +, -, @, a tab or a carriage return gets an apostrophe in
    // front. An equals sign further in, as in a=1, changes nothing. The apostrophe goes in before
    // the quoting, so in a quoted cell it stands inside the quotes.
    QList<Superchat> chats;
    for (qsizetype i = 0; i < cells.size(); ++i)
        chats.append(
            storedChat(QStringLiteral("f%1").arg(i), QStringLiteral("s"), 1000 * (i + 1), cells.at(i).first));
    // A text column other than the message, and a negative number, which stays a number.
    Superchat negative
        = storedChat(QStringLiteral("n"), QStringLiteral("s"), 99000, std::nullopt, QStringLiteral("@Ada"));
    // The same amount goes into both kinds of column: the raw text becomes '-5.00, while the
    // numeric value stays -5.
    negative.amountRaw = QStringLiteral("-5.00");
    negative.amountValue = -5.0;
    chats.append(negative);
    store(m_dir->path(), chats);

    auto process = start(
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv") }, m_dir->path());
    QCOMPARE(finish(*process), 0);
    const QStringList records = out(*process).split(QStringLiteral("\r\n"));
    // The header, seven cells, the negative amount and the empty rest after the last CRLF: 7 + 3 =
    // 10.
    QCOMPARE(records.size(), cells.size() + 3);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Record 0 is the header, so cell i is in record i + 1. The times rise with i, which keeps
        // the export in the order of the list.
        const QString expected = QStringLiteral("f%1,youtube,s,superchat,Ada,$5.00,5,USD,").arg(i)
            + cells.at(i).second + QStringLiteral(",,,1:07 PM,");
        QVERIFY2(records.at(i + 1).startsWith(expected), qPrintable(records.at(i + 1)));
    }
    // At 99000 ms the negative amount is later than the 7000 ms of the last cell, so it is the
    // last record.
    const QString last = records.at(cells.size() + 1);
    QVERIFY2(last.startsWith(QStringLiteral("n,youtube,s,superchat,'@Ada,'-5.00,-5,USD,,,,1:07 PM,")),
        qPrintable(last));
}

void TestCli::databaseFailureExitsWithOne()
{
    // A file where the data folder should be: the database cannot be created.
    const QString blocked = m_dir->filePath(QStringLiteral("not-a-folder"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // Reading and tracking are both tried, since each command needs the database; both have to
    // give 1.
    auto exporting = start({ QStringLiteral("export") }, blocked);
    QCOMPARE(finish(*exporting), 1);
    QVERIFY2(err(*exporting).startsWith(QLatin1String("zellmark-cli: ")), qPrintable(err(*exporting)));

    auto tracking = start(
        { QStringLiteral("track"), QStringLiteral("--seconds"), QStringLiteral("5"), VideoA }, blocked);
    // A normal run would end with 0 once its 5 s are over, so the 1 can only come from the
    // database failure.
    QCOMPARE(finish(*tracking), 1);
    QVERIFY(out(*tracking).isEmpty());
}

// A core application is enough for the processes and the simulator, so these tests need no
// display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
