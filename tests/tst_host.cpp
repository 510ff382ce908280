#include "AppWindow.h"
#include "HostCommandLine.h"
#include "MethodChannel.h"
#include "Sqlite.h"
#include "Version.h"
#include "WindowChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

namespace {

MethodResponse call(MethodMessenger &messenger, const QString &method, const QVariant &arguments = {})
{
    return QCoro::waitFor(MethodChannel(WindowChannel::name(), &messenger).invokeMethod(method, arguments));
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowChannelReplies_data();
    void windowChannelReplies();
    void windowCreatedHidden();
    void titleBarAfterWindowIsGone();

    void processOpensAndCloses();
    void processFailsWithoutDataFolder();
    void secondStartOnTheFolderRaisesTheFirst();
    void unreadableDatabaseCanBeMovedAside();
    void newerDatabaseIsRefusedUntouched();
    void commandLine_data();
    void commandLine();
    void commandLineAddresses_data();
    void commandLineAddresses();

private:
    // A problem window the host shows answers by itself with problemAnswer.
    QProcess *startHost(const QString &dataDirectory, const QByteArray &afterFirstFrame,
        const QByteArray &problemAnswer = "close");
};

void TestHost::windowChannelReplies_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariantList>("titleBar");

    const int success = int(MethodResponse::Kind::success);
    const int error = int(MethodResponse::Kind::error);
    const int notImplemented = int(MethodResponse::Kind::notImplemented);
    QTest::newRow("dark") << "setDarkMode" << QVariant(true) << success << QVariantList { true };
    QTest::newRow("light") << "setDarkMode" << QVariant(false) << success << QVariantList { false };
    QTest::newRow("no argument") << "setDarkMode" << QVariant() << error << QVariantList {};
    QTest::newRow("text") << "setDarkMode" << QVariant(QStringLiteral("true")) << error << QVariantList {};
    QTest::newRow("number") << "setDarkMode" << QVariant(1) << error << QVariantList {};
    QTest::newRow("list") << "setDarkMode" << QVariant(QVariantList { true }) << error << QVariantList {};
    QTest::newRow("other method") << "setLightMode" << QVariant(true) << notImplemented << QVariantList {};
}

void TestHost::windowChannelReplies()
{
    QFETCH(QString, method);
    QFETCH(QVariant, argument);
    QFETCH(int, kind);
    QFETCH(QVariantList, titleBar);

    MethodMessenger messenger;
    QVariantList requested;
    WindowChannel::install(&messenger, [&requested](bool dark) { requested.append(dark); });
    const MethodResponse response = call(messenger, method, argument);
    QCOMPARE(int(response.kind), kind);
    QCOMPARE(requested, titleBar);
    if (response.isSuccess())
        QVERIFY(!response.value.isValid());
    if (response.isError()) {
        QCOMPARE(response.code, QStringLiteral("INVALID_ARGS"));
        QCOMPARE(response.message, QStringLiteral("Expected a bool argument"));
        QVERIFY(!response.details.isValid());
    }
}

void TestHost::windowCreatedHidden()
{
    MethodMessenger messenger;
    AppWindow appWindow(&messenger);
    QVERIFY(appWindow.create(QStringLiteral("zellmark"), QPoint(10, 10), QSize(1280, 720)));
    QQuickWindow *window = appWindow.window();
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("zellmark"));
    QCOMPARE(window->geometry(), QRect(10, 10, 1280, 720));
    // Hidden until something is drawn.
    QVERIFY(!window->isVisible());
    QVERIFY(messenger.hasHandler(WindowChannel::name()));
    QVERIFY(call(messenger, QStringLiteral("setDarkMode"), false).isSuccess());
}

void TestHost::titleBarAfterWindowIsGone()
{
    MethodMessenger messenger;
    {
        AppWindow appWindow(&messenger);
        QVERIFY(appWindow.create(QStringLiteral("zellmark"), QPoint(10, 10), QSize(1280, 720)));
        appWindow.destroyWindow();
        QVERIFY(!appWindow.window());
        // Nothing to recolour, still a success.
        QVERIFY(call(messenger, QStringLiteral("setDarkMode"), true).isSuccess());
    }
    // The channel goes with the host's window object.
    QVERIFY(!messenger.hasHandler(WindowChannel::name()));
}

QProcess *TestHost::startHost(
    const QString &dataDirectory, const QByteArray &afterFirstFrame, const QByteArray &problemAnswer)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZELLMARK_DATA_DIR"), dataDirectory);
    if (!afterFirstFrame.isEmpty())
        environment.insert(
            QStringLiteral("ZELLMARK_AFTER_FIRST_FRAME"), QString::fromLatin1(afterFirstFrame));
    environment.insert(QStringLiteral("ZELLMARK_PROBLEM_ANSWER"), QString::fromLatin1(problemAnswer));
    // The start-up never reaches out, but a host that did must not reach the real site from a test.
    environment.insert(QStringLiteral("ZELLMARK_UPDATE_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/zellmark"), {});
    return process;
}

