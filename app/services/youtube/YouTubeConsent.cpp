#include "YouTubeConsent.h"

#include <QRegularExpression>

namespace YouTubeConsent {

bool isConsentHost(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host.startsWith(QLatin1String("consent.")) && host.size() > 8;
}

bool isConsentPage(const QString &html)
{
    if (html.contains(QLatin1String("ytInitialData")))
        return false;
    static const QRegularExpression consentForm(
        QStringLiteral(R"re(<form\b[^>]*\baction\s*=\s*["']?https?://consent\.[^"'\s>]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    return consentForm.match(html).hasMatch();
}

} // namespace YouTubeConsent
