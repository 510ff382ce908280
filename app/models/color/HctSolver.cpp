/*
 * Solves for a colour in two attempts. findResultByJ looks for the requested hue, chroma and
 * luminance together; if that leaves the RGB cube, bisectToLimit gives up chroma and searches the
 * cube's surface at the same luminance. That search takes a segment between two cube-edge
 * crossings from bisectToSegment and narrows it one channel at a time. Hues are in radians except
 * at the entry, solveToArgb, and linear RGB runs from 0 to 100.
 */
#include "HctSolver.h"

#include "ViewingConditions.h"

#include <cmath>
#include <optional>

namespace color::HctSolver {

namespace {

constexpr Vec3 kYFromLinrgb { 0.2126, 0.7152, 0.0722 };

// Linear values where an 8-bit channel code changes (the midpoints between codes). Bisecting over these
// instead of over real numbers stops as soon as further steps could not change the rounded result.
using CriticalPlanes = std::array<double, 255>;

const CriticalPlanes &criticalPlanes()
{
    // Plane i separates code i from code i + 1, so 256 codes need 255 planes. The table is filled
    // on the first call and only read afterwards.
    static const CriticalPlanes planes = [] {
        CriticalPlanes out {};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = linearized(double(i) + 0.5);
        return out;
    }();
    return planes;
}

double sanitizeRadians(double angle)
{
    // Four added turns make the negative differences passed in here positive before fmod, which
    // would otherwise keep their sign.
    return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

double chromaticAdaptation(double component)
{
    // The curve of Cam16::fromArgb without its vc.fl / 100 factor, so the component must come in
    // already scaled.
    const double af = std::pow(std::fabs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::fabs(adapted);
    // Solves the forward curve for af: an adapted value of 200 gives 27.13 * 200 / 200 = 27.13.
    // The forward curve stays below 400; beyond that the quotient turns negative, and fmax keeps
    // pow from returning NaN.
    const double base = std::fmax(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue, in radians, of a linear RGB colour.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaled = multiply(linrgb, ViewingConditions::standard().scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

bool areInCyclicOrder(double a, double b, double c)
{
    // True when, turning upward from a, b is met before c. In degrees, 350, 10, 30 compares 20
    // with 40 and holds across the wrap. When a equals c it is false for every b.
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, std::size_t axis)
{
    // The channels share one t, so the point stays on the line and keeps the luminance common to
    // both ends. The ends must differ on this axis, which bisectToLimit checks first.
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return { source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t };
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The n-th of the 12 places where the plane of luminance y may cross an edge of the linear RGB cube
// (two channels pinned at 0 or 100, the third solved for), or nothing when that crossing lies outside.
std::optional<Vec3> nthVertex(double y, int n)
{
    const auto [kR, kG, kB] = kYFromLinrgb;
    // For n = 5 and y = 50, coordA is 0 and coordB is 100, so b = 0, r = 100 and g = (50 - 21.26)
    // / 0.7152, about 40.2: a valid vertex.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? std::optional<Vec3>(Vec3 { r, g, b }) : std::nullopt;
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? std::optional<Vec3>(Vec3 { r, g, b }) : std::nullopt;
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? std::optional<Vec3>(Vec3 { r, g, b }) : std::nullopt;
}

// The edge of the constant-luminance polygon whose end hues bracket the target hue.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left { -1.0, -1.0, -1.0 };
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const std::optional<Vec3> mid = nthVertex(y, n);
        if (!mid)
            continue;
        const double midHue = hueOf(*mid);
        if (!initialized) {
            left = right = *mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // The first vertex serves as both ends, an interval for which areInCyclicOrder is always
        // false, so the second must be let in by `uncut`. Later vertices count only when they fall
        // inside the interval. With vertices at 40 and 200 degrees and a target of 100, one at 150
        // becomes the new right end and one at 300 is ignored.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = *mid;
                rightHue = midHue;
            } else {
                left = *mid;
                leftHue = midHue;
            }
        }
    }
    return { left, right };
}

int criticalPlaneBelow(double x)
{
    // Plane i sits at code i + 0.5: for x = 120.3 the plane below is 119 and the one above is 120.
    // At x = 0 this gives -1, which is not a table index and may serve only as an end of the
    // search.
    return int(std::floor(x - 0.5));
}

int criticalPlaneAbove(double x)
{
    return int(std::ceil(x - 0.5));
}

// The most chromatic colour of luminance y and the target hue: a point on the cube's surface.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane = -1;
        int rPlane = 255;
        // Planes are rounded outward from the segment, whichever end has the larger channel value,
        // so that both ends are enclosed.
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // The widest span, -1 to 255, shrinks to 1 in eight halvings. mPlane lies strictly between
        // the two ends, so the lookup never uses -1 or 255.
        for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
            const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, criticalPlanes()[std::size_t(mPlane)], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                // leftHue has to move with left, since the next comparison starts from it; the
                // right end's hue is not needed.
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return { (left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0 };
}

// Newton's method on CAM16 lightness J until the colour has luminance y. Nothing when the colour
// falls outside sRGB, in which case the caller falls back to the gamut boundary.
std::optional<Argb> findResultByJ(double hueRadians, double chroma, double y)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    // A starting guess close enough for few rounds: y = 18.4 gives j of about 47.
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Undoes chroma = alpha * sqrt(j / 100) from Cam16::fromArgb; the zero cases avoid a
        // division by zero.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double achromatic = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = achromatic / vc.nbb;
        // The length of (a, b) that produces t at this hue, from Cam16's formula for t with u
        // rewritten in terms of p2, a and b.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // Inverts the three linear equations that give p2, a and b from the adapted responses.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled { inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
            inverseChromaticAdaptation(bA) };
        const Vec3 linrgb = multiply(scaled, vc.linrgbFromScaledDiscount);
        if (linrgb[0] < 0.0 || linrgb[1] < 0.0 || linrgb[2] < 0.0)
            return std::nullopt;
        const double fnj
            = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        // fnj divides the Newton step below, so it must be positive.
        if (fnj <= 0.0)
            return std::nullopt;
        // The fifth round is accepted whatever luminance error remains. The upper bound is tested
        // only on a final candidate, because an earlier j may still overshoot and come back; the
        // 0.01 of slack vanishes in rounding.
        if (round == 4 || std::fabs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return std::nullopt;
            return argbFromLinrgb(linrgb);
        }
        // 2 * fn(j) / j stands in for the derivative of fn at j.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return std::nullopt;
}

} // namespace

Argb solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Almost no chroma, or a tone at black or white, leaves no usable hue, so the answer is a
    // grey. This also keeps y strictly between 0 and 100 for bisectToSegment, where its plane does
    // cross the cube.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    const double hueRadians = sanitizeDegrees(hueDegrees) / 180.0 * kPi;
    const double y = yFromLstar(lstar);
    if (const std::optional<Argb> exact = findResultByJ(hueRadians, chroma, y))
        return *exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace color::HctSolver
