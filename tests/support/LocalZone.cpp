/*
 * Sets TZ and has the C library reread it immediately.
 */
#include "LocalZone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace TestSupport {

bool useUtcAsLocalZone()
{
    qputenv("TZ", "UTC");
    tzset();
    return true;
}

} // namespace TestSupport
