#pragma once

#include <QObject>
#include <QPointer>

// Names the application's navigator for code outside the views (the menu channel): its current context
// while the main screen is mounted, null before it is and after it is gone.
class NavigatorKey : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QObject *currentContext() const { return m_context; }
    void setContext(QObject *context) { m_context = context; }

private:
    QPointer<QObject> m_context;
};
