/*
 * Renders SVG files stretched to a rectangle: BannerPicture keeps a renderer it owns as a child
 * for each repaint and turns a left press then release inside it into clicked(); SvgPixmap paints
 * into a transparent pixmap, and SvgIcon collects one per standard side.
 */
#include "BannerPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

BannerPicture::BannerPicture(const QString& svgPath, QWidget* parent)
    : QWidget(parent)
    , Renderer(new QSvgRenderer(svgPath, this))
{
    // The stretched drawing must fill the whole rectangle, whatever its ratio.
    Renderer->setAspectRatioMode(Qt::IgnoreAspectRatio);
    setCursor(Qt::PointingHandCursor);
}

bool BannerPicture::IsValid() const
{
    return Renderer->isValid();
}

void BannerPicture::paintEvent(QPaintEvent*)
{
    // A drawing that failed to load leaves the widget unpainted.
    if (!Renderer->isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Renderer->render(&painter, QRectF(rect()));
}

void BannerPicture::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembered so that a release only counts after a press on this widget.
        Pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BannerPicture::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Releasing outside the picture takes the click back, as with a button.
        const bool click = Pressed && rect().contains(event->position().toPoint());
        Pressed = false;
        event->accept();
        if (click)
            Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

QPixmap SvgPixmap(const QString& svgPath, const QSize& size)
{
    QSvgRenderer renderer(svgPath);
    // An unreadable file or an empty size gives a null pixmap before any painting starts.
    if (!renderer.isValid() || size.isEmpty())
        return {};
    renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon SvgIcon(const QString& svgPath)
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = SvgPixmap(svgPath, QSize(side, side));
        // Sizes whose rendering failed are skipped, so an unreadable file yields an empty icon.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}
