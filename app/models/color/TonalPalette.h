#pragma once

#include "ColorMath.h"

namespace color {

// One hue and chroma at every tone from 0 (black) to 100 (white).
class TonalPalette
{
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    { }

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

    Argb tone(double tone) const;

private:
    double m_hue = 0.0;
    double m_chroma = 0.0;
};

} // namespace color
