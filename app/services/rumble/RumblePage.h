#pragma once

#include <QString>

#include <optional>

// What the chat client reads from a Rumble stream page. The page is plain HTML with a few inline JSON and
// script blocks; these patterns are the whole of what the client relies on, so a redesign of the page
// shows up here and nowhere else.
namespace RumblePage {

// The video's numeric id. Several places of the page name it; they are tried from the most specific (the
// player's attribute) to the vaguest (the vote control), because a page also names other videos' ids.
// `watchingNowHost` is a regular-expression fragment matching the host of a watching-now server.
std::optional<QString> extractFid(const QString &page, const QString &watchingNowHost);
// The origin of the watching-now server the page names ("https://wn3.rumble.com"), with JSON's escaped
// slashes made plain; none when the page names none.
std::optional<QString> extractWatchingNowEndpoint(const QString &page, const QString &watchingNowHost);
std::optional<QString> extractTitle(const QString &page);
std::optional<QString> extractAuthor(const QString &page);
// The five entities Rumble writes into titles and names; nothing else is decoded.
QString decode(QString text);

} // namespace RumblePage
