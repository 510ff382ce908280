#pragma once

#include "NoticeState.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The Preferences dialog's state: the alert and overlay preferences as typed properties, read from the
// settings when it is made and stored again on every change (not waited for; a failed write is logged and
// the value stays as shown, so the next change stores it again).
//
// Until the stored values are in (`loaded`), every property holds its default; a change made before then
// wins over the stored value it would otherwise be replaced with.
//
// The overlay server is driven from here: it follows overlayEnabled, overlayPort and overlayToken() (their
// NOTIFY signals), and reports back through overlayRunning and overlayStatus, which the dialog shows. The
// alerts follow the alert properties and testAlertRequested.
class PreferencesState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // Where the copy notice shows; without it none is shown.
    Q_PROPERTY(NoticeState *notices READ notices WRITE setNotices NOTIFY noticesChanged)

    Q_PROPERTY(bool alertsEnabled READ alertsEnabled WRITE setAlertsEnabled NOTIFY alertsEnabledChanged)
    Q_PROPERTY(bool alertSoundEnabled READ alertSoundEnabled WRITE setAlertSoundEnabled NOTIFY
            alertSoundEnabledChanged)
    // 0 to 1; a value beyond is taken clamped.
    Q_PROPERTY(double alertVolume READ alertVolume WRITE setAlertVolume NOTIFY alertVolumeChanged)
    Q_PROPERTY(bool alertNotificationEnabled READ alertNotificationEnabled WRITE setAlertNotificationEnabled
            NOTIFY alertNotificationEnabledChanged)
    // At least 0; a negative or non-finite value is refused (the property keeps its value).
    Q_PROPERTY(double alertMinimumAmount READ alertMinimumAmount WRITE setAlertMinimumAmount NOTIFY
            alertMinimumAmountChanged)
    // The minimum as the dialog's field shows it: "0", "4.99", "500".
    Q_PROPERTY(QString alertMinimumText READ alertMinimumText NOTIFY alertMinimumAmountChanged)
    // A three-letter code, upper-cased; anything else is refused.
    Q_PROPERTY(QString alertMinimumCurrency READ alertMinimumCurrency WRITE setAlertMinimumCurrency NOTIFY
            alertMinimumCurrencyChanged)
    // The codes the dialog offers, the chosen one among them, and where it is.
    Q_PROPERTY(QStringList currencyChoices READ currencyChoices NOTIFY alertMinimumCurrencyChanged)
    Q_PROPERTY(int currencyIndex READ currencyIndex NOTIFY alertMinimumCurrencyChanged)

    Q_PROPERTY(bool overlayEnabled READ overlayEnabled WRITE setOverlayEnabled NOTIFY overlayEnabledChanged)
    // 1024 to 65535; anything else is refused.
    Q_PROPERTY(int overlayPort READ overlayPort WRITE setOverlayPort NOTIFY overlayPortChanged)
    // The port as the dialog's field shows it.
    Q_PROPERTY(QString overlayPortText READ overlayPortText NOTIFY overlayPortChanged)
    // Why the port shown is not the stored one ("The stored port 80 cannot be used; using 8787."), until a
    // port is set here; empty when there is nothing to say.
    Q_PROPERTY(QString overlayPortProblem READ overlayPortProblem NOTIFY overlayPortProblemChanged)
    Q_PROPERTY(int minimumOverlayPort READ minimumOverlayPort CONSTANT)
    Q_PROPERTY(int maximumOverlayPort READ maximumOverlayPort CONSTANT)
    // "http://127.0.0.1:<port>/overlay?token=<token>"; empty until the token is in. It carries the secret:
    // copy it, never show or log it.
    Q_PROPERTY(QString overlayAddress READ overlayAddress NOTIFY overlayAddressChanged)
    // Set by the overlay server: whether it is serving now, and a line on its state for the dialog
    // ("Serving on port 8787", "Port 8787 is in use …"); empty when there is nothing to say.
    Q_PROPERTY(bool overlayRunning READ overlayRunning WRITE setOverlayRunning NOTIFY overlayRunningChanged)
    Q_PROPERTY(QString overlayStatus READ overlayStatus WRITE setOverlayStatus NOTIFY overlayStatusChanged)

