#pragma once

#include <QStringList>

#include <QCoroTask>

class MethodMessenger;
class QQmlEngine;
class QQuickWindow;

namespace zellmark {

// What the host hands the application: its engine, its window (created hidden), the messenger that
// carries the two method channels, its command-line arguments, and the stream addresses among them.
struct HostContext
{
    QQmlEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    MethodMessenger *messenger = nullptr;
    QStringList arguments;
    // Tracked as if pasted once the main screen is up; each refusal is said in a notice.
    QStringList addresses;
};

// The application's entry routine, run by the host once its event loop runs: sizes, titles and shows the
// window, opens the database, reads the start-up preferences, answers the menu channel and puts the
// application root into the window. Completes once the root is in place; a failure of any step throws
// and leaves no root behind. The window stays the host's.
QCoro::Task<> appMain(HostContext host);

// The application root's QML document.
inline constexpr const char *rootUrl = "qrc:/Zellmark/views/ZellmarkApp.qml";

} // namespace zellmark
