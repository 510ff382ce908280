#pragma once

#include <QLoggingCategory>

// "zellmark.db": the database's own lines (schema changes, group commits, failed writes and retries).
Q_DECLARE_LOGGING_CATEGORY(lcDb)
