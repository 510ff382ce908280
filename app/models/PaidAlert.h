#pragma once

#include "Superchat.h"

#include <QString>

// What the alerts are set to, as the preferences hold it.
struct AlertPreferences
{
    bool enabled = false;
    bool sound = true;
    double volume = 0.8;
    bool notification = true;
    // The smallest amount that alerts, counted in minimumCurrency; other currencies, and amounts of no
    // known currency, always alert, since amounts in different currencies cannot be compared without an
    // exchange rate.
    double minimumAmount = 0;
    QString minimumCurrency = QStringLiteral("USD");
};

// One alert as the desktop notification shows it: a summary line and a plain-text body.
struct PaidAlert
{
    QString summary;
    QString body;

    // "Jane Doe · CA$10.00" and the message (or "(sticker)", "(no message)").
    static PaidAlert of(const Superchat &message);
    // The sample the Preferences' "Send a test alert" plays.
    static PaidAlert sample();

    // Whether a newly arrived paid message alerts under these preferences: alerts are on, and the amount
    // reaches the minimum when it is in the minimum's currency.
    static bool passes(const AlertPreferences &preferences, const Superchat &message);

    friend bool operator==(const PaidAlert &, const PaidAlert &) = default;
};
