/*
 * Asks for a dark or light title bar on X11 by writing a text property on the native window; the
 * other platform hooks are empty here, and without ZELLMARK_HAVE_XCB this request does nothing
 * either.
 */
#include "platform/Platform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#ifdef ZELLMARK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace platform {

void prepareProcess() { }

void finishProcess() { }

#ifdef ZELLMARK_HAVE_XCB
namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // The 0 lets the server create a missing atom, so an absent reply means the request failed.
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace
#endif

// Window managers that follow GTK's hint (Mutter, KWin with GTK decorations, Xfwm) draw the title bar
// in the dark or light variant of their theme from this property.
void setDarkTitleBar(QWindow *window, bool dark)
{
#ifdef ZELLMARK_HAVE_XCB
    // Without this check, winId() below would create the native window as a side effect.
    if (!window || !window->handle())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t property = internAtom(connection, QByteArrayLiteral("_GTK_THEME_VARIANT"));
    const xcb_atom_t utf8 = internAtom(connection, QByteArrayLiteral("UTF8_STRING"));
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    // Format 8 makes the length a byte count: "dark" sends 4 and "light" 5, without a terminating
    // zero.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property, utf8, 8,
        uint32_t(value.size()), value.constData());
    // XCB buffers requests, so without this the change could wait for later traffic.
    xcb_flush(connection);
#else
    Q_UNUSED(window)
    Q_UNUSED(dark)
#endif
}

void watchTitleBar(QWindow *) { }

} // namespace platform
