#pragma once

#include <QtGlobal>

#include <array>

// The small colour maths every piece of the HCT space shares: sRGB transfer curves, CIE L* and the
// packed 0xAARRGGBB form the solvers work in. All arithmetic stays in double on purpose: the tonal
// palettes have to round to the same 8-bit codes as the reference implementation, and a float anywhere
// in the chain moves some of them by one.
namespace color {

using Argb = quint32;
using Vec3 = std::array<double, 3>;
using Matrix3 = std::array<Vec3, 3>;

constexpr double kPi = 3.141592653589793;

// Linear sRGB (0..100) to CIE XYZ under D65, Y on the 0..100 scale.
constexpr Matrix3 kSrgbToXyz { { { 0.41233895, 0.35762064, 0.18051042 }, { 0.2126, 0.7152, 0.0722 },
    { 0.01932141, 0.11916382, 0.95034478 } } };
constexpr Matrix3 kXyzToSrgb { { { 3.2413774792388685, -1.5376652402851851, -0.49885366846268053 },
    { -0.9691452513005321, 1.8758853451067872, 0.04156585616912061 },
    { 0.05562093689691305, -0.20395524564742123, 1.0571799111220335 } } };
constexpr Vec3 kWhitePointD65 { 95.047, 100.0, 108.883 };

constexpr Argb argbFromRgb(int red, int green, int blue)
{
    return 0xFF000000u | (Argb(red & 0xFF) << 16) | (Argb(green & 0xFF) << 8) | Argb(blue & 0xFF);
}
constexpr int redOf(Argb argb)
{
    return int((argb >> 16) & 0xFF);
}
constexpr int greenOf(Argb argb)
{
    return int((argb >> 8) & 0xFF);
}
constexpr int blueOf(Argb argb)
{
    return int(argb & 0xFF);
}

constexpr double signum(double x)
{
    return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0);
}

// Degrees into [0, 360).
double sanitizeDegrees(double degrees);

Vec3 multiply(const Vec3 &row, const Matrix3 &matrix);
Matrix3 multiply(const Matrix3 &left, const Matrix3 &right);
Matrix3 inverse(const Matrix3 &matrix);

// An 8-bit channel (fractional codes allowed) to linear light on the 0..100 scale.
double linearized(double channel);
// Linear light (0..100) to an unrounded channel value on the 0..255 scale.
double trueDelinearized(double linear);
// Linear light (0..100) to an 8-bit channel: round half up, then clamp.
int delinearized(double linear);

Argb argbFromLinrgb(const Vec3 &linrgb);
Vec3 linrgbFromArgb(Argb argb);

double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
// The grey whose L* is `lstar`.
Argb argbFromLstar(double lstar);

} // namespace color
