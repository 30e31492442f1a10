#pragma once

// The main window as designed, in twips: its client size, the places of the controls
// its layout table moves, their objectNames, and the widths of the list's columns.
// The window builds itself from these values and the layout table finds its controls
// by these names, so both read one definition.

#include "Twips.h"

#include <QRect>

#include <array>

namespace MainWindowDesign {

// Left, top, width and height in twips, relative to the parent control.
struct TwipsBox
{
    int Left;
    int Top;
    int Width;
    int Height;
};

inline QRect TwipsRect(const TwipsBox& box)
{
    return ::TwipsRect(box.Left, box.Top, box.Width, box.Height);
}

// A control of the window: the objectName it goes by and where it sits.
struct Control
{
    const char* Name;
    TwipsBox Box;
};

// The client area.
inline constexpr int WidthTwips = 9375;
inline constexpr int HeightTwips = 6225;

// The frame around the message list, and inside it the list and the row of
// selection and marking buttons.
inline constexpr Control ListFrame{"ListFrame", {60, 60, 9255, 3195}};
inline constexpr Control MessageList{"MessageList", {120, 240, 9015, 2415}};
inline constexpr Control SelectionButtonBar{"SelectionButtonBar", {120, 2760, 9015, 315}};
// The frame around the protocol log, and the log inside it.
inline constexpr Control LogFrame{"LogFrame", {60, 3360, 9255, 1515}};
inline constexpr Control LogView{"LogView", {120, 240, 9015, 1095}};
// Bottom left: the time-out bar with the banner under it.
inline constexpr Control TickBarAndBannerFrame{"TickBarAndBannerFrame", {60, 4980, 3195, 855}};
inline constexpr Control TickBar{"TickBar", {0, 0, 3015, 375}};
// Bottom right: login, delete, About, help and quit.
inline constexpr Control MainButtonBar{"MainButtonBar", {3660, 4980, 5655, 855}};
// The status bar spans the bottom edge at any size; only its height is fixed.
inline constexpr Control StatusBar{"StatusBar", {0, 5910, 9375, 315}};

// Design widths of the list's columns (Qt's logical sections, from 0): number,
// sender, recipient, subject, date, size, and the three hidden helper cells.
inline constexpr std::array<int, 9> ColumnTwips = {600, 1440, 1440, 3000, 1440, 800, 0, 0, 9};

} // namespace MainWindowDesign
