#include "ProportionalLayout.h"

#include "MainWindowDesign.h"
#include "TextUtil.h"
#include "Twips.h"

#include <QHeaderView>
#include <QLocale>
#include <QScopedValueRollback>
#include <QString>
#include <QTableView>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace ProportionalLayout {

namespace {

namespace Design = MainWindowDesign;

const Rule mainWindowRules[] = {
    // The list takes two thirds of the extra height and the log the last third, so a
    // tall window shows more of the log than its four design lines.
    Rule(Design::ListFrame.Name).GrowWidth(Whole).GrowHeight(TwoThirds),
    Rule(Design::MessageList.Name).GrowWidth(Whole).GrowHeight(TwoThirds),
    Rule(Design::LogFrame.Name).ShiftTop(TwoThirds).GrowWidth(Whole).GrowHeight(OneThird),
    Rule(Design::LogView.Name).GrowWidth(Whole).GrowHeight(OneThird),
    Rule(Design::SelectionButtonBar.Name).ShiftLeft(Whole).ShiftTop(TwoThirds),
    Rule(Design::MainButtonBar.Name).ShiftLeft(Whole).ShiftTop(Whole),
    Rule(Design::TickBarAndBannerFrame.Name).ShiftTop(Whole),
    Rule(Design::MessageList.Name, 1).GrowWidth(OneThird), // "Von:"
    Rule(Design::MessageList.Name, 2).GrowWidth(OneThird), // "An:"
    Rule(Design::MessageList.Name, 3).GrowWidth(OneThird), // "Betreff:"
};

const char* const TagProperty = "Tag";

QByteArray ColumnTagProperty(int column)
{
    return QByteArrayLiteral("ColumnTag") + QByteArray::number(column);
}

// The user's number format, but without group separators: "9.255" would read back
// as 9 through the leading-number conversion of the widths.
QLocale RecordLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

QString FormatValue(const QLocale& locale, float value)
{
    // Whole twips, which is all that pixel geometry ever gives, carry no decimals.
    // Nine significant digits bring any other float back unchanged.
    if (value == std::trunc(value) && std::fabs(value) < 1e9f)
        return locale.toString(double(value), 'f', 0);
    return locale.toString(double(value), 'g', 9);
}

QString Record(float left, float top, float width, float height)
{
    const QLocale locale = RecordLocale();
    const QString colon = QStringLiteral(":");
    return FormatValue(locale, left) + colon + FormatValue(locale, top) + colon +
           FormatValue(locale, width) + colon + FormatValue(locale, height);
}

QString RecordOf(const QWidget* control)
{
    return control ? control->property(TagProperty).toString() : QString();
}

QString RecordOf(const QWidget* list, int column)
{
    return list ? list->property(ColumnTagProperty(column).constData()).toString() : QString();
}

// Left and Top were written in the user's number format and are read back in it,
// so a negative window position survives a locale with its own minus sign.
float LocaleField(const QString& record, int index)
{
    bool ok = false;
    const float value = QLocale().toFloat(GetField(record, index, QStringLiteral(":"), CompareExact), &ok);
    return ok ? value : 0.0f;
}

// Widths and heights are read with the leading-number conversion, as everywhere
// else sizes are read from text; an empty field gives 0.
float LeadingField(const QString& record, int index)
{
    return float(LeadingNumber(GetField(record, index, QStringLiteral(":"), CompareExact)));
}

// Design value plus the factor's share of the growth. The sum is taken in double and
// kept as a float, the precision the record has; only then does it become pixels.
int Target(float design, float factor, float delta)
{
    const double share = factor == Whole ? double(delta) : double(factor) * double(delta);
    const float twips = float(double(design) + share);
    return TwipsToPixels(twips);
}

QWidget* Child(QWidget* form, const Rule& rule)
{
    if (!rule.control)
        return nullptr;
    return form->findChild<QWidget*>(QString::fromLatin1(rule.control));
}

} // namespace

std::span<const Rule> MainWindowRules()
{
    return mainWindowRules;
}

QHeaderView* ColumnHeader(QWidget* list)
{
    if (auto* tree = qobject_cast<QTreeView*>(list))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(list))
        return table->horizontalHeader();
    return qobject_cast<QHeaderView*>(list);
}

void SaveDesignGeometry(QWidget* control)
{
    if (!control)
        return;
    control->setProperty(TagProperty,
                         Record(float(PixelsToTwips(control->x())), float(PixelsToTwips(control->y())),
                                float(PixelsToTwips(control->width())),
                                float(PixelsToTwips(control->height()))));
}

