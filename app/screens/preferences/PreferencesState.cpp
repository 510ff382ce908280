#include "PreferencesState.h"

#include "MarketingActions.h"
#include "Settings.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcPreferences, "zellmark.preferences")

namespace {

// The currencies YouTube takes Super Chats in (Rumble's rants are in US dollars), by code.
const QStringList commonCurrencies {
    QStringLiteral("ARS"),
    QStringLiteral("AUD"),
    QStringLiteral("BGN"),
    QStringLiteral("BOB"),
    QStringLiteral("BRL"),
    QStringLiteral("BYN"),
    QStringLiteral("CAD"),
    QStringLiteral("CHF"),
    QStringLiteral("CLP"),
    QStringLiteral("COP"),
    QStringLiteral("CRC"),
    QStringLiteral("CZK"),
    QStringLiteral("DKK"),
    QStringLiteral("DOP"),
    QStringLiteral("EGP"),
    QStringLiteral("EUR"),
    QStringLiteral("GBP"),
    QStringLiteral("GTQ"),
    QStringLiteral("HKD"),
    QStringLiteral("HNL"),
    QStringLiteral("HUF"),
    QStringLiteral("IDR"),
    QStringLiteral("ILS"),
    QStringLiteral("INR"),
    QStringLiteral("ISK"),
    QStringLiteral("JPY"),
    QStringLiteral("KRW"),
    QStringLiteral("MKD"),
    QStringLiteral("MXN"),
    QStringLiteral("MYR"),
    QStringLiteral("NIO"),
    QStringLiteral("NOK"),
    QStringLiteral("NZD"),
    QStringLiteral("PEN"),
    QStringLiteral("PHP"),
    QStringLiteral("PLN"),
    QStringLiteral("PYG"),
    QStringLiteral("QAR"),
    QStringLiteral("RON"),
    QStringLiteral("RSD"),
    QStringLiteral("RUB"),
    QStringLiteral("SAR"),
    QStringLiteral("SEK"),
    QStringLiteral("SGD"),
    QStringLiteral("THB"),
    QStringLiteral("TRY"),
    QStringLiteral("TWD"),
    QStringLiteral("UAH"),
    QStringLiteral("USD"),
    QStringLiteral("UYU"),
    QStringLiteral("VND"),
    QStringLiteral("ZAR"),
};

QCoro::Task<> storing(QCoro::Task<> write, const char *what)
{
    try {
        co_await std::move(write);
    } catch (const std::exception &error) {
        qCWarning(lcPreferences).noquote() << QStringLiteral("[preferences] storing %1 failed: %2")
                                                  .arg(QLatin1String(what), QString::fromUtf8(error.what()));
    }
}

void store(QCoro::Task<> write, const char *what)
{
    storing(std::move(write), what);
}

} // namespace

PreferencesState::PreferencesState(QObject *parent)
    : QObject(parent)
    , m_overlayPort(Settings::defaultOverlayPort)
{
    load();
}

void PreferencesState::setNotices(NoticeState *notices)
{
    if (m_notices == notices)
        return;
    m_notices = notices;
    Q_EMIT noticesChanged();
}

