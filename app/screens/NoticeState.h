#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The window's notice area: one short notice at a time at the bottom of the window. A new notice replaces
// the one showing and starts its own time, so a quick second notice is never cut short by the first one's
// timer.
class NoticeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // Grows with every notice shown, so the view can restart its entrance even for an equal text.
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    explicit NoticeState(QObject *parent = nullptr);

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    int serial() const { return m_serial; }

    void show(const QString &text, std::chrono::milliseconds duration);
    Q_INVOKABLE void show(const QString &text, int seconds);
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    int m_serial = 0;
    QTimer m_timer;
};
