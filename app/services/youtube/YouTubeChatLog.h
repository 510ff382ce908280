#pragma once

#include <QLoggingCategory>

// "zellmark.youtube": the chat client's "[YT-API] ..." lines. Enabled by default, so they reach the debug
// console like the product's other diagnostics.
Q_DECLARE_LOGGING_CATEGORY(lcYouTubeChat)
