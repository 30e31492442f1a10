/*
 * A fixed-size window that shows one message's received text, as a readable preview or, with the
 * raw check box ticked, as the server sent it. SetText keeps the text and ShowText rebuilds the
 * view from it whenever the text or the check box changes. At construction the text colour is
 * derived from the palette so that it reaches a contrast ratio of 4.5 against the background.
 */
#include "BodyForm.h"

#include "KeyboardFocus.h"
#include "MessageListModel.h"
#include "Mime.h"
#include "Pop3Session.h"
#include "Twips.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>

namespace {
// Relative luminance as the accessibility guidelines define it.
double Luminance(const QColor& c)
{
    // Each gamma-encoded channel from 0 to 1 is made linear before weighting; small values are
    // scaled straight, the rest follow the power curve.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

BodyForm::BodyForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , BodyText(new QPlainTextEdit(this))
    , RawCheck(new QCheckBox(QStringLiteral("Rohtext"), this))
    , OkButton(new QPushButton(QStringLiteral("&OK"), this))
{
    // Closing deletes the window, so a pointer kept to it dangles once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(TwipsToPixels(8910), TwipsToPixels(5760));

    BodyText->setGeometry(TwipsRect(120, 120, 8655, 4995));
    BodyText->setReadOnly(true);
    BodyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    BodyText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    BodyText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    BodyText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BodyText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = BodyText->palette();
    // The palette's highlight colour becomes the text colour, made lighter or darker until it is
    // readable on the base colour.
    p.setColor(QPalette::Text, ReadableTextColor(p.color(QPalette::Highlight), p.color(QPalette::Base)));
    BodyText->setPalette(p);

    RawCheck->setGeometry(TwipsRect(120, 5280, 1800, 375));
    RawCheck->setToolTip(QStringLiteral("Die Antwort des Servers so zeigen, wie sie empfangen wurde"));
    connect(RawCheck, &QCheckBox::toggled, this, &BodyForm::ShowText);

    const int buttonWidth = 1215;
    // Centres the button under the text box: (8655 - 1215) / 2 = 3720, so it starts at 3840 twips.
    OkButton->setGeometry(TwipsRect(120 + (8655 - buttonWidth) / 2, 5280, buttonWidth, 375));
    connect(OkButton, &QPushButton::clicked, this, &QWidget::close);
    setTabOrder(BodyText, RawCheck);
    setTabOrder(RawCheck, OkButton);
    // Before any SetText this shows the empty placeholder.
    ShowText();
    ShowKeyboardFocusFromStart(this);
}

void BodyForm::SetText(const QString& text)
{
    Received = text;
    ShowText();
}

void BodyForm::ShowText()
{
    QString shown;
    if (Received.isEmpty()) {
        shown = QStringLiteral("( - leer - )");
    } else if (RawCheck->isChecked()) {
        shown = MessageListModel::DisplayText(Received);
        // Raw text comes with CR LF line ends, and the editor gets single line feeds.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    } else {
        shown = Mime::ReadablePreview(Received, Pop3Session::PreviewLines);
    }
    BodyText->setPlainText(shown);
}

QString BodyForm::Text() const
{
    return BodyText->toPlainText();
}

double BodyForm::ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 keeps the ratio finite: black on white gives (1 + 0.05) / (0 + 0.05) = 21, and a
    // colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor BodyForm::ReadableTextColor(const QColor& preferred, const QColor& background)
{
    constexpr double wanted = 4.5;
    QColor c = preferred.toRgb();
    const bool darkBackground = Luminance(background) < 0.18;
    // Lightness steps keep the hue; black or white at the end always reach the ratio.
    for (int step = 0; step < 100 && ContrastRatio(c, background) < wanted; ++step)
        c = darkBackground ? c.lighter(110) : c.darker(110);
    // If 100 steps of 10% still fall short, black or white is used.
    if (ContrastRatio(c, background) < wanted)
        c = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    return c;
}
