#include "Config.h"

#include "ConfigLogging.h"

#include <QtGlobal>

#include <optional>

Q_LOGGING_CATEGORY(lcConfig, "zellmark.config")

namespace {

std::optional<Config> &currentConfig()
{
    static std::optional<Config> config;
    return config;
}

enum class Shown { yes, no };
enum class Kind { origin, text };

void applyOverride(const char *variable, QString &value, Shown shown = Shown::yes, Kind kind = Kind::origin)
{
    if (!qEnvironmentVariableIsSet(variable))
        return;
    QString overridden = qEnvironmentVariable(variable).trimmed();
    while (kind == Kind::origin && overridden.endsWith(QLatin1Char('/')))
        overridden.chop(1);
    if (overridden.isEmpty())
        return;
    value = overridden;
    qCInfo(lcConfig).noquote() << "configuration:" << variable << "overrides the default"
                               << (shown == Shown::no ? QStringLiteral("(value not shown)")
                                                      : QStringLiteral("with ") + value);
}

} // namespace

Config Config::fromEnvironment()
{
    Config config;
    applyOverride("ZELLMARK_YOUTUBE_ORIGIN", config.youtubeOrigin);
    applyOverride("ZELLMARK_YOUTUBE_API_KEY", config.youtubeApiKey, Shown::no, Kind::text);
    applyOverride("ZELLMARK_YOUTUBE_CONSENT_COOKIE", config.youtubeConsentCookie, Shown::yes, Kind::text);
    const QString rumbleOrigin = config.rumbleOrigin;
    applyOverride("ZELLMARK_RUMBLE_ORIGIN", config.rumbleOrigin);
    config.rumbleOriginOverridden = config.rumbleOrigin != rumbleOrigin;
    applyOverride("ZELLMARK_RUMBLE_CHAT_ORIGIN", config.rumbleChatOrigin);
    applyOverride("ZELLMARK_RUMBLE_WN_ORIGIN", config.rumbleWatchingNowOrigin);
    applyOverride("ZELLMARK_UPDATE_ORIGIN", config.updateOrigin);
    return config;
}

const Config &Config::current()
{
    auto &config = currentConfig();
    if (!config)
        config = fromEnvironment();
    return *config;
}

void Config::setCurrent(const Config &config)
{
    currentConfig() = config;
}
