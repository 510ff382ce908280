#include "WindowManager.h"

#include <stdexcept>

namespace {

QSize wholePixels(QSizeF size)
{
    return QSize(qRound(size.width()), qRound(size.height()));
}

} // namespace

WindowManager::WindowManager(QWindow *window)
    : m_window(window)
{ }

QWindow &WindowManager::window() const
{
    if (!m_window)
        throw std::runtime_error("the application window does not exist");
    return *m_window;
}

QCoro::Task<> WindowManager::ensureInitialized()
{
    window();
    m_initialized = true;
    co_return;
}

QCoro::Task<> WindowManager::waitUntilReadyToShow(
    WindowOptions options, std::function<QCoro::Task<>()> whenReady)
{
    if (!m_initialized)
        throw std::runtime_error("the window manager is not initialised");
    QWindow &target = window();
    if (!options.size.isEmpty())
        target.resize(wholePixels(options.size));
    if (!options.title.isNull())
        target.setTitle(options.title);
    // The platform window must exist before it can be shown and focused; create() makes it without
    // showing it.
    target.create();
    if (!target.handle())
        throw std::runtime_error("the platform could not create the application window");
    if (whenReady) {
        QCoro::Task<> ready = whenReady();
        co_await ready;
    }
}

QCoro::Task<> WindowManager::setMinimumSize(QSizeF size)
{
    window().setMinimumSize(wholePixels(size));
    co_return;
}

QCoro::Task<> WindowManager::show()
{
    window().show();
    co_return;
}

QCoro::Task<> WindowManager::focus()
{
    QWindow &target = window();
    target.raise();
    target.requestActivate();
    co_return;
}
