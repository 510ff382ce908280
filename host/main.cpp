// The desktop host: starts the engine, creates the window hidden, runs the application's entry routine
// and the event loop. It speaks to the application only through appMain and the two method channels.
//
// Exit codes: 0 when the window is closed (and after --help or --version); 1 when the window cannot be
// created or the application's start-up fails (the reason goes to standard error and no window stays open);
// 2 for an unknown option (with the usage on standard error).
//
// ZELLMARK_AFTER_FIRST_FRAME, for tests and benchmarks only: once the start-up has finished and the next
// frame has been drawn, the host prints "zellmark: first frame" on standard output; with the value "quit"
// it then closes the window, which ends the process as closing it by hand does.

#include "AppMain.h"
#include "AppWindow.h"
#include "HostCommandLine.h"
#include "MethodChannel.h"
#include "Version.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Platforms without a screen to draw on (offscreen, minimal) have no GPU context to give Qt Quick.
void chooseRenderer()
{
    const QString platformName = QGuiApplication::platformName();
    if ((platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void reportFirstFrame(QQuickWindow *window, bool quit)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, quit] {
            std::fputs("zellmark: first frame\n", stdout);
            std::fflush(stdout);
            if (quit)
                QTimer::singleShot(0, window, &QWindow::close);
        },
        Qt::SingleShotConnection);
    window->update();
}

QCoro::Task<> start(zellmark::HostContext context, AppWindow *appWindow)
{
    try {
        QCoro::Task<> startup = zellmark::appMain(context);
        co_await startup;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zellmark: start-up failed: %s\n", error.what());
        std::fflush(stderr);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        appWindow->destroyWindow();
        QCoreApplication::exit(1);
        co_return;
    }
    const QByteArray afterFirstFrame = qgetenv("ZELLMARK_AFTER_FIRST_FRAME");
    if (!afterFirstFrame.isEmpty() && appWindow->window())
        reportFirstFrame(appWindow->window(), afterFirstFrame == "quit");
}

// Answers --help, --version and bad usage, which need no window; nothing when the window is to open.
std::optional<int> answerCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const HostCommandLine commandLine = HostCommandLine::parse(arguments);
    switch (commandLine.action) {
    case HostCommandLine::Action::run:
        return std::nullopt;
    case HostCommandLine::Action::help:
        std::fputs(HostCommandLine::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case HostCommandLine::Action::version:
        std::fputs(HostCommandLine::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case HostCommandLine::Action::usageError:
        std::fputs(QStringLiteral("zellmark: %1\n").arg(commandLine.error).toLocal8Bit().constData(), stderr);
        std::fputs(HostCommandLine::helpText().toLocal8Bit().constData(), stderr);
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    platform::prepareProcess();
    if (const std::optional<int> answered = answerCommandLine(argc, argv)) {
        std::fflush(stdout);
        platform::finishProcess();
        return *answered;
    }
    // The per-user data folder is named after these, so they come before anything asks for it.
    QCoreApplication::setOrganizationName(QStringLiteral("com.ardenvale"));
    QCoreApplication::setApplicationName(QStringLiteral("zellmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELLMARK_VERSION_TEXT));
    // Matches the window to its desktop entry (the Wayland app id, the X11 desktop-file hint), and so to
    // the launcher's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELLMARK_APP_ID));

    int exitCode = 0;
    {
        QGuiApplication application(argc, argv);
#ifndef Q_OS_WIN
        // X11 window managers without desktop-entry matching take the icon from the window itself. On
        // Windows the executable's icon resource serves.
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/zellmark/assets/app-icon/zellmark.svg")));
#endif
        chooseRenderer();
        QQmlEngine engine;
        MethodMessenger messenger;
        AppWindow appWindow(&messenger);
        if (!appWindow.create(QStringLiteral("zellmark"), QPoint(10, 10), QSize(1280, 720))) {
            std::fputs("zellmark: the window could not be created\n", stderr);
            return 1;
        }

        const zellmark::HostContext context { &engine, appWindow.window(), &messenger,
            QCoreApplication::arguments().mid(1) };
        QTimer::singleShot(
            0, &appWindow, [context, &appWindow] { QCoro::Task<> running = start(context, &appWindow); });
        exitCode = QGuiApplication::exec();
    }
    platform::finishProcess();
    return exitCode;
}
