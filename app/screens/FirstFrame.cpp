#include "FirstFrame.h"

FirstFrame::FirstFrame(QObject *parent)
    : QObject(parent)
{ }

void FirstFrame::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    disconnect(m_connection);
    m_window = window;
    if (m_window && !m_drawn) {
        m_connection = connect(
            m_window, &QQuickWindow::frameSwapped, this, &FirstFrame::onFrame, Qt::QueuedConnection);
        // A window that changes nothing draws no new frame; asking for one makes sure the wait ends.
        m_window->update();
    }
    Q_EMIT windowChanged();
}

void FirstFrame::onFrame()
{
    disconnect(m_connection);
    if (m_drawn)
        return;
    m_drawn = true;
    Q_EMIT drawnChanged();
}
