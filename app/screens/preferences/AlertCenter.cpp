#include "AlertCenter.h"

#include "AlertSound.h"
#include "DesktopNotifier.h"
#include "PreferencesState.h"

using namespace std::chrono_literals;

AlertCenter::AlertCenter(QObject *parent)
    : AlertCenter(AlertOutputs {}, AlertQueueTiming {}, parent)
{
    m_sound = new AlertSound(AlertSound::defaultSource(), this);
    m_notifier = new DesktopNotifier(this);
    m_outputs.playSound = [this](double volume) { return m_sound->play(volume); };
    m_outputs.notify = [this](const PaidAlert &alert) { m_notifier->notify(alert); };
    m_queue->setTiming({ m_sound->length(), AlertQueueTiming {}.gap });
}

AlertCenter::AlertCenter(AlertOutputs outputs, AlertQueueTiming timing, QObject *parent)
    : QObject(parent)
    , m_outputs(std::move(outputs))
    , m_queue(new AlertQueue([this](const PaidAlert &alert) { return present(alert); }, timing, this))
{ }

AlertCenter::~AlertCenter() = default;

void AlertCenter::setPreferences(PreferencesState *preferences)
{
    if (m_preferences == preferences)
        return;
    // Everything this object follows of the preferences it had is let go of at once.
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (preferences) {
        connect(preferences, &PreferencesState::testAlertRequested, this, &AlertCenter::testAlert);
        // Turning alerts off silences what is still waiting too.
        connect(preferences, &PreferencesState::alertsEnabledChanged, this, [this] {
            if (m_preferences && !m_preferences->alertsEnabled())
                m_queue->clear();
        });
    }
    Q_EMIT preferencesChanged();
}

void AlertCenter::setSource(TrackingCore *source)
{
    if (m_source == source)
        return;
    disconnect(m_sourceConnection);
    m_source = source;
    if (source)
        m_sourceConnection
            = connect(source, &TrackingCore::superchatStored, this, &AlertCenter::paidMessageArrived);
    Q_EMIT sourceChanged();
}

AlertPreferences AlertCenter::current() const
{
    AlertPreferences preferences;
    if (!m_preferences)
        return preferences;
    preferences.enabled = m_preferences->alertsEnabled();
    preferences.sound = m_preferences->alertSoundEnabled();
    preferences.volume = m_preferences->alertVolume();
    preferences.notification = m_preferences->alertNotificationEnabled();
    preferences.minimumAmount = m_preferences->alertMinimumAmount();
    preferences.minimumCurrency = m_preferences->alertMinimumCurrency();
    return preferences;
}

void AlertCenter::paidMessageArrived(const Superchat &message)
{
    if (PaidAlert::passes(current(), message))
        m_queue->enqueue(PaidAlert::of(message));
}

void AlertCenter::testAlert()
{
    m_queue->enqueue(PaidAlert::sample());
}

bool AlertCenter::present(const PaidAlert &alert)
{
    // Read as the alert's turn comes: a change made while it waited applies.
    const AlertPreferences preferences = current();
    if (preferences.notification && m_outputs.notify)
        m_outputs.notify(alert);
    return preferences.sound && m_outputs.playSound && m_outputs.playSound(preferences.volume);
}
