#pragma once

#include "Enums.h"

#include <QString>

#include <optional>

// Texts of the main screen's frame and lists that follow its state.
namespace Format {

// "1 match", otherwise "<count> matches" (also "0 matches").
QString matchCountText(qsizetype count);

// What an empty tab shows: "No matches for "<query>"" during a search; otherwise
// "No superchats yet. Add a stream to begin." on the All tab (no platform) or "No YouTube superchats yet.".
QString emptyListText(std::optional<Platform> platform, const QString &query);

// The strip above a tab during a search: "Showing matches for "<query>"".
QString searchStripText(const QString &query);

QString sidebarToggleTooltip(bool sidebarExpanded);
QString themeToggleTooltip(bool darkTheme);

// "Update available — v1.2.0".
QString updateBannerText(const QString &version);

} // namespace Format