void SaveColumnDesignGeometry(QWidget* list, int column)
{
    if (!list)
        return;
    // A column has only a left and a width; its Top and Height fields are 0. A list without a header, or a column it lacks, records zeros.
    QHeaderView* header = ColumnHeader(list);
    float left = 0.0f;
    float width = 0.0f;
    if (header && column >= 0 && column < header->count()) {
        left = float(PixelsToTwips(header->sectionPosition(column)));
        width = float(PixelsToTwips(header->sectionSize(column)));
    }
    list->setProperty(ColumnTagProperty(column).constData(), Record(left, 0.0f, width, 0.0f));
}

float DesignLeft(QWidget* control)
{
    return LocaleField(RecordOf(control), 1);
}

float DesignTop(QWidget* control)
{
    return LocaleField(RecordOf(control), 2);
}

float DesignWidth(QWidget* control)
{
    return LeadingField(RecordOf(control), 3);
}

float DesignHeight(QWidget* control)
{
    return LeadingField(RecordOf(control), 4);
}

float DesignColumnLeft(QWidget* list, int column)
{
    return LocaleField(RecordOf(list, column), 1);
}

float DesignColumnWidth(QWidget* list, int column)
{
    return LeadingField(RecordOf(list, column), 3);
}

FormLayout::FormLayout(std::span<const Rule> rules)
    : rules_(rules)
{
}

void FormLayout::ShiftLeftTop(QWidget* control, std::optional<float> horizontalFactor,
                              std::optional<float> verticalFactor) const
{
    if (!horizontalFactor && !verticalFactor)
        return;
    const int left = horizontalFactor ? Target(DesignLeft(control), *horizontalFactor, widthDelta_) : control->x();
    const int top = verticalFactor ? Target(DesignTop(control), *verticalFactor, heightDelta_) : control->y();
    control->move(left, top);
}

void FormLayout::GrowWidthHeight(QWidget* control, std::optional<float> horizontalFactor,
                                 std::optional<float> verticalFactor) const
{
    if (!horizontalFactor && !verticalFactor)
        return;
    const int width =
        horizontalFactor ? Target(DesignWidth(control), *horizontalFactor, widthDelta_) : control->width();
    const int height =
        verticalFactor ? Target(DesignHeight(control), *verticalFactor, heightDelta_) : control->height();
    control->resize(width, height);
}

void FormLayout::GrowColumnWidth(QWidget* list, int column, float factor) const
{
    if (QHeaderView* header = ColumnHeader(list))
        header->resizeSection(column, Target(DesignColumnWidth(list, column), factor, widthDelta_));
}

void FormLayout::ResizeForm(QWidget* form, ResizeMode mode)
{
    if (!form)
        return;
    if (mode == ResizeMode::Record)
        Record(form);
    else
        Apply(form);
}

void FormLayout::Record(QWidget* form) const
{
    SaveDesignGeometry(form);
    for (const Rule& rule : rules_) {
        QWidget* control = Child(form, rule);
        if (!control) {
            qWarning("ProportionalLayout: the form has no control named \"%s\"", rule.control);
            continue;
        }
        if (rule.column < 0)
            SaveDesignGeometry(control);
    }
    // Columns last, once every control is recorded.
    for (const Rule& rule : rules_) {
        if (rule.column >= 0)
            if (QWidget* list = Child(form, rule))
                SaveColumnDesignGeometry(list, rule.column);
    }
    // Qt keeps the user from dragging the window below its design size; the apply
    // pass still puts it back should a platform ignore this.
    form->setMinimumSize(form->size());
}

void FormLayout::Apply(QWidget* form)
{
    // A minimized window reports a size that has nothing to do with the layout;
    // restoring it brings the next pass. And without a record there is nothing to
    // lay out from: every control would collapse to zero.
    if (form->isMinimized() || RecordOf(form).isEmpty() || applying_)
        return;
    const QScopedValueRollback<bool> guard(applying_, true);

    const float designWidth = DesignWidth(form);
    const float designHeight = DesignHeight(form);
    float dw = float(PixelsToTwips(form->width())) - designWidth;
    float dh = float(PixelsToTwips(form->height())) - designHeight;
    // Each axis on its own: a window too narrow but tall enough keeps its height.
    int width = form->width();
    int height = form->height();
    if (dw < 0) {
        dw = 0;
        width = TwipsToPixels(designWidth);
    }
    if (dh < 0) {
        dh = 0;
        height = TwipsToPixels(designHeight);
    }
    if (width != form->width() || height != form->height())
        form->resize(width, height);
    // The operations read the growth from here, so one called on its own later uses
    // the growth of this pass.
    widthDelta_ = dw;
    heightDelta_ = dh;

    for (const Rule& rule : rules_) {
        QWidget* control = Child(form, rule);
        if (!control)
            continue;
        if (rule.column >= 0) {
            if (rule.growWidth)
                GrowColumnWidth(control, rule.column, *rule.growWidth);
            continue;
        }
        ShiftLeftTop(control, rule.shiftLeft, rule.shiftTop);
        GrowWidthHeight(control, rule.growWidth, rule.growHeight);
    }
}

} // namespace ProportionalLayout
