#include "ZellmarkAppState.h"

#include "MethodChannel.h"
#include "NavigatorKey.h"
#include "Settings.h"
#include "ShellLogging.h"

#include <exception>

namespace {

// The preference write is not waited for; its failure still deserves a line in the log rather than
// vanishing with the task.
QCoro::Task<> reportFailure(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "Failed:" << what << error.what();
    } catch (...) {
        qCWarning(lcShell) << "Failed:" << what;
    }
}

} // namespace

ZellmarkAppState::ZellmarkAppState(
    const ZellmarkApp &config, MethodMessenger *messenger, NavigatorKey *navigatorKey, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_messenger(messenger)
    , m_navigatorKey(navigatorKey)
    , _themeMode(config.initialThemeMode)
{ }

void ZellmarkAppState::activate()
{
    if (m_activated)
        return;
    m_activated = true;
    QCoro::Task<> titleBar = _applyTitleBarTheme(_themeMode);
}

void ZellmarkAppState::setNavigator(QObject *navigator)
{
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    if (m_navigatorKey)
        m_navigatorKey->setContext(navigator);
    Q_EMIT navigatorChanged();
}

void ZellmarkAppState::_setThemeMode(ThemeMode mode)
{
    if (mode != _themeMode) {
        _themeMode = mode;
        Q_EMIT themeModeChanged();
    }
    QCoro::Task<> write = Settings::setThemeMode(mode);
    QCoro::Task<> reported = reportFailure(std::move(write), "storing the theme mode");
    QCoro::Task<> titleBar = _applyTitleBarTheme(mode);
}

QCoro::Task<> ZellmarkAppState::_applyTitleBarTheme(ThemeMode mode)
{
    if (!m_messenger)
        co_return;
    const MethodChannel channel(windowChannelName(), m_messenger);
    // The answer is awaited only so that it is consumed; an error or a missing host changes nothing.
    QCoro::Task<MethodResponse> call
        = channel.invokeMethod(QStringLiteral("setDarkMode"), QVariant(mode == ThemeMode::dark));
    const MethodResponse response = co_await call;
    if (!response.isSuccess())
        qCDebug(lcShell) << "The title bar keeps its colour:" << response.code << response.message;
}
