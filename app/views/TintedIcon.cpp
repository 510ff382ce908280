#include "TintedIcon.h"

#include <QImage>
#include <QPainter>
#include <QQmlFile>
#include <QQuickWindow>

TintedIcon::TintedIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{ }

void TintedIcon::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_renderer.load(QQmlFile::urlToLocalFileOrQrc(source));
    update();
    Q_EMIT sourceChanged();
}

void TintedIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void TintedIcon::paint(QPainter *painter)
{
    const QRectF box = boundingRect();
    if (!m_renderer.isValid() || box.isEmpty())
        return;
    // The shapes are drawn on their own first: painting the colour over them with SourceIn keeps only
    // their coverage, whatever colours the file gives them.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter shapes(&image);
    shapes.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&shapes, QRectF(QPointF(), box.size()));
    shapes.setCompositionMode(QPainter::CompositionMode_SourceIn);
    shapes.fillRect(QRectF(QPointF(), box.size()), m_color);
    shapes.end();
    painter->drawImage(box.topLeft(), image);
}
