#pragma once

#include "Enums.h"

#include <QString>

#include <optional>

// What a pasted stream address turns into. `id` is the key of a stream everywhere in the application.
struct StreamRef
{
    Platform platform = Platform::youtube;
    QString id;  // YouTube video id, Rumble page slug, or Rumble chat pop-up number
    QString url; // YouTube: canonical watch address; Rumble: the pasted text, trimmed

    // None when the text is not an address of a stream this application can follow.
    static std::optional<StreamRef> parse(const QString &text);

    friend bool operator==(const StreamRef &, const StreamRef &) = default;
};
