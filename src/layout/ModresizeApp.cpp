#include "ModresizeApp.h"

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

namespace ModresizeApp {

namespace {

// The growth of the last apply pass. Only the apply pass writes them; the steps read
// them, so a step called on its own uses the growth of the pass before.
float widthDelta = 0.0f;
float heightDelta = 0.0f;

// Set while an apply pass runs. Putting the window back to its design size raises a
// resize of its own; the pass that is already running lays the controls out for
// exactly that size, so the nested one is skipped. Without this a platform that
// refuses the size (a maximized window on a small screen) would recurse forever.
bool applying = false;

const Rule mainWindowRules[] = {
    Rule("Frame2").GrowWidth(Whole).GrowHeight(Whole),
    Rule("LV").GrowWidth(Whole).GrowHeight(Whole),
    Rule("Frame3").ShiftTop(Whole).GrowWidth(Whole),
    Rule("T").GrowWidth(Whole),
    Rule("Frame4").ShiftLeft(Whole).ShiftTop(Whole),
    Rule("Frame5").ShiftLeft(Whole).ShiftTop(Whole),
    Rule("Frame6").ShiftTop(Whole),
    Rule("LV", 1).GrowWidth(OneThird), // "Von:"
    Rule("LV", 2).GrowWidth(OneThird), // "An:"
    Rule("LV", 3).GrowWidth(OneThird), // "Betreff:"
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

float WidthDelta()
{
    return widthDelta;
}

float HeightDelta()
{
    return heightDelta;
}

void SaveDesignGeometry(QWidget* control, int kind)
{
    if (!control)
        return;
    const bool full = kind != KindLeftWidth;
    const float left = float(PixelsToTwips(control->x()));
    const float top = full ? float(PixelsToTwips(control->y())) : 0.0f;
    const float width = float(PixelsToTwips(control->width()));
    const float height = full ? float(PixelsToTwips(control->height())) : 0.0f;
    control->setProperty(TagProperty, Record(left, top, width, height));
}

void SaveColumnDesignGeometry(QWidget* list, int column)
{
    if (!list)
        return;
    // A column has only a left and a width (KindLeftWidth); its Top and Height
    // fields are 0. A list without a header, or a column it lacks, records zeros.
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

void ShiftLeft(QWidget* control, float factor)
{
    control->move(Target(DesignLeft(control), factor, widthDelta), control->y());
}

void ShiftTop(QWidget* control, float factor)
{
    control->move(control->x(), Target(DesignTop(control), factor, heightDelta));
}

void GrowWidth(QWidget* control, float factor)
{
    control->resize(Target(DesignWidth(control), factor, widthDelta), control->height());
}

void GrowHeight(QWidget* control, float factor)
{
    control->resize(control->width(), Target(DesignHeight(control), factor, heightDelta));
}

void ShiftLeftTop(QWidget* control, float horizontalFactor, float verticalFactor)
{
    ShiftLeft(control, horizontalFactor);
    ShiftTop(control, verticalFactor);
}

void GrowWidthHeight(QWidget* control, float horizontalFactor, float verticalFactor)
{
    GrowWidth(control, horizontalFactor);
    GrowHeight(control, verticalFactor);
}

void GrowColumnWidth(QWidget* list, int column, float factor)
{
    if (QHeaderView* header = ColumnHeader(list))
        header->resizeSection(column, Target(DesignColumnWidth(list, column), factor, widthDelta));
}

void ResizeForm(QWidget* form, int mode)
{
    ResizeForm(form, mode, MainWindowRules());
}

void ResizeForm(QWidget* form, int mode, std::span<const Rule> rules)
{
    if (!form)
        return;

    if (mode == RecordMode) {
        SaveDesignGeometry(form, KindAll);
        for (const Rule& rule : rules) {
            QWidget* control = Child(form, rule);
            if (!control) {
                qWarning("ModresizeApp: the form has no control named \"%s\"", rule.control);
                continue;
            }
            if (rule.column < 0)
                SaveDesignGeometry(control, KindAll);
        }
        // Columns last, once every control is recorded.
        for (const Rule& rule : rules) {
            if (rule.column >= 0)
                if (QWidget* list = Child(form, rule))
                    SaveColumnDesignGeometry(list, rule.column);
        }
        // Qt keeps the user from dragging the window below its design size; the
        // apply pass below still puts it back should a platform ignore this.
        form->setMinimumSize(form->size());
        return;
    }

    // A minimized window reports a size that has nothing to do with the layout;
    // restoring it brings the next pass. And without a record there is nothing to
    // lay out from: every control would collapse to zero.
    if (form->isMinimized() || RecordOf(form).isEmpty() || applying)
        return;
    const QScopedValueRollback<bool> guard(applying, true);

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
    widthDelta = dw;
    heightDelta = dh;

    for (const Rule& rule : rules) {
        QWidget* control = Child(form, rule);
        if (!control)
            continue;
        if (rule.column >= 0) {
            if (rule.growWidth)
                GrowColumnWidth(control, rule.column, *rule.growWidth);
            continue;
        }
        if (rule.shiftLeft)
            ShiftLeft(control, *rule.shiftLeft);
        if (rule.shiftTop)
            ShiftTop(control, *rule.shiftTop);
        if (rule.growWidth)
            GrowWidth(control, *rule.growWidth);
        if (rule.growHeight)
            GrowHeight(control, *rule.growHeight);
    }
}

} // namespace ModresizeApp
