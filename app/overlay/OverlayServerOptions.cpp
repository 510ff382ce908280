#include "OverlayServerOptions.h"

#include "ConfigLogging.h"

#include <QString>

namespace {

// Sets `value` from the variable when it holds a whole number from `lowest` to `highest`.
void applyOverride(const char *variable, int &value, int lowest, int highest)
{
    if (!qEnvironmentVariableIsSet(variable))
        return;
    const QString text = qEnvironmentVariable(variable).trimmed();
    bool ok = false;
    const int overridden = text.toInt(&ok);
    if (!ok || overridden < lowest || overridden > highest) {
        qCWarning(lcConfig).noquote()
            << QStringLiteral("configuration: %1 takes a whole number from %2 to %3; \"%4\" "
                              "is left out")
                   .arg(QLatin1String(variable))
                   .arg(lowest)
                   .arg(highest)
                   .arg(text);
        return;
    }
    value = overridden;
    qCInfo(lcConfig).noquote() << "configuration:" << variable << "overrides the default with" << overridden;
}

} // namespace

OverlayServerOptions OverlayServerOptions::fromEnvironment()
{
    OverlayServerOptions options;
    // From 10 ms (the tests' shortest) to a day, as the tracker's timing overrides.
    applyOverride("ZELLMARK_OVERLAY_HEAD_TIMEOUT_MS", options.headTimeoutMs, 10, 86400000);
    // At least one page; far fewer than the descriptors of any system.
    applyOverride("ZELLMARK_OVERLAY_MAX_CONNECTIONS", options.maxConnections, 1, 1024);
    return options;
}
