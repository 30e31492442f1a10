#pragma once

class QWidget;

// The position, in twips, that centres an extent of `window` twips on `screen` twips:
// the difference rounded half to even, halved and cut toward zero. A window larger
// than the screen gets a negative position.
int CenterOffset(double screen, double window);

// Centres a top-level window on the screen it belongs to (the primary screen when it
// has none yet).
void CenterForm(QWidget* form);
