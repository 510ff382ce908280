#include "UpdateInfo.h"

#include "TypeError.h"

#include <QJsonValue>

namespace {

std::optional<QString> textMember(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError("update manifest: \"" + std::string(key.data(), key.size()) + "\" is not a text");
    return value.toString();
}

} // namespace

UpdateInfo UpdateInfo::fromJson(const QJsonObject &json)
{
    // Keys that are accepted but not used are still checked: a manifest with a wrongly typed value is
    // broken as a whole, and trusting the rest of it would be a guess.
    textMember(json, QLatin1String("release_date"));
    textMember(json, QLatin1String("macos_url"));

    UpdateInfo info;
    info.version = textMember(json, QLatin1String("version")).value_or(QString()).trimmed();
    info.downloadUrl = textMember(json, QLatin1String("windows_url"));
    info.whatsNew = textMember(json, QLatin1String("release_notes"));
    return info;
}
