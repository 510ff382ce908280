#include "StreamRef.h"

#include "Config.h"
#include "HostName.h"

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
    // The stream's own address, never the origin it is fetched from: it is shown, copied and kept for
    // resuming, where it is checked again as if pasted.
    return StreamRef { Platform::youtube, id, QStringLiteral("https://www.youtube.com/watch?v=") + id };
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
    // "rumble.com." is "rumble.com": one plain form for the checks below and for the address kept, so that
    // the configured origins stand in for every spelling of a platform's host.
    const QString host = HostName::plain(uri.host());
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

    const bool shortLink = HostName::isWithin(uri.host(), config.youtubeShortHost);
    if (shortLink || HostName::isWithin(uri.host(), config.youtubeMainDomain)) {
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

    if (HostName::isWithin(uri.host(), config.rumbleDomain)) {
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
        // The address as pasted, with the plain host.
        QUrl canonical = uri;
        canonical.setHost(host);
        return StreamRef { Platform::rumble, id, canonical.toString() };
    }

    return std::nullopt;
}
