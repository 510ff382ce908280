#include "ThemeColors.h"

#include <QVariantAnimation>

namespace {

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

ThemeColors::ThemeColors(QObject *parent)
    : QQmlPropertyMap(this, parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_duration);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        blend(m_from, m_dark ? darkScheme() : lightScheme(), progress.toReal());
    });
    connect(m_animation, &QAbstractAnimation::stateChanged, this, &ThemeColors::animatingChanged);
    show(lightScheme());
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
    // A change in the middle of a blend starts from the colours on screen, not from the old scheme.
    QHash<QString, QColor> shown;
    for (const QString &role : ColorScheme::roleNames())
        shown.insert(role, color(role));
    m_dark = dark;
    m_animation->stop();
    if (first || m_duration <= 0) {
        show(target);
    } else {
        m_from = shown;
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
    for (const QString &role : ColorScheme::roleNames())
        insert(role, scheme.role(role));
}

void ThemeColors::blend(const QHash<QString, QColor> &from, const ColorScheme &to, qreal progress)
{
    for (const QString &role : ColorScheme::roleNames())
        insert(role, mix(from.value(role), to.role(role), progress));
}
