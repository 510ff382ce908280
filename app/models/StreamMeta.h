#pragma once

#include <QString>

#include <optional>

// A stream's title as the database's streams table holds it.
struct StreamMeta
{
    std::optional<QString> title;

    friend bool operator==(const StreamMeta &, const StreamMeta &) = default;
};
