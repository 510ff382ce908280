#include "TonalSpotPalettes.h"

#include "Hct.h"

namespace color {

TonalSpotPalettes TonalSpotPalettes::fromSeed(Argb seed)
{
    const double hue = Hct::fromArgb(seed).hue();
    return TonalSpotPalettes {
        .primary = TonalPalette(hue, 36.0),
        .secondary = TonalPalette(hue, 16.0),
        .tertiary = TonalPalette(sanitizeDegrees(hue + 60.0), 24.0),
        .neutral = TonalPalette(hue, 6.0),
        .neutralVariant = TonalPalette(hue, 8.0),
        .error = TonalPalette(25.0, 84.0),
    };
}

const TonalPalette &TonalSpotPalettes::palette(Kind kind) const
{
    switch (kind) {
    case Kind::primary:
        return primary;
    case Kind::secondary:
        return secondary;
    case Kind::tertiary:
        return tertiary;
    case Kind::neutral:
        return neutral;
    case Kind::neutralVariant:
        return neutralVariant;
    case Kind::error:
        break;
    }
    return error;
}

} // namespace color
