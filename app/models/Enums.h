#pragma once

#include <QString>

#include <optional>

// Where a stream and its paid messages come from.
enum class Platform { youtube, rumble };
// A paid text message, or a paid sticker.
enum class MessageType { superchat, sticker };
// Read state. fulfilled is only ever read back from stored rows; this application never sets it.
enum class Status { newMsg, acknowledged, fulfilled };

// Enumerations are stored and exchanged by member name.
QString toName(Platform platform);
QString toName(MessageType type);
QString toName(Status status);
// The platform as people write it ("YouTube", "Rumble").
QString displayName(Platform platform);

std::optional<Platform> platformFromName(const QString &name);
std::optional<MessageType> messageTypeFromName(const QString &name);
std::optional<Status> statusFromName(const QString &name);
