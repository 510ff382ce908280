#include "StreamRef.h"

#include "Config.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QRegularExpression &ytId()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]{11}$"));
    return pattern;
}

const QRegularExpression &rumbleSlug()
{
    static const QRegularExpression pattern(QStringLiteral("^v[a-zA-Z0-9]+$"));
    return pattern;
}

StreamRef youtubeRef(const QString &id)
{
    return StreamRef { Platform::youtube, id, Config::current().youtubeWatchUrl(id) };
}

// True when host is domain itself or one of its subdomains, compared label by label: "m.youtube.com" is
// within "youtube.com", "notyoutube.com" and "youtube.com.example.test" are not. The fully qualified form
// with its final dot ("rumble.com.") names the same host.
bool isWithin(QString host, const QString &domain)
{
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    const QString lowerDomain = domain.toLower();
    if (host.isEmpty() || lowerDomain.isEmpty())
        return false;
    return host == lowerDomain || host.endsWith(QLatin1Char('.') + lowerDomain);
}

} // namespace

std::optional<StreamRef> StreamRef::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (ytId().match(trimmed).hasMatch())
        return youtubeRef(trimmed);

    const QUrl uri(trimmed, QUrl::TolerantMode);
    if (!uri.isValid())
        return std::nullopt;
    // Only a web address of the platform's own site: the Rumble address is fetched as pasted, so any other
    // scheme or host would make the application contact whatever the text names.
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    const QString host = uri.host().toLower();
    if (host.isEmpty())
        return std::nullopt;

    const Config &config = Config::current();
    // Path segments as a URI library reports them: "/a/b/" has the segments "a", "b" and "".
    const QString path = uri.path();
    QStringList segments = path.split(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        segments.removeFirst();
    if (path.isEmpty())
        segments.clear();

    const bool shortLink = isWithin(host, config.youtubeShortHost);
    if (shortLink || isWithin(host, config.youtubeMainDomain)) {
        std::optional<QString> candidate;
        if (shortLink && !segments.isEmpty() && ytId().match(segments.first()).hasMatch())
            candidate = segments.first();
        if (!candidate) {
            const QUrlQuery query(uri);
            if (query.hasQueryItem(QStringLiteral("v")))
                candidate = query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        }
        if (candidate && ytId().match(*candidate).hasMatch())
            return youtubeRef(*candidate);
        return std::nullopt;
    }

    if (isWithin(host, config.rumbleDomain)) {
        static const QRegularExpression popup(QStringLiteral("^/chat/popup/(\\d+)/?$"));
        const QRegularExpressionMatch popupMatch = popup.match(path);
        QString id;
        if (popupMatch.hasMatch()) {
            id = popupMatch.captured(1);
        } else {
            if (segments.isEmpty())
                return std::nullopt;
            QString last = segments.last();
            if (last.endsWith(QLatin1String(".html")))
                last.chop(5);
            const qsizetype dash = last.indexOf(QLatin1Char('-'));
            if (dash > 0)
                last.truncate(dash);
            if (!rumbleSlug().match(last).hasMatch())
                return std::nullopt;
            id = last;
        }
        return StreamRef { Platform::rumble, id, trimmed };
    }

    return std::nullopt;
}