public:
    static QString copiedNotice() { return QStringLiteral("Copied — add it to OBS as a browser source."); }
    static QString testAlertSilentNotice()
    {
        return QStringLiteral("Sound and desktop notification are both off.");
    }

    // Starts reading the stored values.
    explicit PreferencesState(QObject *parent = nullptr);

    bool loaded() const { return m_loaded; }
    NoticeState *notices() const { return m_notices; }
    void setNotices(NoticeState *notices);

    bool alertsEnabled() const { return m_alertsEnabled; }
    void setAlertsEnabled(bool enabled);
    bool alertSoundEnabled() const { return m_alertSoundEnabled; }
    void setAlertSoundEnabled(bool enabled);
    double alertVolume() const { return m_alertVolume; }
    void setAlertVolume(double volume);
    bool alertNotificationEnabled() const { return m_alertNotificationEnabled; }
    void setAlertNotificationEnabled(bool enabled);
    double alertMinimumAmount() const { return m_alertMinimumAmount; }
    void setAlertMinimumAmount(double amount);
    QString alertMinimumText() const;
    QString alertMinimumCurrency() const { return m_alertMinimumCurrency; }
    void setAlertMinimumCurrency(const QString &currency);
    QStringList currencyChoices() const;
    int currencyIndex() const { return int(currencyChoices().indexOf(m_alertMinimumCurrency)); }

    bool overlayEnabled() const { return m_overlayEnabled; }
    void setOverlayEnabled(bool enabled);
    int overlayPort() const { return m_overlayPort; }
    void setOverlayPort(int port);
    QString overlayPortText() const { return QString::number(m_overlayPort); }
    QString overlayPortProblem() const { return m_overlayPortProblem; }
    static int minimumOverlayPort();
    static int maximumOverlayPort();
    QString overlayAddress() const;
    // The secret of the overlay's address; empty until loaded. For the overlay server's check only.
    QString overlayToken() const { return m_overlayToken; }
    bool overlayRunning() const { return m_overlayRunning; }
    void setOverlayRunning(bool running);
    QString overlayStatus() const { return m_overlayStatus; }
    void setOverlayStatus(const QString &status);

    // The minimum typed in the dialog's field, in the C locale or the user's ("4.99", "4,99"); false, and
    // nothing changes, for a text that is not an amount of at least 0.
    Q_INVOKABLE bool setAlertMinimumFromText(const QString &text);
    // The currency at this place of currencyChoices becomes the minimum's; any other index changes nothing.
    Q_INVOKABLE void chooseCurrency(int index);
    // The port typed in the dialog's field; false, and nothing changes, for a text that is not a port from
    // 1024 to 65535.
    Q_INVOKABLE bool setOverlayPortFromText(const QString &text);
    // Puts the overlay's address on the clipboard and says so in a notice for 3 seconds; false, with no
    // notice, before the token is in or when the clipboard did not take it.
    Q_INVOKABLE bool copyOverlayAddress();
    // Asks the alerts for a sample alert, whatever the filter says, with the chosen sound and notification;
    // when both are off, a notice says so instead.
    Q_INVOKABLE void sendTestAlert();

    // Reads the stored values; run by the constructor, completes once `loaded`.
    QCoro::Task<> load();

Q_SIGNALS:
    void loadedChanged();
    void noticesChanged();
    void alertsEnabledChanged();
    void alertSoundEnabledChanged();
    void alertVolumeChanged();
    void alertNotificationEnabledChanged();
    void alertMinimumAmountChanged();
    void alertMinimumCurrencyChanged();
    void overlayEnabledChanged();
    void overlayPortChanged();
    void overlayPortProblemChanged();
    void overlayAddressChanged();
    void overlayRunningChanged();
    void overlayStatusChanged();
    // sendTestAlert was called with the sound or the notification on.
    void testAlertRequested();

private:
    // Marks a preference as changed here, so a load still under way leaves it alone. Setting the value a
    // preference already holds (as a control does when it first binds) is no change.
    void touch(const char *key) { m_touched.insert(QLatin1String(key)); }
    bool touched(const char *key) const { return m_touched.contains(QLatin1String(key)); }

    bool m_loaded = false;
    QPointer<NoticeState> m_notices;
    QSet<QString> m_touched;

    bool m_alertsEnabled = false;
    bool m_alertSoundEnabled = true;
    double m_alertVolume = 0.8;
    bool m_alertNotificationEnabled = true;
    double m_alertMinimumAmount = 0;
    QString m_alertMinimumCurrency = QStringLiteral("USD");
    bool m_overlayEnabled = false;
    int m_overlayPort;
    QString m_overlayPortProblem;
    QString m_overlayToken;
    bool m_overlayRunning = false;
    QString m_overlayStatus;
};
