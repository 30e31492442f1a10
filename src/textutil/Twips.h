#pragma once

#include <QRect>
#include <QtGlobal>
#include <cmath>

// Window geometry of the program is designed in twips (1/1440 inch). At 96 dpi a
// logical pixel is 15 twips; Qt's logical pixels already follow the screen's scale,
// so the factor stays fixed.
inline constexpr int TwipsPerPixel = 15;

inline int TwipsToPixels(double twips)
{
    return int(std::lround(twips / TwipsPerPixel));
}

inline double PixelsToTwips(int pixels)
{
    return double(pixels) * TwipsPerPixel;
}

// A rectangle designed in twips, in logical pixels: each edge value is converted on
// its own, so a control placed at the same design values always lands on the same
// pixels whatever its neighbours are.
inline QRect TwipsRect(double left, double top, double width, double height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
