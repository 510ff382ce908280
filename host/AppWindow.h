#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>

class MethodMessenger;

// The host's top-level window: created hidden with a dark title bar, shown once it has drawn its first
// frame, and answering the window channel for as long as this object lives.
class AppWindow : public QObject
{
    Q_OBJECT

public:
    explicit AppWindow(MethodMessenger *messenger, QObject *parent = nullptr);
    ~AppWindow() override;

    // Origin and size in logical pixels; Qt scales them to the display's pixels. False when the platform
    // could not create the window.
    bool create(const QString &title, QPoint origin, QSize size);
    QQuickWindow *window() const { return m_window; }

    // Does nothing once the window is gone.
    void setDarkTitleBar(bool dark);
    // Closes and deletes the window without ending the process's event loop by itself.
    void destroyWindow();

private:
    MethodMessenger *m_messenger;
    QPointer<QQuickWindow> m_window;
};
