#include "ScreenText.h"

#include "SidebarText.h"

namespace Format {

QString matchCountText(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 match");
    return QString::number(count) + QStringLiteral(" matches");
}

QString emptyListText(std::optional<Platform> platform, const QString &query)
{
    if (!query.isEmpty())
        return QStringLiteral("No matches for \"") + query + QLatin1Char('"');
    if (!platform)
        return QStringLiteral("No superchats yet. Add a stream to begin.");
    return QStringLiteral("No ") + displayName(*platform) + QStringLiteral(" superchats yet.");
}

QString searchStripText(const QString &query)
{
    return QStringLiteral("Showing matches for \"") + query + QLatin1Char('"');
}

QString sidebarToggleTooltip(bool sidebarExpanded)
{
    return sidebarExpanded ? QStringLiteral("Hide stream list") : QStringLiteral("Show stream list");
}

QString themeToggleTooltip(bool darkTheme)
{
    return darkTheme ? QStringLiteral("Switch to light mode") : QStringLiteral("Switch to dark mode");
}

QString updateBannerText(const QString &version)
{
    return QStringLiteral("Update available \u2014 v") + version;
}

} // namespace Format
