// The desktop host: starts the engine, creates the window hidden, runs the application's entry routine
// and the event loop. It speaks to the application only through appMain and the two method channels.
//
// One window per data folder: a second start on the same folder brings the first window to the front and
// ends with 0. A start-up that fails (the data folder cannot be written to, the database is damaged, not a
// database, or made by a newer version) is shown in a small window of its own with the reason and the
// folder; for a damaged database it offers to move the file aside and start empty. Paid messages still
// unsaved when the window closes get one last try, then go to a rescue file, which a small window names.
// Stream addresses on the command line are tracked as if pasted. SIGTERM, SIGINT, SIGHUP and the session's
// end close the window as its close button does (EndOfRun).
//
// Exit codes: 0 when the window is closed (and after --help or --version, and for a second start that
// raised the first window); 1 when the window cannot be created, the application's start-up fails (the
// reason also goes to standard error), or another window holds the data folder without answering; 2 for
// an unknown option (with the usage on standard error).
//
// For tests and benchmarks only:
// ZELLMARK_AFTER_FIRST_FRAME: once the start-up has finished and the next frame has been drawn, the host
// prints "zellmark: first frame" on standard output; with the value "quit" it then closes the window, which
// ends the process as closing it by hand does.
// ZELLMARK_PROBLEM_ANSWER ("close" or "move-aside"): a problem window answers so by itself once it has
// been drawn, where nobody is there to press its buttons.

#include "AppMain.h"
#include "AppPaths.h"
#include "AppWindow.h"
#include "Db.h"
#include "DbFiles.h"
#include "EndOfRun.h"
#include "FileLimit.h"
#include "HostCommandLine.h"
#include "MethodChannel.h"
#include "ProblemReport.h"
#include "ProblemWindow.h"
#include "SingleInstance.h"
#include "Version.h"
#include "platform/Platform.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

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

void printError(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

std::optional<ProblemReport::Answer> problemAnswerFromEnvironment()
{
    const QByteArray answer = qgetenv("ZELLMARK_PROBLEM_ANSWER");
    if (answer == "close")
        return ProblemReport::Close;
    if (answer == "move-aside")
        return ProblemReport::MoveAside;
    return std::nullopt;
}

bool createMainWindow(AppWindow &appWindow)
{
    return appWindow.create(QStringLiteral("zellmark"), QPoint(10, 10), QSize(1280, 720));
}

// What the start-up needs besides the window, which it takes from appWindow each time it runs.
struct HostRun
{
    QQmlEngine *engine = nullptr;
    MethodMessenger *messenger = nullptr;
    AppWindow *appWindow = nullptr;
    QStringList arguments;
    QStringList addresses;
    std::optional<ProblemReport::Answer> problemAnswer;
    // Set once the application's start-up has completed.
    bool *started = nullptr;
};

// Shows why the start-up failed; true when the user chose to move the damaged file aside and it was moved.
QCoro::Task<bool> reportStartupFailure(HostRun run, std::exception_ptr failure)
{
    const QString folder = AppPaths::dataDirectory();
    std::unique_ptr<ProblemReport> report = ProblemReport::forStartupFailure(failure, folder);
    printError(QStringLiteral("zellmark: start-up failed: ") + report->plainText());
    QCoro::Task<ProblemReport::Answer> asking
        = ProblemWindow::ask(run.engine, report.get(), run.problemAnswer);
    if (co_await asking != ProblemReport::MoveAside)
        co_return false;
    std::string notMovedReason;
    try {
        const QString moved = DbFiles::moveAside(folder);
        printError(QStringLiteral("zellmark: the damaged database was moved aside to ") + moved);
        co_return true;
    } catch (const std::exception &error) {
        notMovedReason = error.what();
    }
    std::unique_ptr<ProblemReport> notMoved = ProblemReport::forStartupFailure(
        std::make_exception_ptr(
            std::runtime_error(notMovedReason + "; the files are as they were, nothing was deleted")),
        folder);
    printError(QStringLiteral("zellmark: ") + notMoved->plainText());
    QCoro::Task<ProblemReport::Answer> told
        = ProblemWindow::ask(run.engine, notMoved.get(), run.problemAnswer);
    co_await told;
    co_return false;
}

QCoro::Task<> start(HostRun run)
{
    while (true) {
        std::exception_ptr failure;
        try {
            const zellmark::HostContext context { run.engine, run.appWindow->window(), run.messenger,
                run.arguments, run.addresses };
            QCoro::Task<> startup = zellmark::appMain(context);
            co_await startup;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            break;

        // The main window goes; from here on the process ends when this says so, not when a window closes.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const bool closedByUser = !run.appWindow->window();
        run.appWindow->destroyWindow();
        bool startAgain = false;
        if (closedByUser) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                printError(QStringLiteral("zellmark: start-up failed: ") + QString::fromUtf8(error.what()));
            }
        } else {
            try {
                QCoro::Task<bool> reporting = reportStartupFailure(run, failure);
                startAgain = co_await reporting;
            } catch (const std::exception &error) {
                printError(QStringLiteral("zellmark: ") + QString::fromUtf8(error.what()));
            }
        }
        if (!startAgain || !createMainWindow(*run.appWindow)) {
            QCoreApplication::exit(1);
            co_return;
        }
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    *run.started = true;
    const QByteArray afterFirstFrame = qgetenv("ZELLMARK_AFTER_FIRST_FRAME");
    if (!afterFirstFrame.isEmpty() && run.appWindow->window())
        reportFirstFrame(run.appWindow->window(), afterFirstFrame == "quit");
}

// After the window has closed: the messages it could not store get one last try, and those that fail
// even then go to a rescue file, which a small window (and standard error) names. The window only when
// someone may be there to close it: not after a stop signal or at the session's end.
void finishWrites(QQmlEngine &engine, std::optional<ProblemReport::Answer> problemAnswer, EndOfRun &end)
{
    QCoro::Task<DbFlush> finishing = Db::instance().finishWrites();
    const DbFlush flush = QCoro::waitFor(finishing);
    end.writesDone();
    if (flush.unsaved == 0)
        return;
    std::unique_ptr<ProblemReport> report = ProblemReport::forUnsavedMessages(flush);
    printError(QStringLiteral("zellmark: ") + report->plainText());
    if (!end.mayWaitForAnswer())
        return;
    try {
        QCoro::waitFor(ProblemWindow::ask(&engine, report.get(), problemAnswer));
    } catch (const std::exception &error) {
        printError(QStringLiteral("zellmark: ") + QString::fromUtf8(error.what()));
    }
}

void raiseWindows()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
    }
    printError(QStringLiteral("zellmark: another start on this data folder raised the window"));
}

