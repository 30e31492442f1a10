#pragma once

class QWidget;

// Qt's styles draw the focus frame only after the user has pressed Tab in a window;
// focus moved by the program (the first button at start, Enter moving on to the next
// box) stays invisible until then. A window that is driven from the keyboard shows
// where the next key goes from the start.
void ShowKeyboardFocusFromStart(QWidget* window);
