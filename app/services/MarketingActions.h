#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// What the promotion and the update banner do outside the application: open a web page in the default
// browser, put a line on the clipboard.
class MarketingActions
{
public:
    // Opens a web page in the default browser; true when the launcher accepted it. Some addresses arrive
    // from the network (the update's download address), so only absolute http and https addresses are
    // handed on; anything else is refused with a log line.
    static bool openUrl(const QString &address);

    // Puts plain text on the system clipboard; true when the clipboard holds it afterwards.
    static bool copyToClipboard(const QString &text);

    // Replaces the desktop's URL launcher (tests must not open a browser); an empty function restores it.
    using Launcher = std::function<bool(const QUrl &url)>;
    static void setLauncher(Launcher launcher);
};
