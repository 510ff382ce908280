#pragma once

#include "HomeScreenOptions.h"
#include "HomeScreenState.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Creates the main screen's controller once the screen has handed over its start-up values, and owns it
// for as long as the screen lives. The controller's constructor takes those values, so it can only be made
// when the declaration is complete; until then `state` is null.
class HomeScreenHost : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool initialSidebarExpanded MEMBER m_initialSidebarExpanded)
    Q_PROPERTY(double initialSidebarWidth MEMBER m_initialSidebarWidth)
    // Spelt QList<QString>: Qt 6.4's qmllint takes QStringList for another type than list<string>.
    Q_PROPERTY(QList<QString> startAddresses MEMBER m_startAddresses)
    Q_PROPERTY(HomeScreenState *state READ state NOTIFY stateChanged)
    // The controller's tracking core: what the alerts and the overlay follow.
    Q_PROPERTY(TrackingCore *tracking READ tracking NOTIFY stateChanged)

public:
    // Where the controller's options come from: the product's defaults unless a test or the screenshot tool
    // points it at its own database and simulator. The start-up values are applied on top.
    static inline std::function<HomeScreenOptions()> optionsFactory;

    explicit HomeScreenHost(QObject *parent = nullptr);
    ~HomeScreenHost() override;

    HomeScreenState *state() const { return m_state; }
    TrackingCore *tracking() const { return m_state ? m_state->tracking() : nullptr; }

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void stateChanged();

private:
    bool m_initialSidebarExpanded = true;
    double m_initialSidebarWidth = 260;
    QStringList m_startAddresses;
    HomeScreenState *m_state = nullptr;
};