QCoro::Task<> PreferencesState::load()
{
    QPointer<PreferencesState> self(this);
    try {
        const bool alertsEnabled = co_await Settings::getAlertsEnabled();
        const bool soundEnabled = co_await Settings::getAlertSoundEnabled();
        const double volume = co_await Settings::getAlertVolume();
        const bool notificationEnabled = co_await Settings::getAlertNotificationEnabled();
        const double minimum = co_await Settings::getAlertMinimumAmount();
        const QString currency = co_await Settings::getAlertMinimumCurrency();
        const bool overlayEnabled = co_await Settings::getOverlayEnabled();
        const Settings::OverlayPortReading port = co_await Settings::getOverlayPortReading();
        const QString token = co_await Settings::getOverlayToken();
        if (!self)
            co_return;
        // The setters store what they are given; a stored value needs no second write.
        const auto apply = [this](const char *key, auto &member, const auto &value, auto changed) {
            if (touched(key) || member == value)
                return;
            member = value;
            Q_EMIT(this->*changed)();
        };
        apply("alerts", m_alertsEnabled, alertsEnabled, &PreferencesState::alertsEnabledChanged);
        apply("sound", m_alertSoundEnabled, soundEnabled, &PreferencesState::alertSoundEnabledChanged);
        apply("volume", m_alertVolume, volume, &PreferencesState::alertVolumeChanged);
        apply("notification", m_alertNotificationEnabled, notificationEnabled,
            &PreferencesState::alertNotificationEnabledChanged);
        apply("minimum", m_alertMinimumAmount, minimum, &PreferencesState::alertMinimumAmountChanged);
        apply("currency", m_alertMinimumCurrency, currency, &PreferencesState::alertMinimumCurrencyChanged);
        apply("overlay", m_overlayEnabled, overlayEnabled, &PreferencesState::overlayEnabledChanged);
        if (!touched("port") && m_overlayPort != port.port) {
            m_overlayPort = port.port;
            Q_EMIT overlayPortChanged();
        }
        if (!touched("port") && port.unusable) {
            m_overlayPortProblem = QStringLiteral("The stored port %1 cannot be used; using %2.")
                                       .arg(*port.unusable)
                                       .arg(port.port);
            Q_EMIT overlayPortProblemChanged();
        }
        m_overlayToken = token;
        Q_EMIT overlayAddressChanged();
    } catch (const std::exception &error) {
        // The defaults stand (and every change is still stored); the overlay has no address without its
        // token.
        qCWarning(lcPreferences).noquote()
            << QStringLiteral("[preferences] reading the preferences failed: %1")
                   .arg(QString::fromUtf8(error.what()));
        if (!self)
            co_return;
    }
    m_loaded = true;
    Q_EMIT loadedChanged();
}

void PreferencesState::setAlertsEnabled(bool enabled)
{
    if (m_alertsEnabled == enabled)
        return;
    touch("alerts");
    m_alertsEnabled = enabled;
    Q_EMIT alertsEnabledChanged();
    store(Settings::setAlertsEnabled(enabled), "the alerts switch");
}

void PreferencesState::setAlertSoundEnabled(bool enabled)
{
    if (m_alertSoundEnabled == enabled)
        return;
    touch("sound");
    m_alertSoundEnabled = enabled;
    Q_EMIT alertSoundEnabledChanged();
    store(Settings::setAlertSoundEnabled(enabled), "the alert sound switch");
}

void PreferencesState::setAlertVolume(double volume)
{
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (m_alertVolume == volume)
        return;
    touch("volume");
    m_alertVolume = volume;
    Q_EMIT alertVolumeChanged();
    store(Settings::setAlertVolume(volume), "the alert volume");
}

void PreferencesState::setAlertNotificationEnabled(bool enabled)
{
    if (m_alertNotificationEnabled == enabled)
        return;
    touch("notification");
    m_alertNotificationEnabled = enabled;
    Q_EMIT alertNotificationEnabledChanged();
    store(Settings::setAlertNotificationEnabled(enabled), "the notification switch");
}

void PreferencesState::setAlertMinimumAmount(double amount)
{
    if (!std::isfinite(amount) || amount < 0) {
        // The field shows the value in force again.
        Q_EMIT alertMinimumAmountChanged();
        return;
    }
    if (m_alertMinimumAmount == amount)
        return;
    touch("minimum");
    m_alertMinimumAmount = amount;
    Q_EMIT alertMinimumAmountChanged();
    store(Settings::setAlertMinimumAmount(amount), "the alert minimum");
}

QString PreferencesState::alertMinimumText() const
{
    // Up to the cent, without trailing zeros: 0, 5, 4.99, 500.
    QString text = QString::number(m_alertMinimumAmount, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

bool PreferencesState::setAlertMinimumFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double amount = trimmed.isEmpty() ? 0.0 : QLocale::c().toDouble(trimmed, &ok);
    if (trimmed.isEmpty())
        ok = true;
    if (!ok)
        amount = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(amount) || amount < 0) {
        Q_EMIT alertMinimumAmountChanged();
        return false;
    }
    setAlertMinimumAmount(amount);
    return true;
}

