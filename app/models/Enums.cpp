#include "Enums.h"

QString toName(Platform platform)
{
    switch (platform) {
    case Platform::youtube:
        return QStringLiteral("youtube");
    case Platform::rumble:
        return QStringLiteral("rumble");
    }
    Q_UNREACHABLE();
}

QString toName(MessageType type)
{
    switch (type) {
    case MessageType::superchat:
        return QStringLiteral("superchat");
    case MessageType::sticker:
        return QStringLiteral("sticker");
    }
    Q_UNREACHABLE();
}

QString toName(Status status)
{
    switch (status) {
    case Status::newMsg:
        return QStringLiteral("newMsg");
    case Status::acknowledged:
        return QStringLiteral("acknowledged");
    case Status::fulfilled:
        return QStringLiteral("fulfilled");
    }
    Q_UNREACHABLE();
}

QString displayName(Platform platform)
{
    switch (platform) {
    case Platform::youtube:
        return QStringLiteral("YouTube");
    case Platform::rumble:
        return QStringLiteral("Rumble");
    }
    Q_UNREACHABLE();
}

std::optional<Platform> platformFromName(const QString &name)
{
    if (name == QLatin1String("youtube"))
        return Platform::youtube;
    if (name == QLatin1String("rumble"))
        return Platform::rumble;
    return std::nullopt;
}

std::optional<MessageType> messageTypeFromName(const QString &name)
{
    if (name == QLatin1String("superchat"))
        return MessageType::superchat;
    if (name == QLatin1String("sticker"))
        return MessageType::sticker;
    return std::nullopt;
}

std::optional<Status> statusFromName(const QString &name)
{
    if (name == QLatin1String("newMsg"))
        return Status::newMsg;
    if (name == QLatin1String("acknowledged"))
        return Status::acknowledged;
    if (name == QLatin1String("fulfilled"))
        return Status::fulfilled;
    return std::nullopt;
}