HostCommandLine readCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return HostCommandLine::parse(arguments);
}

// Answers --help, --version and bad usage, which need no window; nothing when the window is to open.
std::optional<int> answerCommandLine(const HostCommandLine &commandLine)
{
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
    const HostCommandLine commandLine = readCommandLine(argc, argv);
    if (const std::optional<int> answered = answerCommandLine(commandLine)) {
        std::fflush(stdout);
        platform::finishProcess();
        return *answered;
    }
    // Before any connection: with the system's whole allowance, the overlay's few connections can never
    // leave the platforms' connections short of descriptors.
    raiseOpenFileLimit();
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

        // Before any window: a second start on the folder opens none.
        const QString dataDirectory = AppPaths::dataDirectory();
        SingleInstance instance(dataDirectory);
        switch (instance.claim()) {
        case SingleInstance::Claim::first:
        case SingleInstance::Claim::unguarded:
            break;
        case SingleInstance::Claim::raisedOther:
            printError(QStringLiteral(
                "zellmark: Zellmark is already open on %1; its window was brought to the front")
                           .arg(QDir::toNativeSeparators(dataDirectory)));
            // The other window is only asked to come to the front; it takes no addresses.
            if (!commandLine.addresses.isEmpty())
                printError(QStringLiteral("zellmark: the addresses were not passed on; paste them into "
                                          "its address row"));
            return 0;
        case SingleInstance::Claim::otherSilent:
            printError(QStringLiteral("zellmark: another Zellmark holds %1 and does not answer")
                           .arg(QDir::toNativeSeparators(dataDirectory)));
            return 1;
        }
        QObject::connect(&instance, &SingleInstance::raiseRequested, &application, raiseWindows);

        QQmlEngine engine;
        MethodMessenger messenger;
        AppWindow appWindow(&messenger);
        if (!createMainWindow(appWindow)) {
            std::fputs("zellmark: the window could not be created\n", stderr);
            return 1;
        }

        bool started = false;
        const std::optional<ProblemReport::Answer> problemAnswer = problemAnswerFromEnvironment();
        const HostRun run { &engine, &messenger, &appWindow, QCoreApplication::arguments().mid(1),
            commandLine.addresses, problemAnswer, &started };
        // Runs as the event loop is left, whoever closed the window (EndOfRun), or just after.
        EndOfRun end([&engine, &appWindow, &started, &problemAnswer](EndOfRun &ending) {
            if (!started)
                return;
            // The screen goes with its window: its clients stop, and no message arrives after this.
            QGuiApplication::setQuitOnLastWindowClosed(false);
            appWindow.destroyWindow();
            finishWrites(engine, problemAnswer, ending);
        });
        QTimer::singleShot(0, &appWindow, [run] { QCoro::Task<> running = start(run); });
        exitCode = QGuiApplication::exec();
        end.finishRun();
    }
    platform::finishProcess();
    return exitCode;
}
