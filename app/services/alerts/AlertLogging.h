#pragma once

#include <QLoggingCategory>

// The paid-message alerts: their sound and desktop notifications.
Q_DECLARE_LOGGING_CATEGORY(lcAlerts)
