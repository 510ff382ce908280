#include "DbOptions.h"

#include "DbLogging.h"

#include <QtGlobal>

namespace {

void applyOverride(const char *variable, std::chrono::milliseconds &value)
{
    bool ok = false;
    const int millis = qEnvironmentVariableIntValue(variable, &ok);
    if (!ok || millis < 0)
        return;
    value = std::chrono::milliseconds(millis);
    qCInfo(lcDb).noquote() << "configuration:" << variable << "overrides the default with" << millis << "ms";
}

} // namespace

DbOptions DbOptions::fromEnvironment()
{
    DbOptions options;
    applyOverride("ZELLMARK_DB_BUSY_TIMEOUT_MS", options.busyTimeout);
    applyOverride("ZELLMARK_DB_RETRY_MS", options.firstRetry);
    return options;
}
