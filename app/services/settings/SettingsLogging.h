#pragma once

#include <QLoggingCategory>

// The settings' lines ("[Settings] ..."): a file set aside, a stored value that cannot be used.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
