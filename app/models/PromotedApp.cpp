#include "PromotedApp.h"

#include <QUrl>

namespace {

// The promotion's configuration lives here and nowhere else: the apps' texts and the tip-jar address.
struct AppTexts
{
    PromotedApp app;
    const char *displayName;
    const char *description;
    const char *webSite;
    const char *pitch; // what the shout-out says after the link
};

constexpr AppTexts appTexts[] = {
    { PromotedApp::cuecard, "Cuecard", "Run sheets and show notes for live shows",
        "https://cuecard.ardenvale.com", "run sheets and show notes made for live streamers" },
    { PromotedApp::pollwick, "Pollwick", "Polls and giveaways for your live chat",
        "https://pollwick.ardenvale.com", "easy polls and giveaways for your live chat" },
    { PromotedApp::clipwren, "Clipwren", "Turns stream highlights into short clips",
        "https://clipwren.ardenvale.com", "turns your stream highlights into short clips" },
};

constexpr const char *tipJarAddress = "https://ko-fi.com/ardenvale";

QList<PromotedAppInfo> buildInfos()
{
    QList<PromotedAppInfo> infos;
    for (const AppTexts &texts : appTexts) {
        const QString webSite = QString::fromUtf8(texts.webSite);
        infos.append({
            .app = texts.app,
            .displayName = QString::fromUtf8(texts.displayName),
            .description = QString::fromUtf8(texts.description),
            .webSite = webSite,
            .shoutOut = QStringLiteral("Quick shout-out to ") + QUrl(webSite).host()
                + MarketingUrls::referralPath() + QStringLiteral(" - ") + QString::fromUtf8(texts.pitch),
        });
    }
    return infos;
}

} // namespace

const QList<PromotedAppInfo> &PromotedApps::all()
{
    static const QList<PromotedAppInfo> infos = buildInfos();
    return infos;
}

const PromotedAppInfo &PromotedApps::info(PromotedApp app)
{
    // The table follows the enumeration's order, so the member's value is its row.
    return all().at(static_cast<qsizetype>(app));
}

QString MarketingUrls::forApp(PromotedApp app)
{
    return PromotedApps::info(app).webSite + referralPath();
}

QString MarketingUrls::tipJar()
{
    return QString::fromUtf8(tipJarAddress);
}
