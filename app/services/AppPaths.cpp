#include "AppPaths.h"

#include <QStandardPaths>

namespace AppPaths {

QString dataDirectory()
{
    const QString overridden = qEnvironmentVariable("ZELLMARK_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace AppPaths
