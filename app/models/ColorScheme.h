#pragma once

#include <QColor>
#include <QStringList>
#include <QStringView>

// Every colour role of a Material 3 scheme, generated from one seed colour by the tonal-spot rule at
// standard contrast: the scheme Material apps get by default from a seed. Light and dark share the
// palettes and differ only in the tones picked from them.
struct ColorScheme
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor inverseOnSurface;
    QColor inversePrimary;
    // Older names: the same tones as surface and onSurface.
    QColor background;
    QColor onBackground;
    QColor surfaceTint;
    // The same in light and dark, for surfaces that must not change with the theme.
    QColor primaryFixed;
    QColor primaryFixedDim;
    QColor onPrimaryFixed;
    QColor onPrimaryFixedVariant;
    QColor secondaryFixed;
    QColor secondaryFixedDim;
    QColor onSecondaryFixed;
    QColor onSecondaryFixedVariant;
    QColor tertiaryFixed;
    QColor tertiaryFixedDim;
    QColor onTertiaryFixed;
    QColor onTertiaryFixedVariant;

    // Only the seed's hue matters; its alpha is ignored and every role is opaque.
    static ColorScheme fromSeed(QColor seed, bool dark);

    // Every role blended from `from` (t = 0) to `to` (t = 1), each channel and the alpha in a straight line.
    static ColorScheme mix(const ColorScheme &from, const ColorScheme &to, double t);

    // The role called `name` (the member's name, e.g. "onPrimaryContainer"); invalid for an unknown name.
    QColor role(QStringView name) const;
    // The names role() knows, in declaration order.
    static const QStringList &roleNames();

    friend bool operator==(const ColorScheme &, const ColorScheme &) = default;
};
