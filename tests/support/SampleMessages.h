#pragma once

#include "Superchat.h"

#include <QString>

namespace TestSupport {

// A five-dollar message of stream "liveVideo01", received now, as the database would hold it.
Superchat storedMessage(const QString &id);

} // namespace TestSupport
