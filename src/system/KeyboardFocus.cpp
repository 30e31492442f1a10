#include "KeyboardFocus.h"

#include <QEvent>
#include <QWidget>

namespace {

// Showing a window resets the flag, so it is set again each time the window shows.
class FocusShownOnShow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            static_cast<QWidget*>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

} // namespace

void ShowKeyboardFocusFromStart(QWidget* window)
{
    if (!window)
        return;
    QWidget* top = window->window();
    top->installEventFilter(new FocusShownOnShow(top));
}
