#pragma once

#include <QLoggingCategory>

// "zellmark.config": each configuration value an environment variable overrides, logged once when read.
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
