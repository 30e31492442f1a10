#pragma once

// Proportional layout of the main window.
//
// The layout works by difference, not by ratio. Once, while the window still has its
// design size, every participating control's geometry is recorded in the control
// itself. On every later resize the window's growth over that design size is taken
// once, and each control is set to its recorded geometry plus the whole growth, a
// share of it, or nothing. Every pass starts from the recorded values, so resizing to
// and fro never accumulates rounding drift, and shrinking back to the design size
// gives back the design geometry exactly.
//
// All values are twips (1/1440 inch) held as 32-bit floats; they turn into pixels
// only where a widget is read or set.
//
// Which control does what is data: a table of Rule lines naming the form's children
// by objectName. MainWindowRules() is the table of the main window; a form only has
// to give its children those names and keep a FormLayout that it calls on resizes.

#include <QtGlobal>

#include <optional>
#include <span>

class QHeaderView;
class QWidget;

namespace ProportionalLayout {

// What ResizeForm does: record the design geometry, or lay out for the current size.
enum class ResizeMode { Record, Apply };

// Share factors of the growth. 0 stands for the whole growth, any other value for
// that fraction of it. OneThird is the float nearest to 1/3, so a third of a 300
// twips growth comes out as 100 (and TwoThirds of it as 200).
inline constexpr float Whole = 0.0f;
inline constexpr float OneThird = 1.0f / 3.0f;
inline constexpr float TwoThirds = 2.0f / 3.0f;

// One line of a layout table. `control` is the objectName of a child widget of the
// form. With `column` left at -1 the line moves and sizes that widget; with a column
// (Qt's logical section, counted from 0) it widens that column of the widget's
// header (a QTreeView, a QTableView or a QHeaderView), and only the width counts.
// An empty factor leaves that property alone; Whole or a fraction makes it follow
// the width growth (Left, Width) or the height growth (Top, Height). Lines are
// written as chains:
//     Rule("LogFrame").ShiftTop(Whole).GrowWidth(Whole)
//     Rule("MessageList", 1).GrowWidth(OneThird)
struct Rule
{
    const char* control;
    int column;
    std::optional<float> shiftLeft;
    std::optional<float> shiftTop;
    std::optional<float> growWidth;
    std::optional<float> growHeight;

    constexpr explicit Rule(const char* controlName, int columnIndex = -1)
        : control(controlName), column(columnIndex)
    {
    }
    constexpr Rule ShiftLeft(float factor) const { return With(&Rule::shiftLeft, factor); }
    constexpr Rule ShiftTop(float factor) const { return With(&Rule::shiftTop, factor); }
    constexpr Rule GrowWidth(float factor) const { return With(&Rule::growWidth, factor); }
    constexpr Rule GrowHeight(float factor) const { return With(&Rule::growHeight, factor); }

private:
    constexpr Rule With(std::optional<float> Rule::*member, float factor) const
    {
        Rule copy = *this;
        copy.*member = factor;
        return copy;
    }
};

// The main window's table (its controls are named in MainWindowDesign.h), in the
// order the steps are applied:
//   ListFrame and MessageList grow in width, and in height by two thirds;
//   LogFrame moves down by two thirds and grows in width, and in height by a third;
//   LogView grows in width, and in height by a third; its frame moves it down;
//   SelectionButtonBar moves right, and down by two thirds (with the list's bottom);
//   MainButtonBar moves right and down;
//   TickBarAndBannerFrame moves down;
//   MessageList columns 1, 2, 3 (sender, recipient, subject) each widen by a third.
// Everything else - the controls inside the frames, the status bar, the other
// columns, the window's position - is left alone.
std::span<const Rule> MainWindowRules();

// Records a control's current geometry as its design geometry, as the text
// "Left:Top:Width:Height" in the control's dynamic property "Tag", in the user's
// number format without group separators (whole twips have no decimals).
void SaveDesignGeometry(QWidget* control);
// The same for one column of a list's header (logical section, from 0): Left and
// Width, with Top and Height written as 0. The text goes into the list's dynamic
// property "ColumnTag<column>".
void SaveColumnDesignGeometry(QWidget* list, int column);

// Fields of the recorded geometry (0 when nothing was recorded). Left and Top are
// read in the user's number format, Width and Height as the number the field begins
// with.
float DesignLeft(QWidget* control);
float DesignTop(QWidget* control);
float DesignWidth(QWidget* control);
float DesignHeight(QWidget* control);
float DesignColumnLeft(QWidget* list, int column);
float DesignColumnWidth(QWidget* list, int column);

// The header whose sections are a list's columns: a QTreeView's header, a
// QTableView's horizontal header, or the widget itself when it is a QHeaderView.
// nullptr for anything else.
QHeaderView* ColumnHeader(QWidget* list);

// The layout of one form: its table, and the growth of the form's last apply pass.
// The form owns it; the design geometry itself sits in the controls.
class FormLayout
{
public:
    explicit FormLayout(std::span<const Rule> rules = MainWindowRules());

    // ResizeMode::Record: records the design geometry of the form's client area, of
    // every control named in the table and of the columns it names, and makes the
    // design size the form's minimum size. Call it once, after the controls are
    // placed and the form has its design size, before the first apply.
    // ResizeMode::Apply: lays the controls out for the form's current size. A form
    // smaller than its design size on an axis is set back to the design size on that
    // axis. Does nothing while the form is minimized, or when nothing has been
    // recorded yet.
    void ResizeForm(QWidget* form, ResizeMode mode);

    // The growth of the form over its design size in the last apply pass (twips,
    // never negative).
    float WidthDelta() const { return widthDelta_; }
    float HeightDelta() const { return heightDelta_; }

    // The operations a table line is made of. Each sets the named properties to their
    // design value plus the factor's share of WidthDelta() (Left, Width) or
    // HeightDelta() (Top, Height); a property without a factor is left as it is.
    void ShiftLeftTop(QWidget* control, std::optional<float> horizontalFactor,
                      std::optional<float> verticalFactor) const;
    void GrowWidthHeight(QWidget* control, std::optional<float> horizontalFactor,
                         std::optional<float> verticalFactor) const;
    // Width of one column of a list's header.
    void GrowColumnWidth(QWidget* list, int column, float factor) const;

private:
    void Record(QWidget* form) const;
    void Apply(QWidget* form);

    std::span<const Rule> rules_;
    float widthDelta_ = 0.0f;
    float heightDelta_ = 0.0f;
    // Set while an apply pass runs. Putting the window back to its design size raises
    // a resize of its own; the pass that is already running lays the controls out for
    // exactly that size, so the nested one is skipped. Without this a platform that
    // refuses the size (a maximized window on a small screen) would recurse forever.
    bool applying_ = false;
};

} // namespace ProportionalLayout