void TestHost::processOpensAndCloses()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess *host = startHost(data, "quit");
    QVERIFY2(host->waitForStarted(10000), qPrintable(host->errorString()));
    // Generous: a loaded machine under sanitizers starts Qt Quick slowly.
    QVERIFY(host->waitForFinished(60000));
    const QByteArray errors = host->readAllStandardError();
    QCOMPARE(host->exitStatus(), QProcess::NormalExit);
    QVERIFY2(host->exitCode() == 0, errors.constData());
    QVERIFY2(host->readAllStandardOutput().contains("zellmark: first frame"), errors.constData());
    // The database was opened, hence created.
    QVERIFY(QFileInfo::exists(QDir(data).filePath(QStringLiteral("zellmark.db"))));
}

void TestHost::processFailsWithoutDataFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess *host = startHost(blocker.fileName() + QStringLiteral("/data"), "quit");
    QVERIFY(host->waitForStarted(10000));
    QVERIFY(host->waitForFinished(60000));
    QCOMPARE(host->exitStatus(), QProcess::NormalExit);
    QCOMPARE(host->exitCode(), 1);
    const QByteArray errors = host->readAllStandardError();
    QVERIFY2(
        errors.contains("zellmark: start-up failed: ") && errors.contains("blocker"), errors.constData());
    // The root never drew a frame.
    QVERIFY(!host->readAllStandardOutput().contains("first frame"));
}

void TestHost::secondStartOnTheFolderRaisesTheFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess *first = startHost(dir.path(), "stay");
    QVERIFY(first->waitForStarted(10000));
    QByteArray out;
    while (!out.contains("first frame") && first->waitForReadyRead(60000))
        out += first->readAllStandardOutput();
    QVERIFY(out.contains("first frame"));

    QProcess *second = startHost(dir.path(), "quit");
    QVERIFY(second->waitForFinished(60000));
    const QByteArray errors = second->readAllStandardError();
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(errors.contains("Zellmark is already open on") && errors.contains("brought to the front"),
        errors.constData());
    QVERIFY(!second->readAllStandardOutput().contains("first frame"));
    // The first one heard of it and is still there.
    QByteArray firstErrors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (firstErrors += first->readAllStandardError()).contains("raised the window"), 10000);
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    if (!first->waitForFinished(10000))
        first->kill();
}

