#pragma once

#include "ColorScheme.h"

#include <QColor>
#include <QHash>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QVariantAnimation;

// The colours of the current theme as QML sees them: every role of the Material 3 scheme under its own
// name (ThemeColors.primary, ThemeColors.onSurfaceVariant, ...), for the light or the dark scheme of the
// application's seed colour. A change of `dark` blends every role from the old scheme to the new one over
// `duration` milliseconds, so the whole window changes theme in one smooth step; the first value set is
// applied at once, since the window's first theme is not a change.
class ThemeColors : public QQmlPropertyMap
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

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

    // The role as currently shown (mid-blend while animating); invalid for an unknown name.
    QColor color(const QString &role) const { return value(role).value<QColor>(); }

Q_SIGNALS:
    void darkChanged();
    void durationChanged();
    void animatingChanged();

private:
    void show(const ColorScheme &scheme);
    void blend(const QHash<QString, QColor> &from, const ColorScheme &to, qreal progress);

    bool m_dark = false;
    bool m_set = false;
    int m_duration = defaultDuration;
    QHash<QString, QColor> m_from;
    QVariantAnimation *m_animation;
};
