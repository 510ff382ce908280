#include "WindowSize.h"

#include <QScreen>
#include <QWindow>

#include <cmath>
#include <stdexcept>

namespace WindowSize {

QSizeF logicalDisplaySize(QSize physicalPixels, qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0))
        throw std::runtime_error("display reports no device pixel ratio");
    return QSizeF(physicalPixels.width() / devicePixelRatio, physicalPixels.height() / devicePixelRatio);
}

QSizeF displaySizeOf(const QWindow *window)
{
    if (!window)
        throw std::runtime_error("no window to take the display from");
    const QScreen *screen = window->screen();
    if (!screen)
        throw std::runtime_error("the window is on no display");
    // Qt reports screen sizes in device-independent pixels already; going through the physical size keeps
    // the rule the same as on systems that report physical pixels.
    const qreal ratio = screen->devicePixelRatio();
    const QSize physical = (QSizeF(screen->size()) * ratio).toSize();
    return logicalDisplaySize(physical, ratio);
}

QSizeF forDisplay(QSizeF logicalDisplay)
{
    // std::round rounds halves away from zero, which is the rule (1365 → 683).
    return QSizeF(std::round(logicalDisplay.width() * 0.5), std::round(logicalDisplay.height() * 0.5));
}

} // namespace WindowSize
