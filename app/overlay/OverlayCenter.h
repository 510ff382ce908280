#pragma once

#include "OverlayController.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class TrackingCore;
class PreferencesState;

// The overlay as the window runs it: the server follows the Preferences (on or off, port, token, once they
// are read), says how it fares in the Preferences' overlay status, and a start that fails shows a notice
// in the window. It shows what the tracking core (`source`) newly stores.
class OverlayCenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("TrackingCore.h")
    Q_MOC_INCLUDE("PreferencesState.h")
    Q_PROPERTY(PreferencesState *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    // The main screen's tracking core; none while there is no main screen.
    Q_PROPERTY(TrackingCore *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit OverlayCenter(QObject *parent = nullptr);
    OverlayCenter(OverlayServerOptions options, QObject *parent = nullptr);

    PreferencesState *preferences() const { return m_preferences; }
    void setPreferences(PreferencesState *preferences);
    TrackingCore *source() const { return m_source; }
    void setSource(TrackingCore *source);

    OverlayController &controller() { return m_controller; }

Q_SIGNALS:
    void preferencesChanged();
    void sourceChanged();

private:
    // The preferences in force, to the controller: off until they are read.
    void follow();
    // The controller's state, to the preferences.
    void report();
    void notify(const QString &text);

    OverlayController m_controller;
    QPointer<PreferencesState> m_preferences;
    QPointer<TrackingCore> m_source;
};
