#include "OverlayCenter.h"

#include "NoticeState.h"
#include "PreferencesState.h"
#include "TrackingCore.h"

#include <chrono>

using namespace std::chrono_literals;

OverlayCenter::OverlayCenter(QObject *parent)
    : OverlayCenter(OverlayServerOptions::fromEnvironment(), parent)
{ }

OverlayCenter::OverlayCenter(OverlayServerOptions options, QObject *parent)
    : QObject(parent)
    , m_controller(options)
{
    connect(&m_controller, &OverlayController::runningChanged, this, &OverlayCenter::report);
    connect(&m_controller, &OverlayController::statusChanged, this, &OverlayCenter::report);
    connect(&m_controller, &OverlayController::noticeRequested, this, &OverlayCenter::notify);
}

void OverlayCenter::setPreferences(PreferencesState *preferences)
{
    if (preferences == m_preferences)
        return;
    // Everything this object follows of the preferences it had is let go of at once.
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (preferences) {
        for (auto signal : { &PreferencesState::loadedChanged, &PreferencesState::overlayEnabledChanged,
                 &PreferencesState::overlayPortChanged, &PreferencesState::overlayAddressChanged })
            connect(preferences, signal, this, &OverlayCenter::follow);
    }
    follow();
    report();
    Q_EMIT preferencesChanged();
}

void OverlayCenter::setSource(TrackingCore *source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_controller.watch(source);
    Q_EMIT sourceChanged();
}

void OverlayCenter::follow()
{
    if (!m_preferences || !m_preferences->loaded()) {
        m_controller.apply(false, 0, QString());
        return;
    }
    m_controller.apply(
        m_preferences->overlayEnabled(), m_preferences->overlayPort(), m_preferences->overlayToken());
}

void OverlayCenter::report()
{
    if (!m_preferences)
        return;
    m_preferences->setOverlayRunning(m_controller.running());
    m_preferences->setOverlayStatus(m_controller.status());
}

void OverlayCenter::notify(const QString &text)
{
    if (m_preferences && m_preferences->notices())
        m_preferences->notices()->show(text, 6s);
}
