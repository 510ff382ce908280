#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A release named by the update manifest. Set once by fromJson, never changed.
struct UpdateInfo
{
    QString version;                    // trimmed; empty when the manifest names none
    std::optional<QString> downloadUrl; // "windows_url", as given
    std::optional<QString> whatsNew;    // "release_notes", as given (not trimmed)

    // Reads the manifest's top-level object. Every key this application knows must hold a text when it is
    // present and not null; any other kind throws TypeError, which makes the whole manifest invalid.
    // Unknown keys are ignored.
    static UpdateInfo fromJson(const QJsonObject &json);

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};
