#pragma once

class QWindow;

// What differs between desktop systems; everything else the host does through Qt.
namespace platform {

// Before anything else: on Windows, a console when run under a debugger without one, and COM.
void prepareProcess();
// After the event loop has ended.
void finishProcess();

// Asks the window manager for a dark or a light title bar; does nothing where there is no such request.
void setDarkTitleBar(QWindow *window, bool dark);
// Keeps the title bar as the platform requires after system-wide changes (Windows: an accent-colour change).
void watchTitleBar(QWindow *window);

} // namespace platform
