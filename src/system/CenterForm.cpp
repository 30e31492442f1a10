/*
 * Centres a window on its screen, or on the primary one, working in twips and converting back to
 * pixels.
 */
#include "CenterForm.h"

#include "TextUtil.h"
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

int CenterOffset(double screen, double window)
{
    // Example: 1000 twips of screen and 401 of frame give 599, halved to 299 by integer division.
    return int(RoundHalfEven(screen - window) / 2);
}

void CenterForm(QWidget* form)
{
    if (!form)
        return;
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = form->frameGeometry();
    const int left = CenterOffset(PixelsToTwips(area.width()), PixelsToTwips(frame.width()));
    const int top = CenterOffset(PixelsToTwips(area.height()), PixelsToTwips(frame.height()));
    form->move(area.x() + TwipsToPixels(left), area.y() + TwipsToPixels(top));
}
