#pragma once

#include <QString>
#include <QUrl>

// YouTube's cookie-consent interstitial, which visitors from the EU and the UK meet on youtube.com pages
// when their request carries no consent cookie. The page requests send one (Config::youtubeConsentCookie),
// so the interstitial should not come; when it comes all the same, it comes as a redirect to a consent host
// (consent.youtube.com), which is never followed, or as a 200 page holding the consent form and none of
// the page's own data.
namespace YouTubeConsent {

// The status note of a start that met the interstitial.
inline QString note()
{
    return QStringLiteral("YouTube asked for cookie consent");
}

// A host whose first label is "consent" (consent.youtube.com, consent.google.com, ...).
bool isConsentHost(const QUrl &url);
// A page with a form that posts to a consent host and no ytInitialData.
bool isConsentPage(const QString &html);

} // namespace YouTubeConsent
