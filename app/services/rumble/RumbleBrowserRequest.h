#pragma once

#include <QByteArrayView>
#include <QNetworkRequest>
#include <QUrl>

// What Rumble's own web player sends with each request, as the chat client presents it.
namespace RumbleBrowserRequest {

constexpr QByteArrayView AcceptLanguage = "en-US,en;q=0.9";

// A request with the browser's identity that neither sends nor keeps cookies through the manager's jar:
// Rumble's cookies are kept by hand (see RumbleSessionCookies).
QNetworkRequest make(const QUrl &url);

} // namespace RumbleBrowserRequest
