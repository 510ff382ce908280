#include "AppMain.h"
#include "DialogPresenter.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "MenuChannel.h"
#include "MenuPresenter.h"
#include "MethodChannel.h"
#include "NavigatorKey.h"
#include "NoticeState.h"
#include "Settings.h"
#include "ThemeColors.h"
#include "WindowSize.h"
#include "ZellmarkAppState.h"

#include "LogCapture.h"
#include "TaskWait.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>

#include <exception>
#include <memory>
#include <optional>

namespace {

QString messageOf(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
    return {};
}

MethodResponse call(
    MethodMessenger &messenger, const QString &channel, const QString &method, const QVariant &arguments = {})
{
    return QCoro::waitFor(MethodChannel(channel, &messenger).invokeMethod(method, arguments));
}

// Stands in for the host on the window channel: records what the application asks and answers success.
struct RecordingHost
{
    explicit RecordingHost(MethodMessenger &messenger)
    {
        messenger.setMethodCallHandler(
            ZellmarkAppState::windowChannelName(), [this](const MethodCall &call, MethodReply reply) {
                calls.append(call);
                reply.success();
            });
    }
    QList<MethodCall> calls;
};

QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    return root->findChild<QQuickItem *>(objectName);
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowSizeFromDisplay_data();
    void windowSizeFromDisplay();
    void windowSizeFallback();

    void channelAnswers();
    void channelCallsArriveLater();
    void channelUnansweredCall();

    void titleBarAtFirstActivation_data();
    void titleBarAtFirstActivation();
    void themeToggleStoresAndRecolours();
    void titleBarWithoutHost();

    void menuBeforeNavigator();
    void menuCommands_data();
    void menuCommands();
    void menuCommandFailing();

    void themeColorsFollowMode();

    void startupInOrder();
    void startupFailureLeavesNoRoot();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestShell::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Settings::setStoreDirectory(m_dir->path());
    qputenv("ZELLMARK_DATA_DIR", m_dir->path().toUtf8());
    // The main screen's controller would check the maker's site for updates: not from a test.
    HomeScreenHost::optionsFactory = [] {
        HomeScreenOptions options;
        options.autoCheckForUpdate = false;
        return options;
    };
}

void TestShell::cleanup()
{
    qunsetenv("ZELLMARK_DATA_DIR");
}

void TestShell::windowSizeFromDisplay_data()
{
    QTest::addColumn<QSize>("physical");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSizeF>("window");

    QTest::newRow("2560 x 1440") << QSize(2560, 1440) << 1.0 << QSizeF(1280, 720);
    QTest::newRow("4K at 150 %") << QSize(3840, 2160) << 1.5 << QSizeF(1280, 720);
    QTest::newRow("odd width rounds half up") << QSize(1365, 768) << 1.0 << QSizeF(683, 384);
    QTest::newRow("odd logical size at 200 %") << QSize(2731, 1537) << 2.0 << QSizeF(683, 384);
    QTest::newRow("below a half") << QSize(1366, 767) << 1.0 << QSizeF(683, 384);
}

void TestShell::windowSizeFromDisplay()
{
    QFETCH(QSize, physical);
    QFETCH(qreal, ratio);
    QFETCH(QSizeF, window);
    QCOMPARE(WindowSize::forDisplay(WindowSize::logicalDisplaySize(physical, ratio)), window);
}

void TestShell::windowSizeFallback()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, WindowSize::displaySizeOf(nullptr));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, WindowSize::logicalDisplaySize(QSize(1920, 1080), 0.0));
    QCOMPARE(WindowSize::forDisplay(WindowSize::fallbackDisplaySize), QSizeF(960, 540));

    // A window on a screen reports that screen's logical size.
    QWindow window;
    QVERIFY(window.screen());
    QCOMPARE(WindowSize::displaySizeOf(&window), QSizeF(window.screen()->size()));
}

