#include "SidebarState.h"

#include "Settings.h"
#include "UnawaitedTask.h"

#include <algorithm>

SidebarState::SidebarState(bool expanded, double wantedWidth, QObject *parent)
    : QObject(parent)
    , _sidebarExpanded(expanded)
    , _sidebarWidth(wantedWidth)
{ }

void SidebarState::setBodyWidth(double width)
{
    if (width == m_bodyWidth)
        return;
    m_bodyWidth = width;
    Q_EMIT widthChanged();
}

double SidebarState::clamped(double width) const
{
    return std::clamp(width, 0.2 * m_bodyWidth, 0.4 * m_bodyWidth);
}

double SidebarState::displayedWidth() const
{
    return clamped(_sidebarWidth);
}

void SidebarState::toggle()
{
    _sidebarExpanded = !_sidebarExpanded;
    Q_EMIT expandedChanged();
    startUnawaited(Settings::setSidebarExpanded(_sidebarExpanded), "sidebar preference");
}

void SidebarState::drag(double dx)
{
    _sidebarWidth = clamped(_sidebarWidth + dx);
    Q_EMIT widthChanged();
}

void SidebarState::endDrag()
{
    startUnawaited(Settings::setSidebarWidth(_sidebarWidth), "sidebar preference");
}
