#include "AppWindow.h"

#include "MethodChannel.h"
#include "WindowChannel.h"
#include "platform/Platform.h"

#include <QQuickWindow>

AppWindow::AppWindow(MethodMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_messenger(messenger)
{ }

AppWindow::~AppWindow()
{
    m_messenger->setMethodCallHandler(WindowChannel::name(), {});
    destroyWindow();
}

bool AppWindow::create(const QString &title, QPoint origin, QSize size)
{
    destroyWindow();
    auto *window = new QQuickWindow;
    window->setTitle(title);
    window->setGeometry(QRect(origin, size));
    window->create();
    if (!window->handle()) {
        delete window;
        return false;
    }
    m_window = window;
    // Dark from the start, whatever the system's theme; the application corrects it on the channel.
    platform::setDarkTitleBar(window, true);
    platform::watchTitleBar(window);

    WindowChannel::install(m_messenger, [this](bool dark) { setDarkTitleBar(dark); });

    // Shown once something has been drawn, never as an empty frame. Qt Quick draws only while a window is
    // exposed, so in practice the start-up's own show comes first and this one finds the window visible.
    connect(window, &QQuickWindow::frameSwapped, window, &QWindow::show, Qt::SingleShotConnection);
    window->update();
    return true;
}

void AppWindow::setDarkTitleBar(bool dark)
{
    if (m_window)
        platform::setDarkTitleBar(m_window, dark);
}

void AppWindow::destroyWindow()
{
    delete m_window.data();
}
