#pragma once

// Pictures drawn from our SVG resources: a clickable banner that works as a link,
// and the same drawings as pixmaps and window icons.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QSvgRenderer;

// A picture stretched to the widget's size (the aspect ratio follows the widget, as
// designed), with a hand cursor so that it reads as a link. A left click, pressed
// and released over the picture, emits clicked().
class BannerPicture : public QWidget
{
    Q_OBJECT

public:
    explicit BannerPicture(const QString& svgPath, QWidget* parent = nullptr);

    // False when the drawing could not be read; the widget then stays blank.
    bool IsValid() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSvgRenderer* Renderer;
    bool Pressed = false;
};

// The drawing rendered to exactly size pixels, stretched; a null pixmap when the
// file cannot be read.
QPixmap SvgPixmap(const QString& svgPath, const QSize& size);

// A window icon holding the drawing at the usual icon sizes. Rendered here rather
// than left to Qt's SVG icon plugin, which a minimal installation may lack.
QIcon SvgIcon(const QString& svgPath);
