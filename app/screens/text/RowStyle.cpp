#include "RowStyle.h"

#include "MessageColor.h"

namespace Format {

bool isRead(const Superchat &message)
{
    return message.status != Status::newMsg;
}

QString messageText(const Superchat &message)
{
    if (message.message && !message.message->isEmpty())
        return *message.message;
    return message.type == MessageType::sticker ? QStringLiteral("(sticker)")
                                                : QStringLiteral("(no message)");
}

RowColors rowColors(const Superchat &message, bool darkTheme)
{
    RowColors colors { QColor(Qt::transparent), QColor(Qt::transparent) };
    if (isRead(message))
        return colors;
    const std::optional<QColor> accent = parseRgba(message.primaryColor);
    if (!accent)
        return colors;
    colors.bar = *accent;
    colors.background = *accent;
    colors.background.setAlphaF(darkTheme ? 0.32f : 0.12f);
    return colors;
}

QString readToggleTooltip(const Superchat &message)
{
    return isRead(message) ? QStringLiteral("Mark unread") : QStringLiteral("Mark read");
}

QColor readTickColor()
{
    return QColor(0x43, 0xA0, 0x47);
}

} // namespace Format
