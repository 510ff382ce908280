#pragma once

#include <chrono>

// How a database waits and tries again. The defaults are the product's; tests shorten them, and
// ZELLMARK_DB_BUSY_TIMEOUT_MS and ZELLMARK_DB_RETRY_MS (milliseconds) shorten them for a whole process.
struct DbOptions
{
    // Read only, for exports: nothing is created, upgraded or written, and a file that another program is
    // writing is read all the same.
    bool readOnly = false;
    // How long a statement waits for a lock another connection holds before it fails as "database is locked".
    std::chrono::milliseconds busyTimeout { 5000 };
    // Inserts that failed for a passing reason are tried again after this, then after twice as long each
    // time, up to longestRetry.
    std::chrono::milliseconds firstRetry { 1000 };
    std::chrono::milliseconds longestRetry { 30000 };

    // The defaults with the environment's overrides applied; each override is logged.
    static DbOptions fromEnvironment();
};
