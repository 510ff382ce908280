#pragma once

#include "ColorMath.h"

namespace color {

// A colour as hue and chroma (from CAM16) and tone (CIE L*). Tone alone decides contrast, so a whole
// scheme can be laid out by tone and coloured by hue and chroma independently.
class Hct
{
public:
    static Hct fromArgb(Argb argb);
    // The sRGB colour nearest the request; the resulting Hct holds what that colour actually measures,
    // which has less chroma than asked for when sRGB cannot show it.
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    Argb toArgb() const { return m_argb; }

private:
    explicit Hct(Argb argb);

    double m_hue = 0.0;
    double m_chroma = 0.0;
    double m_tone = 0.0;
    Argb m_argb = 0;
};

} // namespace color