void PreferencesState::setAlertMinimumCurrency(const QString &currency)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{3}$"));
    const QString code = currency.trimmed().toUpper();
    if (!shape.match(code).hasMatch()) {
        Q_EMIT alertMinimumCurrencyChanged();
        return;
    }
    if (m_alertMinimumCurrency == code)
        return;
    touch("currency");
    m_alertMinimumCurrency = code;
    Q_EMIT alertMinimumCurrencyChanged();
    store(Settings::setAlertMinimumCurrency(code), "the alert currency");
}

QStringList PreferencesState::currencyChoices() const
{
    if (commonCurrencies.contains(m_alertMinimumCurrency))
        return commonCurrencies;
    QStringList choices = commonCurrencies;
    choices.insert(
        std::lower_bound(choices.begin(), choices.end(), m_alertMinimumCurrency), m_alertMinimumCurrency);
    return choices;
}

void PreferencesState::chooseCurrency(int index)
{
    const QStringList choices = currencyChoices();
    if (index >= 0 && index < choices.size())
        setAlertMinimumCurrency(choices.at(index));
}

void PreferencesState::setOverlayEnabled(bool enabled)
{
    if (m_overlayEnabled == enabled)
        return;
    touch("overlay");
    m_overlayEnabled = enabled;
    Q_EMIT overlayEnabledChanged();
    store(Settings::setOverlayEnabled(enabled), "the overlay switch");
}

void PreferencesState::setOverlayPort(int port)
{
    if (port < minimumOverlayPort() || port > maximumOverlayPort()) {
        Q_EMIT overlayPortChanged();
        return;
    }
    if (m_overlayPort == port && m_overlayPortProblem.isEmpty())
        return;
    touch("port");
    // Setting the port in use over a stored one that could not be used stores it, and the problem is gone.
    if (!m_overlayPortProblem.isEmpty()) {
        m_overlayPortProblem.clear();
        Q_EMIT overlayPortProblemChanged();
    }
    if (m_overlayPort != port) {
        m_overlayPort = port;
        Q_EMIT overlayPortChanged();
        Q_EMIT overlayAddressChanged();
    }
    store(Settings::setOverlayPort(port), "the overlay port");
}

bool PreferencesState::setOverlayPortFromText(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < minimumOverlayPort() || port > maximumOverlayPort()) {
        Q_EMIT overlayPortChanged();
        return false;
    }
    setOverlayPort(port);
    return true;
}

int PreferencesState::minimumOverlayPort()
{
    return Settings::minimumOverlayPort;
}

int PreferencesState::maximumOverlayPort()
{
    return Settings::maximumOverlayPort;
}

QString PreferencesState::overlayAddress() const
{
    if (m_overlayToken.isEmpty())
        return {};
    return QStringLiteral("http://127.0.0.1:%1/overlay?token=%2").arg(m_overlayPort).arg(m_overlayToken);
}

void PreferencesState::setOverlayRunning(bool running)
{
    if (m_overlayRunning == running)
        return;
    m_overlayRunning = running;
    Q_EMIT overlayRunningChanged();
}

void PreferencesState::setOverlayStatus(const QString &status)
{
    if (m_overlayStatus == status)
        return;
    m_overlayStatus = status;
    Q_EMIT overlayStatusChanged();
}

bool PreferencesState::copyOverlayAddress()
{
    const QString address = overlayAddress();
    if (address.isEmpty() || !MarketingActions::copyToClipboard(address))
        return false;
    if (m_notices)
        m_notices->show(copiedNotice(), 3s);
    return true;
}

void PreferencesState::sendTestAlert()
{
    if (!m_alertSoundEnabled && !m_alertNotificationEnabled) {
        if (m_notices)
            m_notices->show(testAlertSilentNotice(), 3s);
        return;
    }
    Q_EMIT testAlertRequested();
}
