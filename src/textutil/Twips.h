#pragma once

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
