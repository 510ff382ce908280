#include "TonalPalette.h"

#include "HctSolver.h"

namespace color {

namespace {

bool isYellow(double hue)
{
    return hue >= 105.0 && hue < 125.0;
}

// Channel-wise mean, halves rounded up.
Argb average(Argb a, Argb b)
{
    return argbFromRgb(
        (redOf(a) + redOf(b) + 1) / 2, (greenOf(a) + greenOf(b) + 1) / 2, (blueOf(a) + blueOf(b) + 1) / 2);
}

} // namespace

Argb TonalPalette::tone(double tone) const
{
    // Solved directly, tone 99 of a yellow hue drifts visibly toward green; Material's palettes take the
    // mean of tones 98 and 100 there instead, and so must we to give the same colours.
    if (tone == 99.0 && isYellow(m_hue))
        return average(
            HctSolver::solveToArgb(m_hue, m_chroma, 98.0), HctSolver::solveToArgb(m_hue, m_chroma, 100.0));
    return HctSolver::solveToArgb(m_hue, m_chroma, tone);
}

} // namespace color
