#pragma once

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWindow>

#include <QCoroTask>

#include <functional>

// What the start-up asks of the window before it is shown. Only the set fields are applied.
struct WindowOptions
{
    QSizeF size;
    QString title;
};

// The application's handle on its top-level window: sizing, titling, showing and focusing it, each as
// an awaitable step so the start-up reads as the sequence it is. Every step throws std::runtime_error
// when the window is gone.
class WindowManager
{
public:
    explicit WindowManager(QWindow *window);

    QCoro::Task<> ensureInitialized();
    // Applies the options, waits until the platform window exists, then runs whenReady (awaited).
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> whenReady);
    QCoro::Task<> setMinimumSize(QSizeF size);
    QCoro::Task<> show();
    QCoro::Task<> focus();

private:
    QWindow &window() const;

    QPointer<QWindow> m_window;
    bool m_initialized = false;
};
