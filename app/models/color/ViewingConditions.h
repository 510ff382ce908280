#pragma once

#include "ColorMath.h"

namespace color {

// The CAM16 viewing conditions HCT is defined under: D65 white, a mid-grey (L* 50) background, an
// average surround and the adapting luminance of a 200 lux room. They are derived once at full
// precision rather than typed in rounded, because rounding them shifts hue and chroma by ~1e-5, which
// is enough to flip the rounding of a palette colour now and then.
struct ViewingConditions
{
    double n = 0.0;   // background Y relative to the white's Y
    double aw = 0.0;  // achromatic response of the white
    double nbb = 0.0; // background induction factor (= ncb)
    double ncb = 0.0;
    double c = 0.0;  // surround exponential non-linearity
    double nc = 0.0; // chromatic induction factor
    Vec3 rgbD {};    // degree-of-adaptation scaling per cone
    double fl = 0.0; // luminance-level adaptation factor
    double flRoot = 0.0;
    double z = 0.0; // base exponential non-linearity

    // Transforms between linear sRGB and the cone responses already scaled by rgbD and fl / 100, which
    // is all the HCT solver needs per iteration.
    Matrix3 scaledDiscountFromLinrgb {};
    Matrix3 linrgbFromScaledDiscount {};

    static const ViewingConditions &standard();
};

// CAT16: CIE XYZ to cone responses.
constexpr Matrix3 kXyzToCam16Rgb { { { 0.401288, 0.650173, -0.051461 }, { -0.250268, 1.204414, 0.045854 },
    { -0.002079, 0.048952, 0.953127 } } };

} // namespace color
