#pragma once

#include <QByteArray>

// The overlay's two pages, each one self-contained document (its style and script inside, so the page
// makes no request but its message connection), and the Content-Security-Policy that lets exactly that
// style and that script run: no other script, no inline handler, no framing, no form, no other origin to
// connect to; images only from https (the sticker images).
struct OverlayPage
{
    enum class Kind { cards, list };

    QByteArray html;
    QByteArray contentSecurityPolicy;

    // Built once from the resources and kept.
    static const OverlayPage &get(Kind kind);
};
