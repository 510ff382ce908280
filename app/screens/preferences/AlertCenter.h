#pragma once

#include "AlertQueue.h"
#include "PaidAlert.h"
#include "PreferencesState.h"
#include "Superchat.h"
#include "TrackingCore.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AlertSound;
class DesktopNotifier;

// Where an alert goes; the product's are the alert sound and the desktop notification, tests give their
// own.
struct AlertOutputs
{
    // Starts the sound at a volume from 0 to 1; false when it cannot play.
    std::function<bool(double volume)> playSound;
    std::function<void(const PaidAlert &alert)> notify;
};

// The paid-message alerts: every paid message the tracking core (`source`) has newly stored is put
// through the preferences' filter and, when it passes, into the alert queue, which plays the sound and shows
// the notification as the preferences say. Only what arrives while a stream is tracked reaches it: the
// messages loaded from the database when a stream is added, and ids a platform sends again, are never
// announced by the core, so they never alert.
//
// The Preferences' "Send a test alert" goes through the same queue, past the filter.
class AlertCenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PreferencesState *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    // The main screen's tracking core; none while there is no main screen.
    Q_PROPERTY(TrackingCore *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    // The product's: the alert sound of the resources and the desktop's notifications.
    explicit AlertCenter(QObject *parent = nullptr);
    AlertCenter(AlertOutputs outputs, AlertQueueTiming timing, QObject *parent = nullptr);
    ~AlertCenter() override;

    PreferencesState *preferences() const { return m_preferences; }
    void setPreferences(PreferencesState *preferences);
    TrackingCore *source() const { return m_source; }
    void setSource(TrackingCore *source);

    AlertQueue *queue() const { return m_queue; }
    // The preferences in force: the defaults (alerts off) without a PreferencesState.
    AlertPreferences current() const;

    // A newly arrived paid message: alerts when it passes the filter.
    void paidMessageArrived(const Superchat &message);
    // The sample alert, whatever the filter says.
    void testAlert();

Q_SIGNALS:
    void preferencesChanged();
    void sourceChanged();

private:
    bool present(const PaidAlert &alert);

    AlertOutputs m_outputs;
    AlertQueue *m_queue = nullptr;
    AlertSound *m_sound = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    QPointer<PreferencesState> m_preferences;
    QPointer<TrackingCore> m_source;
    QMetaObject::Connection m_sourceConnection;
};