void TestHost::unreadableDatabaseCanBeMovedAside()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray garbage(4096, 'x');
    {
        QFile file(dir.filePath(QStringLiteral("zellmark.db")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    QProcess *host = startHost(dir.path(), "quit", "move-aside");
    QVERIFY(host->waitForFinished(60000));
    const QByteArray errors = host->readAllStandardError();
    QVERIFY2(host->exitCode() == 0, errors.constData());
    QVERIFY2(errors.contains("is not a database") && errors.contains("moved aside to"), errors.constData());
    QVERIFY(host->readAllStandardOutput().contains("first frame"));

    const QStringList moved = QDir(dir.path()).entryList({ QStringLiteral("zellmark.db.damaged-*") });
    QCOMPARE(moved.size(), 1);
    QFile kept(dir.filePath(moved.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    QFile fresh(dir.filePath(QStringLiteral("zellmark.db")));
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    QVERIFY(fresh.read(16).startsWith("SQLite format 3"));
}

void TestHost::newerDatabaseIsRefusedUntouched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zellmark.db"));
    {
        SqliteHandle db = openSqlite(path);
        execSql(db.get(), "CREATE TABLE future (x INTEGER); PRAGMA user_version = 3");
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    QProcess *host = startHost(dir.path(), "quit");
    QVERIFY(host->waitForFinished(60000));
    const QByteArray errors = host->readAllStandardError();
    QCOMPARE(host->exitCode(), 1);
    QVERIFY2(errors.contains("made by a newer version"), errors.constData());
    QVERIFY(!host->readAllStandardOutput().contains("first frame"));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

void TestHost::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The first line of each stream; an empty text means the stream stays empty.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const auto arguments = [](std::initializer_list<const char *> items) {
        QStringList list;
        for (const char *item : items)
            list.append(QString::fromLatin1(item));
        return list;
    };
    const QString usage = QStringLiteral("Usage: zellmark [OPTION]... [ADDRESS]...");
    const QString version = QStringLiteral("zellmark " ZELLMARK_VERSION_TEXT);
    QTest::newRow("help") << arguments({ "--help" }) << 0 << usage << QString();
    QTest::newRow("short help") << arguments({ "-h" }) << 0 << usage << QString();
    QTest::newRow("version") << arguments({ "--version" }) << 0 << version << QString();
    QTest::newRow("short version") << arguments({ "-v" }) << 0 << version << QString();
    QTest::newRow("after Qt's own option")
        << arguments({ "-platform", "offscreen", "-reverse", "--version" }) << 0 << version << QString();
    QTest::newRow("unknown option") << arguments({ "--frobnicate" }) << 2 << QString()
                                    << QStringLiteral("zellmark: Unknown option 'frobnicate'.");
    QTest::newRow("unknown short option")
        << arguments({ "-x" }) << 2 << QString() << QStringLiteral("zellmark: Unknown option 'x'.");
    QTest::newRow("unknown option beside help") << arguments({ "--help", "--frobnicate" }) << 2 << QString()
                                                << QStringLiteral("zellmark: Unknown option 'frobnicate'.");
    QTest::newRow("Qt's option without its value") << arguments(
        { "-platform" }) << 2 << QString() << QStringLiteral("zellmark: Missing value after '-platform'.");
}

// Answered before any window exists: the host runs with X11 chosen and no display to reach, where opening
// a window would abort the process.
void TestHost::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    environment.insert(QStringLiteral("ZELLMARK_DATA_DIR"), dir.path());
    host.setProcessEnvironment(environment);
    host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zellmark"), arguments);
    QVERIFY2(host.waitForFinished(60000), qPrintable(host.errorString()));
    const QString standardOut = QString::fromLocal8Bit(host.readAllStandardOutput());
    const QString standardErr = QString::fromLocal8Bit(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == exitCode, qPrintable(standardErr));
    QCOMPARE(standardOut.section(QLatin1Char('\n'), 0, 0), out);
    QCOMPARE(standardErr.section(QLatin1Char('\n'), 0, 0), err);
    QCOMPARE(standardOut.isEmpty(), out.isEmpty());
    QCOMPARE(standardErr.isEmpty(), err.isEmpty());
    // Bad usage shows the usage where the error goes.
    if (exitCode == 2)
        QVERIFY2(standardErr.contains(QStringLiteral("\nUsage: zellmark [OPTION]... [ADDRESS]...\n")),
            qPrintable(standardErr));
    // Nothing was stored: no start-up ran.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestHost::commandLineAddresses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("addresses");

    const int run = int(HostCommandLine::Action::run);
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=abcDEF12345");
    const QString rumble = QStringLiteral("https://rumble.com/v6fault-live-test.html");
    QTest::newRow("none") << QStringList() << run << QStringList();
    QTest::newRow("one") << QStringList { watch } << run << QStringList { watch };
    QTest::newRow("several, in order") << QStringList { rumble, watch, QStringLiteral("abcDEF12345") } << run
                                       << QStringList { rumble, watch, QStringLiteral("abcDEF12345") };
    // Judged by the application, which says why it refuses one; the same stream twice is its affair too.
    QTest::newRow("not an address") << QStringList { QStringLiteral("hello") } << run
                                    << QStringList { QStringLiteral("hello") };
    QTest::newRow("twice") << QStringList { watch, watch } << run << QStringList { watch, watch };
    QTest::newRow("white space around, empty words")
        << QStringList { QStringLiteral("  ") + watch + QStringLiteral("\n"), QString(), QStringLiteral(" ") }
        << run << QStringList { watch };
    QTest::newRow("beside Qt's options") << QStringList { QStringLiteral("-platform"),
        QStringLiteral("offscreen"), watch, QStringLiteral("-reverse"), rumble }
                                         << run << QStringList { watch, rumble };
    QTest::newRow("after the end of the options") << QStringList { QStringLiteral("--"),
        QStringLiteral("-not-an-option") } << run << QStringList { QStringLiteral("-not-an-option") };
    QTest::newRow("with help") << QStringList { watch, QStringLiteral("--help") }
                               << int(HostCommandLine::Action::help) << QStringList();
    QTest::newRow("with an unknown option") << QStringList { watch, QStringLiteral("--frobnicate") }
                                            << int(HostCommandLine::Action::usageError) << QStringList();
}

// The addresses go to the application as given, each to be tracked as if pasted.
void TestHost::commandLineAddresses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, addresses);

    const HostCommandLine commandLine
        = HostCommandLine::parse(QStringList { QStringLiteral("zellmark") } + arguments);
    QCOMPARE(int(commandLine.action), action);
    QCOMPARE(commandLine.addresses, addresses);
}

QTEST_MAIN(TestHost)
#include "tst_host.moc"
