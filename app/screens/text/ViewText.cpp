#include "ViewText.h"

#include "Highlight.h"
#include "MarketingActions.h"
#include "MessageColor.h"
#include "PromotedApp.h"
#include "RowStyle.h"
#include "ScreenText.h"
#include "Superchat.h"

namespace {

// A message with just what the row rules read.
Superchat rowMessage(const QString &primaryColor, bool read)
{
    Superchat message;
    if (!primaryColor.isEmpty())
        message.primaryColor = primaryColor;
    message.status = read ? Status::acknowledged : Status::newMsg;
    return message;
}

std::optional<Platform> tabPlatform(int tab)
{
    switch (tab) {
    case 1:
        return Platform::youtube;
    case 2:
        return Platform::rumble;
    default:
        return std::nullopt;
    }
}

} // namespace

ViewText *ViewText::create(QQmlEngine *, QJSEngine *)
{
    return new ViewText;
}

QString ViewText::promotionLead() const
{
    return QStringLiteral("Please give a live stream mention to:");
}

QString ViewText::tipJarLabel() const
{
    return QStringLiteral("\u2615 Buy me a coffee");
}

QStringList ViewText::promotedApps() const
{
    QStringList names;
    for (const PromotedAppInfo &app : PromotedApps::all())
        names.append(app.displayName);
    return names;
}

QColor ViewText::readTickColor() const
{
    return Format::readTickColor();
}

QColor ViewText::sidebarDividerColor() const
{
    return QColor(0xE0, 0xE0, 0xE0);
}

QString ViewText::sidebarToggleTooltip(bool sidebarExpanded) const
{
    return Format::sidebarToggleTooltip(sidebarExpanded);
}

QString ViewText::themeToggleTooltip(bool darkTheme) const
{
    return Format::themeToggleTooltip(darkTheme);
}

QString ViewText::updateBannerText(const QString &version) const
{
    return Format::updateBannerText(version);
}

QString ViewText::emptyListText(int tab, const QString &query) const
{
    return Format::emptyListText(tabPlatform(tab), query);
}

QString ViewText::searchStripText(const QString &query) const
{
    return Format::searchStripText(query);
}

QString ViewText::newRowsText(int count) const
{
    return QStringLiteral("%1 new").arg(count);
}

QString ViewText::tabTitle(const QString &name, int unread) const
{
    return unread > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(unread) : name;
}

QString ViewText::messageText(const QString &message, const QString &type) const
{
    Superchat chat;
    if (!message.isEmpty())
        chat.message = message;
    chat.type = messageTypeFromName(type).value_or(MessageType::superchat);
    return Format::messageText(chat);
}

QString ViewText::readToggleTooltip(bool read) const
{
    return Format::readToggleTooltip(rowMessage({}, read));
}

QColor ViewText::rowBackground(const QString &primaryColor, bool read, bool darkTheme) const
{
    return Format::rowColors(rowMessage(primaryColor, read), darkTheme).background;
}

QColor ViewText::rowBar(const QString &primaryColor, bool read) const
{
    return Format::rowColors(rowMessage(primaryColor, read), false).bar;
}

QVariantList ViewText::highlightPieces(const QString &text, const QString &query) const
{
    QVariantList pieces;
    for (const HighlightRun &run : Format::highlightRuns(text, query)) {
        qsizetype start = 0;
        while (start < run.text.size()) {
            qsizetype end = start;
            while (end < run.text.size() && !run.text.at(end).isSpace())
                ++end;
            while (end < run.text.size() && run.text.at(end).isSpace())
                ++end;
            pieces.append(QVariantMap { { QStringLiteral("text"), run.text.mid(start, end - start) },
                { QStringLiteral("highlighted"), run.highlighted } });
            start = end;
        }
    }
    return pieces;
}

QString ViewText::platformIcon(const QString &platform) const
{
    return platform == QLatin1String("rumble")
        ? QStringLiteral("qrc:/zellmark/assets/images/rumble-icon.svg")
        : QStringLiteral("qrc:/zellmark/assets/images/youtube-icon.svg");
}

qreal ViewText::platformIconWidth(const QString &platform, qreal height) const
{
    return platform == QLatin1String("rumble") ? height : 1.23 * height;
}

void ViewText::openPromotedApp(int index) const
{
    const QList<PromotedAppInfo> &apps = PromotedApps::all();
    if (index >= 0 && index < apps.size())
        MarketingActions::openUrl(MarketingUrls::forApp(apps.at(index).app));
}

void ViewText::openTipJar() const
{
    MarketingActions::openUrl(MarketingUrls::tipJar());
}
