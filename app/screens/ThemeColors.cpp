#include "ThemeColors.h"

#include <QVariantAnimation>

ThemeColors::ThemeColors(QObject *parent)
    : QObject(parent)
    , m_shown(lightScheme())
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_duration);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        show(ColorScheme::mix(m_from, m_dark ? darkScheme() : lightScheme(), progress.toReal()));
    });
    connect(m_animation, &QAbstractAnimation::stateChanged, this, &ThemeColors::animatingChanged);
}

ThemeColors *ThemeColors::create(QQmlEngine *, QJSEngine *)
{
    // One per engine, owned by it.
    return new ThemeColors;
}

const ColorScheme &ThemeColors::lightScheme()
{
    static const ColorScheme scheme = ColorScheme::fromSeed(QColor::fromRgba(seed), false);
    return scheme;
}

const ColorScheme &ThemeColors::darkScheme()
{
    static const ColorScheme scheme = ColorScheme::fromSeed(QColor::fromRgba(seed), true);
    return scheme;
}

bool ThemeColors::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ThemeColors::setDark(bool dark)
{
    const bool first = !m_set;
    m_set = true;
    if (dark == m_dark && !first)
        return;
    const ColorScheme &target = dark ? darkScheme() : lightScheme();
    m_dark = dark;
    m_animation->stop();
    if (first || m_duration <= 0) {
        show(target);
    } else {
        // A change in the middle of a blend starts from the colours on screen, not from the old scheme.
        m_from = m_shown;
        m_animation->setDuration(m_duration);
        m_animation->start();
    }
    Q_EMIT darkChanged();
}

void ThemeColors::setDuration(int milliseconds)
{
    if (milliseconds == m_duration)
        return;
    m_duration = milliseconds;
    Q_EMIT durationChanged();
}

void ThemeColors::show(const ColorScheme &scheme)
{
    if (scheme == m_shown)
        return;
    m_shown = scheme;
    Q_EMIT colorsChanged();
}
