#pragma once

#include <QList>
#include <QString>

// The maker's other apps that this application asks streamers to mention. Wherever they are listed, they
// appear in this order.
enum class PromotedApp { cuecard, pollwick, clipwren };

// The fixed texts of one promoted app.
struct PromotedAppInfo
{
    PromotedApp app;
    QString displayName; // a short product name
    QString description; // one line saying what the app does
    QString webSite;     // origin: scheme and host, no path
    // A ready-made line for the stream chat: "Quick shout-out to <host>/ZM - <what it does>".
    QString shoutOut;
};

namespace PromotedApps {

// Every promoted app, in the enumeration's order.
const QList<PromotedAppInfo> &all();
const PromotedAppInfo &info(PromotedApp app);

} // namespace PromotedApps

// The web addresses the promotion opens.
class MarketingUrls
{
public:
    // This application's referral code, appended to every landing-page link and written in every shout-out.
    static QString referralPath() { return QStringLiteral("/ZM"); }

    // The app's landing page: its web site followed by the referral path.
    static QString forApp(PromotedApp app);
    // The maker's page on the tip service.
    static QString tipJar();
};
