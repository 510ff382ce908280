#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The main screen's stream sidebar as laid out: shown or hidden, its wanted width and the width it is drawn
// with. The wanted width changes only by dragging the divider; the drawn width is the wanted one kept
// within 20 % to 40 % of the body's width, so a width stored from a wider window shows narrower in a
// narrow one and comes back when the window grows. Toggling stores the flag at once; a drag stores the
// width when it ends.
class SidebarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the main screen's state")
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(double wantedWidth READ wantedWidth NOTIFY widthChanged)
    // The width of the body the sidebar sits in, as the view last laid it out.
    Q_PROPERTY(double bodyWidth READ bodyWidth WRITE setBodyWidth NOTIFY widthChanged)
    Q_PROPERTY(double displayedWidth READ displayedWidth NOTIFY widthChanged)

public:
    SidebarState(bool expanded, double wantedWidth, QObject *parent = nullptr);

    bool expanded() const { return _sidebarExpanded; }
    double wantedWidth() const { return _sidebarWidth; }
    double bodyWidth() const { return m_bodyWidth; }
    void setBodyWidth(double width);
    double displayedWidth() const;

    // The toggle: flips the flag and starts storing it.
    Q_INVOKABLE void toggle();
    // One step of a drag of the divider by dx, within the body's latest width; nothing is stored yet.
    Q_INVOKABLE void drag(double dx);
    // The drag ended: starts storing the wanted width.
    Q_INVOKABLE void endDrag();

Q_SIGNALS:
    void expandedChanged();
    void widthChanged();

private:
    double clamped(double width) const;

    bool _sidebarExpanded;
    double _sidebarWidth;
    double m_bodyWidth = 0;
};
