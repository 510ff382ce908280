#include "ColorScheme.h"

#include "color/TonalSpotPalettes.h"

#include <array>

namespace {

using color::TonalSpotPalettes;
using Palette = TonalSpotPalettes::Kind;

struct RoleSpec
{
    QStringView name;
    QColor ColorScheme::*member;
    Palette palette;
    double lightTone;
    double darkTone;
};

// Tonal spot at contrast 0. Material's dynamic colours can also move a role's tone to keep a minimum
// contrast against its background and a fixed distance from its container; at contrast 0 those rules
// look only at tones, never at hue or chroma, and the tones below already satisfy all of them, so no
// seed ever moves one. Supporting other contrast levels would need that machinery; this table would not
// be enough.
// Light on-container roles use tone 30 (Material changed them from 10 in mid-2024).
#define ZM_ROLE(name, palette, light, dark)                                                                  \
    RoleSpec                                                                                                 \
    {                                                                                                        \
        u"" #name, &ColorScheme::name, Palette::palette, light, dark                                         \
    }
constexpr std::array kRoles {
    ZM_ROLE(primary, primary, 40, 80),
    ZM_ROLE(onPrimary, primary, 100, 20),
    ZM_ROLE(primaryContainer, primary, 90, 30),
    ZM_ROLE(onPrimaryContainer, primary, 30, 90),
    ZM_ROLE(secondary, secondary, 40, 80),
    ZM_ROLE(onSecondary, secondary, 100, 20),
    ZM_ROLE(secondaryContainer, secondary, 90, 30),
    ZM_ROLE(onSecondaryContainer, secondary, 30, 90),
    ZM_ROLE(tertiary, tertiary, 40, 80),
    ZM_ROLE(onTertiary, tertiary, 100, 20),
    ZM_ROLE(tertiaryContainer, tertiary, 90, 30),
    ZM_ROLE(onTertiaryContainer, tertiary, 30, 90),
    ZM_ROLE(error, error, 40, 80),
    ZM_ROLE(onError, error, 100, 20),
    ZM_ROLE(errorContainer, error, 90, 30),
    ZM_ROLE(onErrorContainer, error, 30, 90),
    ZM_ROLE(surface, neutral, 98, 6),
    ZM_ROLE(onSurface, neutral, 10, 90),
    ZM_ROLE(surfaceVariant, neutralVariant, 90, 30),
    ZM_ROLE(onSurfaceVariant, neutralVariant, 30, 80),
    ZM_ROLE(surfaceDim, neutral, 87, 6),
    ZM_ROLE(surfaceBright, neutral, 98, 24),
    ZM_ROLE(surfaceContainerLowest, neutral, 100, 4),
    ZM_ROLE(surfaceContainerLow, neutral, 96, 10),
    ZM_ROLE(surfaceContainer, neutral, 94, 12),
    ZM_ROLE(surfaceContainerHigh, neutral, 92, 17),
    ZM_ROLE(surfaceContainerHighest, neutral, 90, 22),
    ZM_ROLE(outline, neutralVariant, 50, 60),
    ZM_ROLE(outlineVariant, neutralVariant, 80, 30),
    ZM_ROLE(shadow, neutral, 0, 0),
    ZM_ROLE(scrim, neutral, 0, 0),
    ZM_ROLE(inverseSurface, neutral, 20, 90),
    ZM_ROLE(inverseOnSurface, neutral, 95, 20),
    ZM_ROLE(inversePrimary, primary, 80, 40),
    ZM_ROLE(background, neutral, 98, 6),
    ZM_ROLE(onBackground, neutral, 10, 90),
    ZM_ROLE(surfaceTint, primary, 40, 80),
    ZM_ROLE(primaryFixed, primary, 90, 90),
    ZM_ROLE(primaryFixedDim, primary, 80, 80),
    ZM_ROLE(onPrimaryFixed, primary, 10, 10),
    ZM_ROLE(onPrimaryFixedVariant, primary, 30, 30),
    ZM_ROLE(secondaryFixed, secondary, 90, 90),
    ZM_ROLE(secondaryFixedDim, secondary, 80, 80),
    ZM_ROLE(onSecondaryFixed, secondary, 10, 10),
    ZM_ROLE(onSecondaryFixedVariant, secondary, 30, 30),
    ZM_ROLE(tertiaryFixed, tertiary, 90, 90),
    ZM_ROLE(tertiaryFixedDim, tertiary, 80, 80),
    ZM_ROLE(onTertiaryFixed, tertiary, 10, 10),
    ZM_ROLE(onTertiaryFixedVariant, tertiary, 30, 30),
};
#undef ZM_ROLE

} // namespace

ColorScheme ColorScheme::fromSeed(QColor seed, bool dark)
{
    const auto palettes = TonalSpotPalettes::fromSeed(seed.rgb());
    ColorScheme scheme;
    for (const RoleSpec &role : kRoles) {
        const double tone = dark ? role.darkTone : role.lightTone;
        scheme.*role.member = QColor::fromRgb(palettes.palette(role.palette).tone(tone));
    }
    return scheme;
}

ColorScheme ColorScheme::mix(const ColorScheme &from, const ColorScheme &to, double t)
{
    const auto channel = [t](float a, float b) { return float(a + (b - a) * t); };
    ColorScheme mixed;
    for (const RoleSpec &role : kRoles) {
        const QColor &a = from.*role.member;
        const QColor &b = to.*role.member;
        mixed.*role.member = QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
            channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
    }
    return mixed;
}

QColor ColorScheme::role(QStringView name) const
{
    for (const RoleSpec &role : kRoles) {
        if (role.name == name)
            return this->*role.member;
    }
    return {};
}

const QStringList &ColorScheme::roleNames()
{
    static const QStringList names = [] {
        QStringList out;
        out.reserve(qsizetype(kRoles.size()));
        for (const RoleSpec &role : kRoles)
            out.append(role.name.toString());
        return out;
    }();
    return names;
}
