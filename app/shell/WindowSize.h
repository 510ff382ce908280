#pragma once

#include <QSize>
#include <QSizeF>

class QWindow;

// The first size of the main window: half the display it opens on.
namespace WindowSize {

// Used when the display cannot be asked (no window, no screen).
inline constexpr QSizeF fallbackDisplaySize { 1920.0, 1080.0 };

// A display's logical size: its size in physical pixels divided by its device pixel ratio. Throws
// std::runtime_error for a ratio that is not positive.
QSizeF logicalDisplaySize(QSize physicalPixels, qreal devicePixelRatio);

// The logical size of the display that holds window. Throws std::runtime_error when there is no window
// or it is on no screen.
QSizeF displaySizeOf(const QWindow *window);

// Half the display, each side rounded to the nearest whole number with halves away from zero.
QSizeF forDisplay(QSizeF logicalDisplay);

} // namespace WindowSize
