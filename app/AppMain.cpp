#include "AppMain.h"

#include "AppPaths.h"
#include "Db.h"
#include "MenuActions.h"
#include "MenuChannel.h"
#include "MenuPresenter.h"
#include "MethodChannel.h"
#include "NavigatorKey.h"
#include "Settings.h"
#include "ShellLogging.h"
#include "WindowManager.h"
#include "WindowSize.h"
#include "ZellmarkAppState.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <stdexcept>

namespace zellmark {

namespace {

// The window's first size is also its smallest: it can grow but never shrink below it.
QCoro::Task<> showAtLeast(WindowManager *windows, QSizeF size)
{
    QCoro::Task<> minimum = windows->setMinimumSize(size);
    co_await minimum;
    QCoro::Task<> shown = windows->show();
    co_await shown;
    QCoro::Task<> focused = windows->focus();
    co_await focused;
}

// The commands present their dialogs on the navigator; a navigator that cannot present dialogs is treated
// like none, so a command never runs half-way without its dialogs.
QCoro::Task<> clearHistory(QObject *context)
{
    if (auto *presenter = qobject_cast<MenuPresenter *>(context)) {
        QCoro::Task<> flow = MenuActions::showClearHistoryDialog(presenter);
        co_await flow;
    }
}

QCoro::Task<> checkForUpdates(QObject *context)
{
    if (auto *presenter = qobject_cast<MenuPresenter *>(context)) {
        QCoro::Task<> flow = MenuActions::runManualUpdateCheck(presenter);
        co_await flow;
    }
}

QQuickItem *createRoot(QQmlEngine *engine, QQuickWindow *window, ZellmarkAppState *state)
{
    QQmlComponent component(engine, QUrl(QString::fromLatin1(rootUrl)));
    if (component.isError())
        throw std::runtime_error(
            "cannot load the application root: " + component.errorString().toStdString());
    QObject *object = component.createWithInitialProperties(
        { { QStringLiteral("appState"), QVariant::fromValue(state) } });
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) {
        delete object;
        throw std::runtime_error(
            "cannot create the application root: " + component.errorString().toStdString());
    }
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    root->setParentItem(window->contentItem());
    root->setParent(window->contentItem());
    return root;
}

} // namespace

QCoro::Task<> appMain(HostContext host)
{
    // The toolkit's bindings: the engine and the messenger must be there before any channel is used,
    // and the controls' style is fixed before the first QML document is loaded.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !host.engine || !host.messenger)
        throw std::runtime_error("the application was started without its engine");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    host.engine->addImportPath(QStringLiteral("qrc:/"));
    qCDebug(lcShell) << "start-up: bindings";

    // The window manager.
    WindowManager windows(host.window);
    QCoro::Task<> initialised = windows.ensureInitialized();
    co_await initialised;
    QPointer<QQuickWindow> window = host.window;
    qCDebug(lcShell) << "start-up: window manager";

    // The display's size, the only step allowed to fail: a display that cannot be asked gives a common one.
    QSizeF display = WindowSize::fallbackDisplaySize;
    try {
        display = WindowSize::displaySizeOf(host.window);
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "Display size unknown, assuming 1920 x 1080:" << error.what();
    }
    // The window's size and title.
    const QSizeF size = WindowSize::forDisplay(display);
    const WindowOptions options { size, QStringLiteral("Zellmark") };
    qCDebug(lcShell) << "start-up: window size" << size << "on a display of" << display;

    // The window shown once it is ready, at the size it can never shrink below.
    QCoro::Task<> ready
        = windows.waitUntilReadyToShow(options, [&windows, size] { return showAtLeast(&windows, size); });
    co_await ready;
    qCDebug(lcShell) << "start-up: window shown";

    // The database.
    QCoro::Task<> opened = Db::instance().init();
    co_await opened;
    qCDebug(lcShell) << "start-up: database open in" << AppPaths::dataDirectory();

    // The preferences, in this order.
    ZellmarkApp config;
    QCoro::Task<ThemeMode> themeMode = Settings::getThemeMode();
    config.initialThemeMode = co_await themeMode;
    QCoro::Task<bool> sidebarExpanded = Settings::getSidebarExpanded();
    config.initialSidebarExpanded = co_await sidebarExpanded;
    QCoro::Task<double> sidebarWidth = Settings::getSidebarWidth();
    config.initialSidebarWidth = co_await sidebarWidth;
    QCoro::Task<bool> firstLaunchSeen = Settings::getFirstLaunchSeen();
    config.firstLaunchSeen = co_await firstLaunchSeen;
    config.startAddresses = host.addresses;
    qCDebug(lcShell) << "start-up: preferences read";

    if (!window)
        throw std::runtime_error("the application window was closed during start-up");

    // The menu channel. The navigator key lives as long as the window; the handler reads it on every call.
    auto *navigatorKey = new NavigatorKey(window);
    MenuChannel::install(
        host.messenger,
        [key = QPointer<NavigatorKey>(navigatorKey)]() -> QObject * {
            return key ? key->currentContext() : nullptr;
        },
        MenuCommands { clearHistory, checkForUpdates });
    qCDebug(lcShell) << "start-up: menu channel";

    // The application root, whose state lives as long as the window.
    auto *state = new ZellmarkAppState(config, host.messenger, navigatorKey, window);
    try {
        createRoot(host.engine, window, state);
    } catch (...) {
        delete state;
        throw;
    }
    state->activate();
    qCDebug(lcShell) << "start-up: root shown";
}

} // namespace zellmark
