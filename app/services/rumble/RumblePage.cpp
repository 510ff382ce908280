#include "RumblePage.h"

#include <QRegularExpression>

namespace RumblePage {
namespace {

std::optional<QString> firstGroup(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// The value of the page's watching-now endpoint member: "https:" and two slashes, each possibly escaped
// (JSON may write "\/"), then the server's host.
QString endpointValue(const QString &watchingNowHost)
{
    return QStringLiteral(R"re(https:(?:\\?/){2}(?:)re") + watchingNowHost + QStringLiteral(")");
}

} // namespace

std::optional<QString> extractFid(const QString &page, const QString &watchingNowHost)
{
    static const QRegularExpression attribute(QStringLiteral(R"re(data-video-fid="(\d+)")re"));
    static const QRegularExpression jsonMember(QStringLiteral(R"re("video_id"\s*:\s*(\d+))re"));
    static const QRegularExpression scriptAssignment(
        QStringLiteral(R"re(watching_now_data\s*=\s*\{[^}]*?video_id\s*:\s*(\d+))re"));
    static const QRegularExpression voteControl(QStringLiteral(R"re(data-id="(\d+)"[^>]*rumbles-vote)re"));
    const QRegularExpression watchingNowSettings(QStringLiteral(R"re("watching_now_endpoint":")re")
        + endpointValue(watchingNowHost) + QStringLiteral(R"re("[^{}]*?"video_id":(\d+))re"));

    for (const QRegularExpression *pattern :
        { &attribute, &watchingNowSettings, &jsonMember, &scriptAssignment, &voteControl }) {
        const QRegularExpressionMatch match = pattern->match(page);
        // The digits are the last group: a host fragment may bring groups of its own.
        if (match.hasMatch())
            return match.captured(match.lastCapturedIndex());
    }
    return std::nullopt;
}

std::optional<QString> extractWatchingNowEndpoint(const QString &page, const QString &watchingNowHost)
{
    const QRegularExpression pattern(QStringLiteral(R"re("watching_now_endpoint":"()re")
        + endpointValue(watchingNowHost) + QStringLiteral(R"re()")re"));
    auto origin = firstGroup(pattern, page);
    if (!origin)
        return std::nullopt;
    return origin->replace(QLatin1String("\\/"), QLatin1String("/"));
}

std::optional<QString> extractTitle(const QString &page)
{
    static const QRegularExpression header(
        QStringLiteral(R"re(<h1[^>]*class="[^"]*video-header[^"]*"[^>]*>([^<]+)</h1>)re"));
    static const QRegularExpression openGraph(
        QStringLiteral(R"re(<meta\s+property="og:title"\s+content="([^"]+)")re"));
    static const QRegularExpression titleElement(QStringLiteral("<title>([^<]+)</title>"));
    // \z rather than $: the suffix must end the text, not merely a line.
    static const QRegularExpression siteSuffix(
        QStringLiteral(R"re(\s*\|\s*Rumble\s*\z)re"), QRegularExpression::CaseInsensitiveOption);

    if (auto title = firstGroup(header, page))
        return decode(title->trimmed());
    if (auto title = firstGroup(openGraph, page))
        return decode(title->trimmed());
    if (auto title = firstGroup(titleElement, page))
        return decode(title->remove(siteSuffix).trimmed());
    return std::nullopt;
}

std::optional<QString> extractAuthor(const QString &page)
{
    static const QRegularExpression link(
        QStringLiteral(R"re(<a[^>]*class="[^"]*media-by--a[^"]*"[^>]*>([^<]+)</a>)re"));
    auto author = firstGroup(link, page);
    if (!author)
        return std::nullopt;
    // The link also holds the channel's follower count on a line of its own.
    QString name = author->trimmed();
    const qsizetype lineBreak = name.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        name.truncate(lineBreak);
    return decode(name.trimmed());
}

QString decode(QString text)
{
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"));
}

} // namespace RumblePage
