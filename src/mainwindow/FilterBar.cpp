/*
 * Builds a "Filter:" caption and text box, takes the bar's height plus a gap off the top of the
 * given list, and places itself in that space. From then on it watches the list's moves and
 * resizes, so that whatever moves or sizes the list, the bar stays directly above it and exactly
 * as wide.
 */
#include "FilterBar.h"

#include "Twips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// The bar's height and the gap below it, in the window's design units.
constexpr int BarTwips = 300;
constexpr int GapTwips = 60;

} // namespace

FilterBar::FilterBar(QWidget* list)
    : QWidget(list->parentWidget())
    , List(list)
{
    setObjectName(QStringLiteral("FilterBar"));
    setFont(list->font());
    Caption = new QLabel(QStringLiteral("&Filter:"), this);
    TextBox = new QLineEdit(this);
    TextBox->setObjectName(QStringLiteral("FilterEdit"));
    TextBox->setClearButtonEnabled(true);
    TextBox->setPlaceholderText(QStringLiteral("Absender, Empfänger oder Betreff enthält …"));
    TextBox->setToolTip(QStringLiteral(
        "Zeigt nur die Nachrichten, deren Absender, Empfänger oder Betreff diesen Text enthält (Strg+F)"));
    Caption->setBuddy(TextBox);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Caption);
    layout->addWidget(TextBox, 1);

    // The list's top moves down by bar plus gap while its bottom stays. FollowList must come after
    // this, because it places the bar against the list's new top.
    const int taken = TwipsToPixels(BarTwips + GapTwips);
    List->setGeometry(List->geometry().adjusted(0, taken, 0, 0));
    FollowList();
    List->installEventFilter(this);
}

void FilterBar::FocusText()
{
    TextBox->setFocus(Qt::ShortcutFocusReason);
    TextBox->selectAll();
}

void FilterBar::FollowList()
{
    const QRect list = List->geometry();
    const int height = TwipsToPixels(BarTwips);
    // The bar's bottom ends one gap above the list's top, and the bar shares the list's left edge
    // and width.
    setGeometry(list.left(), list.top() - TwipsToPixels(GapTwips) - height, list.width(), height);
}

bool FilterBar::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on to the base class, so the list handles its own moves and resizes as
    // usual.
    if (watched == List && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        FollowList();
    return QWidget::eventFilter(watched, event);
}
