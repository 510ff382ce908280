/*
 * Converts between packed sRGB, linear RGB, CIE Y and L*, and supplies the matrix and angle
 * helpers used along the way. Packed colours are linearized channel by channel and reach L*
 * through the Y row of kSrgbToXyz; the way back ends in delinearized, where the single rounding to
 * 8 bits happens. The functions keep no state.
 */
#include "ColorMath.h"

#include <algorithm>
#include <cmath>

namespace color {

namespace {

// The branches of labF meet here: kKappa * kEpsilon is 8, and (8 + 16) / 116 = 6/29 is also the
// cube root of kEpsilon. That point is L* 8.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > kEpsilon ? std::pow(t, 1.0 / 3.0) : (kKappa * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    const double ft3 = ft * ft * ft;
    // Testing the cube, not ft, applies the same threshold as labF, so the two functions undo each
    // other on both branches.
    return ft3 > kEpsilon ? ft3 : (116.0 * ft - 16.0) / kKappa;
}

} // namespace

double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its input: -390 leaves -30, which becomes 330.
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

Vec3 multiply(const Vec3 &row, const Matrix3 &matrix)
{
    Vec3 out {};
    // Each matrix row is dotted with the vector, so in a product multiply(left, right) it is
    // `right` that acts first.
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = row[0] * matrix[i][0] + row[1] * matrix[i][1] + row[2] * matrix[i][2];
    return out;
}

Matrix3 multiply(const Matrix3 &left, const Matrix3 &right)
{
    Matrix3 out {};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            out[i][j] = left[i][0] * right[0][j] + left[i][1] * right[1][j] + left[i][2] * right[2][j];
    }
    return out;
}

Matrix3 inverse(const Matrix3 &m)
{
    // Cofactors; the matrices inverted here are well conditioned colour transforms.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // The transposed cofactors over the determinant, which must not be 0.
    return Matrix3 { { { c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                           (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det },
        { c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det },
        { c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det } } };
}

double linearized(double channel)
{
    const double normalized = channel / 255.0;
    // The threshold is the one in trueDelinearized seen from the other side: 0.040449936 / 12.92
    // is about 0.0031308.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

double trueDelinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double delinearized
        = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return delinearized * 255.0;
}

int delinearized(double linear)
{
    // Round half up, exactly as the reference implementation's Math.round does. floor(x + 0.5) would be
    // wrong just below a half (0.49999999999999994 + 0.5 rounds up to 1.0 in double).
    const double value = trueDelinearized(linear);
    double rounded = std::floor(value);
    if (value - rounded >= 0.5)
        rounded += 1.0;
    // Without the clamp, a code of 256 would be masked to 0 by argbFromRgb.
    return std::clamp(int(rounded), 0, 255);
}

Argb argbFromLinrgb(const Vec3 &linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 linrgbFromArgb(Argb argb)
{
    return { linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb)) };
}

double yFromLstar(double lstar)
{
    // L* 50 gives (66 / 116) cubed, about 0.184, so Y is about 18.4.
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return 116.0 * labF(y / 100.0) - 16.0;
}

double lstarFromArgb(Argb argb)
{
    return lstarFromY(multiply(linrgbFromArgb(argb), kSrgbToXyz)[1]);
}

Argb argbFromLstar(double lstar)
{
    // The luminance weights add up to 1, so a grey's linear channel value equals its Y. L* 50
    // gives Y 18.4 and channel code 119.
    const int channel = delinearized(yFromLstar(lstar));
    return argbFromRgb(channel, channel, channel);
}

} // namespace color
