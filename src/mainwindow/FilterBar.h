#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// "Filter:" and its text box, kept just above a list and as wide as it: the window's
// proportional layout moves and sizes the list, and the bar follows.
class FilterBar : public QWidget
{
    Q_OBJECT

public:
    // Takes the top of `list`'s place inside the list's parent; the list gives up
    // that height.
    explicit FilterBar(QWidget* list);

    QLineEdit* Edit() const { return TextBox; }
    // Ctrl+F: the text box gets the focus with its text selected.
    void FocusText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowList();

    QWidget* List;
    QLabel* Caption;
    QLineEdit* TextBox;
};