void TestShell::channelAnswers()
{
    MethodMessenger messenger;
    MethodChannel channel(QStringLiteral("test/channel"), &messenger);
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) {
        if (call.method == QLatin1String("echo"))
            reply.success(call.arguments);
        else if (call.method == QLatin1String("fail"))
            reply.error(QStringLiteral("BAD"), QStringLiteral("It went wrong"), 42);
        else
            reply.notImplemented();
        reply.success(QStringLiteral("second answer, ignored"));
    });

    const MethodResponse echoed
        = call(messenger, channel.name(), QStringLiteral("echo"), QStringLiteral("hi"));
    QVERIFY(echoed.isSuccess());
    QCOMPARE(echoed.value, QVariant(QStringLiteral("hi")));

    const MethodResponse failed = call(messenger, channel.name(), QStringLiteral("fail"));
    QVERIFY(failed.isError());
    QCOMPARE(failed.code, QStringLiteral("BAD"));
    QCOMPARE(failed.message, QStringLiteral("It went wrong"));
    QCOMPARE(failed.details, QVariant(42));

    QVERIFY(call(messenger, channel.name(), QStringLiteral("other")).isNotImplemented());
    // Nobody listens on this one.
    QVERIFY(call(messenger, QStringLiteral("test/nobody"), QStringLiteral("echo")).isNotImplemented());
}

void TestShell::channelCallsArriveLater()
{
    MethodMessenger messenger;
    bool handled = false;
    bool answered = false;
    bool answeredInsideHandler = true;
    messenger.setMethodCallHandler(QStringLiteral("c"), [&](const MethodCall &, MethodReply reply) {
        handled = true;
        reply.success();
        answeredInsideHandler = answered;
    });
    messenger.send(
        QStringLiteral("c"), { QStringLiteral("m"), {} }, [&answered](MethodResponse) { answered = true; });
    // Neither the handler nor the answer runs inside the call that sent it.
    QVERIFY(!handled);
    QTRY_VERIFY(answered);
    QVERIFY(!answeredInsideHandler);
}

