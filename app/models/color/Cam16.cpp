/*
 * Takes a packed sRGB colour through linear RGB, XYZ and adapted cone responses to CAM16 hue,
 * chroma and lightness. Alpha plays no part, and the viewing parameters come from the shared
 * standard ViewingConditions.
 */
#include "Cam16.h"

#include "ViewingConditions.h"

#include <cmath>

namespace color {

Cam16 Cam16::fromArgb(Argb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const Vec3 xyz = multiply(linrgbFromArgb(argb), kSrgbToXyz);
    const Vec3 cone = multiply(xyz, kXyzToCam16Rgb);

    Vec3 adapted {};
    for (std::size_t i = 0; i < 3; ++i) {
        const double discounted = vc.rgbD[i] * cone[i];
        const double factor = std::pow(vc.fl * std::fabs(discounted) / 100.0, 0.42);
        // The power runs on the absolute value and the sign is put back after, because a negative
        // base with exponent 0.42 gives NaN.
        adapted[i] = signum(discounted) * 400.0 * factor / (factor + 27.13);
    }
    const auto [rA, gA, bA] = adapted;

    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0; // redness-greenness
    const double b = (rA + gA - 2.0 * bA) / 9.0;           // yellowness-blueness
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    const double degrees = std::atan2(b, a) * 180.0 / kPi;
    // atan2 answers in -180..180, so -90 becomes 270.
    const double hue = degrees < 0.0 ? degrees + 360.0 : (degrees >= 360.0 ? degrees - 360.0 : degrees);

    const double achromatic = p2 * vc.nbb;
    const double j = 100.0 * std::pow(achromatic / vc.aw, vc.c * vc.z);

    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // For black, a, b and u are all 0; the 0.305 makes this 0 / 0.305 instead of NaN.
    const double t = p1 * std::sqrt(a * a + b * b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);

    return Cam16 { hue, alpha * std::sqrt(j / 100.0), j };
}

} // namespace color
