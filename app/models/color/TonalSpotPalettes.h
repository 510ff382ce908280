#pragma once

#include "TonalPalette.h"

namespace color {

// The six palettes of a tonal-spot scheme (the Material 3 default since 2021): calm, moderately
// chromatic accents of the seed's hue, a tertiary hue turned 60 degrees, near-grey neutrals tinted with
// the seed's hue and a fixed red for errors. Only the seed's hue is used: its chroma and tone are not.
struct TonalSpotPalettes
{
    enum class Kind { primary, secondary, tertiary, neutral, neutralVariant, error };

    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    TonalPalette error;

    static TonalSpotPalettes fromSeed(Argb seed);

    const TonalPalette &palette(Kind kind) const;
};

} // namespace color
