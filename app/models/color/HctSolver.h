#pragma once

#include "ColorMath.h"

namespace color {

// Finds the sRGB colour for an HCT triple. The result has the requested tone and hue; it has the
// requested chroma when sRGB can show that much at this tone, and otherwise the most it can.
namespace HctSolver {

Argb solveToArgb(double hueDegrees, double chroma, double lstar);

} // namespace HctSolver

} // namespace color