void TestShell::channelUnansweredCall()
{
    MethodMessenger messenger;
    messenger.setMethodCallHandler(QStringLiteral("c"), [](const MethodCall &, MethodReply) {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No reply to")));
    const MethodResponse response = call(messenger, QStringLiteral("c"), QStringLiteral("m"));
    QVERIFY(response.isError());
    QCOMPARE(response.code, QStringLiteral("NO_REPLY"));

    // A messenger that goes away with a call queued: the caller resumes with an error.
    auto doomed = std::make_unique<MethodMessenger>();
    auto task = MethodChannel(QStringLiteral("c"), doomed.get()).invokeMethod(QStringLiteral("m"));
    doomed.reset();
    const MethodResponse closed = QCoro::waitFor(std::move(task));
    QCOMPARE(closed.code, QStringLiteral("CHANNEL_CLOSED"));
}

void TestShell::titleBarAtFirstActivation_data()
{
    QTest::addColumn<ThemeMode>("stored");
    QTest::newRow("dark") << ThemeMode::dark;
    QTest::newRow("light") << ThemeMode::light;
}

void TestShell::titleBarAtFirstActivation()
{
    QFETCH(ThemeMode, stored);
    MethodMessenger messenger;
    RecordingHost host(messenger);
    ZellmarkAppState state({ .initialThemeMode = stored }, &messenger);
    QTest::qWait(20);
    QVERIFY(host.calls.isEmpty());

    state.activate();
    state.activate();
    QTRY_COMPARE(host.calls.size(), 1);
    QCOMPARE(host.calls[0].method, QStringLiteral("setDarkMode"));
    QCOMPARE(host.calls[0].arguments, QVariant(stored == ThemeMode::dark));
    QTest::qWait(50);
    QCOMPARE(host.calls.size(), 1);
}

void TestShell::themeToggleStoresAndRecolours()
{
    MethodMessenger messenger;
    RecordingHost host(messenger);
    ZellmarkAppState state({ .initialThemeMode = ThemeMode::dark }, &messenger);
    QSignalSpy changed(&state, &ZellmarkAppState::themeModeChanged);

    state._setThemeMode(ThemeMode::light);
    // The state changes at once; the store and the title bar follow.
    QCOMPARE(state.themeMode(), ThemeMode::light);
    QVERIFY(!state.dark());
    QCOMPARE(changed.size(), 1);
    state._setThemeMode(ThemeMode::dark);
    QCOMPARE(state.themeMode(), ThemeMode::dark);

    QTRY_COMPARE(host.calls.size(), 2);
    QCOMPARE(host.calls[0].arguments, QVariant(false));
    QCOMPARE(host.calls[1].arguments, QVariant(true));
    // The writes are not waited for: the file holds the last mode once they have landed.
    const auto onDisk = [this] {
        QFile file(m_dir->filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("theme_mode"))
            .toString();
    };
    QTRY_COMPARE(onDisk(), QStringLiteral("dark"));

    state._setThemeMode(ThemeMode::light);
    QTRY_COMPARE(host.calls.size(), 3);
    QCOMPARE(host.calls[2].arguments, QVariant(false));
    QTRY_COMPARE(onDisk(), QStringLiteral("light"));
}

void TestShell::titleBarWithoutHost()
{
    MethodMessenger messenger;
    ZellmarkAppState state({}, &messenger);
    QVERIFY(!TestSupport::failureOf(state._applyTitleBarTheme(ThemeMode::light)));

    messenger.setMethodCallHandler(
        ZellmarkAppState::windowChannelName(), [](const MethodCall &, MethodReply reply) {
            reply.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected a bool argument"));
        });
    QVERIFY(!TestSupport::failureOf(state._applyTitleBarTheme(ThemeMode::dark)));
}

namespace {

// Commands that record their calls and finish when the test says so.
struct ScriptedCommands
{
    QStringList ran;
    QList<QObject *> contexts;
    bool finished = false;
    bool fail = false;

    QCoro::Task<> run(QString name, QObject *context)
    {
        ran.append(name);
        contexts.append(context);
        while (!finished) {
            QTimer tick;
            tick.start(5);
            co_await tick;
        }
        if (fail)
            throw std::runtime_error("dialog failed");
    }

    MenuCommands commands()
    {
        return { [this](QObject *c) { return run(QStringLiteral("clearHistory"), c); },
            [this](QObject *c) { return run(QStringLiteral("checkForUpdates"), c); } };
    }
};

} // namespace

void TestShell::menuBeforeNavigator()
{
    MethodMessenger messenger;
    NavigatorKey key;
    ScriptedCommands script;
    MenuChannel::install(
        &messenger, [&key] { return key.currentContext(); }, script.commands());

    const MethodResponse response = call(messenger, MenuChannel::name(), QStringLiteral("clearHistory"));
    QVERIFY(response.isSuccess());
    QVERIFY(!response.value.isValid());
    QVERIFY(script.ran.isEmpty());

    // A navigator that has gone away counts as none.
    {
        QObject navigator;
        key.setContext(&navigator);
    }
    QVERIFY(call(messenger, MenuChannel::name(), QStringLiteral("checkForUpdates")).isSuccess());
    QVERIFY(script.ran.isEmpty());
}

void TestShell::menuCommands_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("clear history") << QStringLiteral("clearHistory")
                                   << QStringList { QStringLiteral("clearHistory") };
    QTest::newRow("check for updates")
        << QStringLiteral("checkForUpdates") << QStringList { QStringLiteral("checkForUpdates") };
    QTest::newRow("unknown") << QStringLiteral("about") << QStringList {};
    QTest::newRow("wrong case") << QStringLiteral("ClearHistory") << QStringList {};
}

void TestShell::menuCommands()
{
    QFETCH(QString, method);
    QFETCH(QStringList, ran);
    MethodMessenger messenger;
    NavigatorKey key;
    QObject navigator;
    key.setContext(&navigator);
    ScriptedCommands script;
    MenuChannel::install(
        &messenger, [&key] { return key.currentContext(); }, script.commands());

    std::optional<MethodResponse> response;
    messenger.send(MenuChannel::name(), { method, {} }, [&response](MethodResponse r) { response = r; });
    if (!ran.isEmpty()) {
        // The answer waits for the whole flow.
        QTRY_COMPARE(script.ran, ran);
        QCOMPARE(script.contexts.value(0), &navigator);
        QTest::qWait(30);
        QVERIFY(!response);
        script.finished = true;
    }
    QTRY_VERIFY(response);
    QVERIFY(response->isSuccess());
    QVERIFY(!response->value.isValid());
    QCOMPARE(script.ran, ran);
}

void TestShell::menuCommandFailing()
{
    MethodMessenger messenger;
    NavigatorKey key;
    QObject navigator;
    key.setContext(&navigator);
    ScriptedCommands script;
    script.finished = true;
    script.fail = true;
    MenuChannel::install(
        &messenger, [&key] { return key.currentContext(); }, script.commands());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Menu command failed")));
    const MethodResponse response = call(messenger, MenuChannel::name(), QStringLiteral("clearHistory"));
    QVERIFY(response.isError());
    QCOMPARE(response.code, QStringLiteral("MENU_COMMAND_FAILED"));
}

void TestShell::themeColorsFollowMode()
{
    ThemeColors colors;
    QCOMPARE(colors.duration(), 200);
    const ColorScheme light = ColorScheme::fromSeed(QColor(0x67, 0x3A, 0xB7), false);
    const ColorScheme dark = ColorScheme::fromSeed(QColor(0x67, 0x3A, 0xB7), true);

    // The first mode is shown at once.
    colors.setDark(true);
    QVERIFY(!colors.animating());
    for (const QString &role : ColorScheme::roleNames())
        QCOMPARE(colors.color(role), dark.role(role));

    // A change blends over the duration and ends exactly on the other scheme.
    colors.setDark(false);
    QVERIFY(colors.animating());
    QTRY_VERIFY(!colors.animating());
    for (const QString &role : ColorScheme::roleNames())
        QCOMPARE(colors.color(role).rgba(), light.role(role).rgba());

    // QML sees the roles by name on the singleton.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Zellmark\nQtObject { property color surface: ThemeColors.surface;"
        " property color muted: ThemeColors.onSurfaceVariant }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("surface").value<QColor>(), light.surface);
    QCOMPARE(object->property("muted").value<QColor>(), light.onSurfaceVariant);
}

void TestShell::startupInOrder()
{
    QQmlEngine engine;
    MethodMessenger messenger;
    RecordingHost host(messenger);
    QQuickWindow window;
    // A stored light theme, to see it come back.
    TestSupport::finish(Settings::setThemeMode(ThemeMode::light));
    Settings::setStoreDirectory(m_dir->path());

    auto log = std::make_unique<TestSupport::LogCapture>(QByteArrayList { "zellmark.shell" });
    const std::exception_ptr failure = TestSupport::failureOf(
        zellmark::appMain({ &engine, &window, &messenger, { QStringLiteral("--ignored") } }));
    // The start-up's own lines, in order: the step's name without what follows it.
    QStringList lines;
    for (const QString &line : log->lines()) {
        if (line.startsWith(QLatin1String("start-up: ")))
            lines.append(line.mid(10).section(QLatin1Char(' '), 0, 1));
    }
    log.reset();
    QVERIFY2(!failure, qPrintable(messageOf(failure)));

    QCOMPARE(lines,
        QStringList({ QStringLiteral("bindings"), QStringLiteral("window manager"),
            QStringLiteral("window size"), QStringLiteral("window shown"), QStringLiteral("database open"),
            QStringLiteral("preferences read"), QStringLiteral("menu channel"),
            QStringLiteral("root shown") }));

    const QSizeF expected = WindowSize::forDisplay(QSizeF(window.screen()->size()));
    QCOMPARE(window.title(), QStringLiteral("Zellmark"));
    QCOMPARE(QSizeF(window.size()), expected);
    QCOMPARE(QSizeF(window.minimumSize()), expected);
    QVERIFY(window.isVisible());

    auto *root = window.contentItem()->childItems().value(0);
    QVERIFY(root);
    auto *state = window.findChild<ZellmarkAppState *>();
    QVERIFY(state);
    QCOMPARE(state->themeMode(), ThemeMode::light);
    // The navigator presents the menu commands' dialogs.
    QVERIFY(qobject_cast<MenuPresenter *>(state->navigator()));

    QTRY_COMPARE(host.calls.size(), 1);
    QCOMPARE(host.calls[0].arguments, QVariant(false));

    // The window takes the scheme's surface colour.
    QCOMPARE(window.color(), ThemeColors::lightScheme().surface);

    // The header's toggle goes through the root to the state, the store and the title bar.
    QQuickItem *toggle = findItem(root, QStringLiteral("themeToggle"));
    QVERIFY(toggle);
    QVERIFY(QMetaObject::invokeMethod(toggle, "clicked"));
    QCOMPARE(state->themeMode(), ThemeMode::dark);
    QTRY_COMPARE(host.calls.size(), 2);
    QCOMPARE(host.calls[1].arguments, QVariant(true));
    QTRY_COMPARE(window.color(), ThemeColors::darkScheme().surface);

    // What the main screen asks for opens over it: the header's About and Preferences, the controller's
    // notices.
    QQuickItem *header = findItem(root, QStringLiteral("header"));
    QVERIFY(header);
    auto *presenter = qobject_cast<DialogPresenter *>(state->navigator());
    QVERIFY(presenter);
    QVERIFY(QMetaObject::invokeMethod(header, "aboutRequested"));
    QTRY_VERIFY(presenter->showing());
    QCOMPARE(presenter->kind(), DialogPresenter::About);
    QVERIFY(presenter->dismiss());
    QVERIFY(QMetaObject::invokeMethod(header, "preferencesRequested"));
    QObject *preferences = root->findChild<QObject *>(QStringLiteral("preferencesDialog"));
    QVERIFY(preferences);
    QTRY_VERIFY(preferences->property("opened").toBool());
    auto *controller = root->findChild<HomeScreenState *>();
    auto *notices = root->findChild<NoticeState *>();
    QVERIFY(controller);
    QVERIFY(notices);
    Q_EMIT controller->noticeRequested(QStringLiteral("Copied"), 3);
    QCOMPARE(notices->text(), QStringLiteral("Copied"));
    QVERIFY(notices->shown());

    // The menu channel is answered now that the navigator exists.
    QVERIFY(call(messenger, QStringLiteral("com.ardenvale.zellmark/menu"), QStringLiteral("nothing"))
                .isSuccess());
}

void TestShell::startupFailureLeavesNoRoot()
{
    QQmlEngine engine;
    MethodMessenger messenger;
    RecordingHost host(messenger);
    auto *window = new QQuickWindow;
    QPointer<QQuickWindow> watched(window);

    // The window goes away while the start-up waits for the database: it must stop there. (The database is
    // one per process, so its own failures are left to the host's process tests.)
    auto startup = zellmark::appMain({ &engine, window, &messenger, {} });
    QVERIFY(window->isVisible());
    delete window;
    const std::exception_ptr failure = TestSupport::failureOf(std::move(startup));
    QVERIFY(failure);
    QVERIFY2(
        messageOf(failure).contains(QLatin1String("closed during start-up")), qPrintable(messageOf(failure)));
    QVERIFY(!messenger.hasHandler(QStringLiteral("com.ardenvale.zellmark/menu")));
    QTest::qWait(20);
    QVERIFY(host.calls.isEmpty());

    // Without a window, start-up stops at the window manager.
    QVERIFY(TestSupport::failureOf(zellmark::appMain({ &engine, nullptr, &messenger, {} })));
    QVERIFY(!messenger.hasHandler(QStringLiteral("com.ardenvale.zellmark/menu")));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
