#pragma once

#include "ColorMath.h"

namespace color {

// The CAM16 appearance correlates HCT takes its hue and chroma from, under the standard viewing
// conditions. Only the forward direction lives here; going back to sRGB is HctSolver's job, because a
// colour is asked for by tone (L*), not by CAM16 lightness.
struct Cam16
{
    double hue = 0.0; // degrees, [0, 360)
    double chroma = 0.0;
    double j = 0.0; // lightness

    static Cam16 fromArgb(Argb argb);
};

} // namespace color
