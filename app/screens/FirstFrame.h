#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

// Tells once that the window has drawn a frame, on the UI thread. The window reports its frames from the
// render thread where rendering is threaded, which a QML handler must not be called from.
class FirstFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    explicit FirstFrame(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool drawn() const { return m_drawn; }

Q_SIGNALS:
    void windowChanged();
    void drawnChanged();

private:
    void onFrame();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_connection;
    bool m_drawn = false;
};
