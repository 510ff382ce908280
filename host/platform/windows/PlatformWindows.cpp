#include "platform/Platform.h"

#ifdef Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <cstdio>
#include <io.h>
#include <iostream>

#include <dwmapi.h>
#include <objbase.h>
#include <windows.h>

namespace platform {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it.
constexpr DWORD useImmersiveDarkMode = 20;

void setImmersiveDarkMode(HWND window, bool dark)
{
    const BOOL value = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, useImmersiveDarkMode, &value, sizeof(value));
}

// A console for a debugger session that has none, so that standard output and error show somewhere.
void openDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

// Windows resets the caption colour when the accent colour changes; the title bar then goes back to dark,
// as it was at creation, until the application next asks.
class ColorizationFilter : public QAbstractNativeEventFilter
{
public:
    explicit ColorizationFilter(QWindow *window)
        : m_window(window)
    { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == HWND(m_window->winId()))
            setImmersiveDarkMode(msg->hwnd, true);
        return false;
    }

private:
    QPointer<QWindow> m_window;
};

} // namespace

void prepareProcess()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        openDebugConsole();
    // Its result does not matter: an apartment already set up by someone else serves as well.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void finishProcess()
{
    CoUninitialize();
}

void setDarkTitleBar(QWindow *window, bool dark)
{
    if (window && window->handle())
        setImmersiveDarkMode(HWND(window->winId()), dark);
}

void watchTitleBar(QWindow *window)
{
    auto *filter = new ColorizationFilter(window);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    QObject::connect(window, &QObject::destroyed, [filter] {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
    });
}

} // namespace platform

#endif // Q_OS_WIN
