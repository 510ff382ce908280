#pragma once

#include <QLoggingCategory>

// The Rumble chat client's lines ("[RB-API] ..."); enabled by default so they reach standard error.
Q_DECLARE_LOGGING_CATEGORY(lcRumble)
