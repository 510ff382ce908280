#pragma once

#include "ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QVariantAnimation;

// The colours of the current theme as QML sees them: every role of the Material 3 scheme as a typed
// property of its own (ThemeColors.primary, ThemeColors.onSurfaceVariant, ...), for the light or the dark
// scheme of the application's seed colour. A change of `dark` blends every role from the colours shown to
// the new scheme over `duration` milliseconds, so the whole window changes theme in one smooth step; the
// first value set is applied at once, since the window's first theme is not a change.
class ThemeColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

    // The roles, all changing together.
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY colorsChanged)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor inverseOnSurface READ inverseOnSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor background READ background NOTIFY colorsChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryFixed READ primaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryFixedDim READ primaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryFixed READ onPrimaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimaryFixedVariant READ onPrimaryFixedVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryFixed READ secondaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondaryFixedDim READ secondaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryFixed READ onSecondaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSecondaryFixedVariant READ onSecondaryFixedVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryFixed READ tertiaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiaryFixedDim READ tertiaryFixedDim NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryFixed READ onTertiaryFixed NOTIFY colorsChanged)
    Q_PROPERTY(QColor onTertiaryFixedVariant READ onTertiaryFixedVariant NOTIFY colorsChanged)

public:
    // The seed of both schemes: deep purple.
    static constexpr QRgb seed = 0xFF673AB7;
    static constexpr int defaultDuration = 200;

    explicit ThemeColors(QObject *parent = nullptr);
    static ThemeColors *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static const ColorScheme &lightScheme();
    static const ColorScheme &darkScheme();

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    int duration() const { return m_duration; }
    void setDuration(int milliseconds);
    bool animating() const;

    // The colours as currently shown (mid-blend while animating).
    const ColorScheme &shown() const { return m_shown; }
    // The role called `role` as currently shown; invalid for an unknown name.
    QColor color(const QString &role) const { return m_shown.role(role); }

    QColor primary() const { return m_shown.primary; }
    QColor onPrimary() const { return m_shown.onPrimary; }
    QColor primaryContainer() const { return m_shown.primaryContainer; }
    QColor onPrimaryContainer() const { return m_shown.onPrimaryContainer; }
    QColor secondary() const { return m_shown.secondary; }
    QColor onSecondary() const { return m_shown.onSecondary; }
    QColor secondaryContainer() const { return m_shown.secondaryContainer; }
    QColor onSecondaryContainer() const { return m_shown.onSecondaryContainer; }
    QColor tertiary() const { return m_shown.tertiary; }
    QColor onTertiary() const { return m_shown.onTertiary; }
    QColor tertiaryContainer() const { return m_shown.tertiaryContainer; }
    QColor onTertiaryContainer() const { return m_shown.onTertiaryContainer; }
    QColor error() const { return m_shown.error; }
    QColor onError() const { return m_shown.onError; }
    QColor errorContainer() const { return m_shown.errorContainer; }
    QColor onErrorContainer() const { return m_shown.onErrorContainer; }
    QColor surface() const { return m_shown.surface; }
    QColor onSurface() const { return m_shown.onSurface; }
    QColor surfaceVariant() const { return m_shown.surfaceVariant; }
    QColor onSurfaceVariant() const { return m_shown.onSurfaceVariant; }
    QColor surfaceDim() const { return m_shown.surfaceDim; }
    QColor surfaceBright() const { return m_shown.surfaceBright; }
    QColor surfaceContainerLowest() const { return m_shown.surfaceContainerLowest; }
    QColor surfaceContainerLow() const { return m_shown.surfaceContainerLow; }
    QColor surfaceContainer() const { return m_shown.surfaceContainer; }
    QColor surfaceContainerHigh() const { return m_shown.surfaceContainerHigh; }
    QColor surfaceContainerHighest() const { return m_shown.surfaceContainerHighest; }
    QColor outline() const { return m_shown.outline; }
    QColor outlineVariant() const { return m_shown.outlineVariant; }
    QColor shadow() const { return m_shown.shadow; }
    QColor scrim() const { return m_shown.scrim; }
    QColor inverseSurface() const { return m_shown.inverseSurface; }
    QColor inverseOnSurface() const { return m_shown.inverseOnSurface; }
    QColor inversePrimary() const { return m_shown.inversePrimary; }
    QColor background() const { return m_shown.background; }
    QColor onBackground() const { return m_shown.onBackground; }
    QColor surfaceTint() const { return m_shown.surfaceTint; }
    QColor primaryFixed() const { return m_shown.primaryFixed; }
    QColor primaryFixedDim() const { return m_shown.primaryFixedDim; }
    QColor onPrimaryFixed() const { return m_shown.onPrimaryFixed; }
    QColor onPrimaryFixedVariant() const { return m_shown.onPrimaryFixedVariant; }
    QColor secondaryFixed() const { return m_shown.secondaryFixed; }
    QColor secondaryFixedDim() const { return m_shown.secondaryFixedDim; }
    QColor onSecondaryFixed() const { return m_shown.onSecondaryFixed; }
    QColor onSecondaryFixedVariant() const { return m_shown.onSecondaryFixedVariant; }
    QColor tertiaryFixed() const { return m_shown.tertiaryFixed; }
    QColor tertiaryFixedDim() const { return m_shown.tertiaryFixedDim; }
    QColor onTertiaryFixed() const { return m_shown.onTertiaryFixed; }
    QColor onTertiaryFixedVariant() const { return m_shown.onTertiaryFixedVariant; }

Q_SIGNALS:
    void darkChanged();
    void durationChanged();
    void animatingChanged();
    void colorsChanged();

private:
    void show(const ColorScheme &scheme);

    bool m_dark = false;
    bool m_set = false;
    int m_duration = defaultDuration;
    ColorScheme m_shown;
    ColorScheme m_from;
    QVariantAnimation *m_animation;
};
