#pragma once

#include <QLoggingCategory>

// "zellmark.shell": the start-up's steps, the menu channel's commands and the title bar's theme.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
