#pragma once

#include <QtGlobal>

// What the overlay's server may be told instead of its defaults (the tests shrink the queues and the
// times).
struct OverlayServerOptions
{
    // What one page may have waiting in its connection's send queue before it is dropped as stuck.
    qint64 maxQueuedBytes = 256 * 1024;
    // How many of the last paid messages a page that connects is sent (the list page shows up to this).
    int recentLimit = 50;
    // How long a page waits before it reconnects after its connection ended.
    int retryMs = 2000;
    // How long a connection may take to send its whole request head, and then to take an answer that is
    // not a message stream, before it is closed.
    int headTimeoutMs = 5000;
    // How many connections may be open at once, the pages' message connections included; one more is
    // answered "503" and closed at once.
    int maxConnections = 32;

    // The defaults with the environment's overrides for a whole process (ZELLMARK_OVERLAY_HEAD_TIMEOUT_MS,
    // ZELLMARK_OVERLAY_MAX_CONNECTIONS), each logged when read. A value that is not a whole number in range
    // is logged and left out.
    static OverlayServerOptions fromEnvironment();
};
