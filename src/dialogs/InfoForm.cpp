#include "InfoForm.h"

#include "AppIdentity.h"
#include "BannerPicture.h"
#include "CenterForm.h"
#include "KeyboardFocus.h"
#include "MailvaneResources.h"
#include "OsVersion.h"
#include "Shell.h"
#include "Twips.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// GetVersionText flags: the letter form of the revision in brackets, and the plain
// numeric core.
constexpr qint32 VersionLetterBracketed = 256;
constexpr qint32 VersionNumericCore = 1;

const QString UpdateQuery = QStringLiteral("/?find_update&app=%1&ver=%2&win=%3");

// The update and mail captions are longer than their buttons are wide. A plain
// QPushButton never wraps, so this one draws its caption word-wrapped; the text
// itself, access key included, stays exactly as set.
class WrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);

        QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        if (isDown())
            area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        painter.drawItemText(area, flags, palette(), isEnabled(), caption, QPalette::ButtonText);
    }
};

} // namespace

QString AboutText(VersionNumbers version)
{
    const QChar cr(u'\r');
    return ProgramName() + GetVersionText(VersionLetterBracketed, version) + QStringLiteral(" \u2013 ")
        + QStringLiteral("Komplette eMail-Pflege ohne Download") + cr + cr + ProgramName()
        + QLatin1Char(' ')
        + QStringLiteral("gehört zu einer ganzen Serie von nützlichen, kleinen Helfern im "
                         "PC-Alltag. Interesse? Weitere Infos gibt es im Internet unter ")
        + MakerWebAddress.toUpper()
        + QStringLiteral(". Mit einem Klick auf den Taster links unten können Sie sich direkt "
                         "verbinden lassen ...");
}

QString AboutText()
{
    return AboutText(ProgramVersion());
}

QString UpdateLink(const QString& makerAddress, const QString& productName,
                   VersionNumbers version, const QString& osVersion)
{
    const QString link = FillTemplate(makerAddress + UpdateQuery, productName,
                                      GetVersionText(VersionNumericCore, version), osVersion);
    return link.toLower();
}

QString UpdateLink()
{
    return UpdateLink(MakerWebAddress, ProgramName(), ProgramVersion(), GetOsVersionText());
}

QString SupportMailLink(VersionNumbers version, const QString& osName, const QString& osVersion)
{
    // The subject keeps its blanks and brackets: the mail program shows it as written.
    return QStringLiteral("mailto:") + SupportMailAddress + QStringLiteral("?subject=")
        + QStringLiteral("Ihre Software ") + ProgramName()
        + GetVersionText(VersionLetterBracketed, version) + QStringLiteral(" unter ") + osName
        + QLatin1Char(' ') + osVersion;
}

QString SupportMailLink()
{
    return SupportMailLink(ProgramVersion(), GetOsName(), GetOsVersionText());
}

bool IsSmallScreen(const QSize& screenPixels)
{
    return screenPixels.height() <= 480 || screenPixels.width() <= 640;
}

InfoForm::InfoForm(QWidget* parent)
    : QWidget(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    InitMailvaneResources();
    // Closing unloads the window; the next opening builds it afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(SvgIcon(Pictures::InfoIcon));
    setFixedSize(TwipsToPixels(9390), TwipsToPixels(4875));

    AboutBanner = new BannerPicture(Pictures::AboutBanner, this);
    AboutBanner->setGeometry(TwipsRect(60, 120, 975, 4635));
    AboutBanner->setToolTip(QStringLiteral(
        "Klicken Sie hier, um noch mehr interessante Orbeck-Programme kennenzulernen ..."));
    connect(AboutBanner, &BannerPicture::clicked, this, [] { OpenMakerWebsite(); });

    AboutLabel = new QLabel(this);
    AboutLabel->setGeometry(TwipsRect(1140, 120, 8115, 3975));
    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPointSizeF(9.75);
    AboutLabel->setFont(labelFont);
    AboutLabel->setTextFormat(Qt::PlainText);
    AboutLabel->setWordWrap(true);
    AboutLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Separator = new QFrame(this);
    Separator->setFrameShape(QFrame::HLine);
    Separator->setFrameShadow(QFrame::Sunken);
    // A sunken line is two pixels high; it sits on the designed y.
    Separator->setGeometry(TwipsToPixels(1140), TwipsToPixels(4200) - 1,
                       TwipsToPixels(9300) - TwipsToPixels(1140), 2);

    Buttons = {new QPushButton(this),
               new WrapButton(QStringLiteral("Auf Orbeck nach neuer &Version dieser Software suchen"), this),
               new WrapButton(QStringLiteral("&E-Mail an Orbeck schreiben"), this), new QPushButton(this)};
    Button(InfoButton::Website)->setGeometry(TwipsRect(1140, 4320, 1875, 435));
    Button(InfoButton::Update)->setGeometry(TwipsRect(3075, 4320, 2580, 435));
    Button(InfoButton::Mail)->setGeometry(TwipsRect(5715, 4320, 1725, 435));
    Button(InfoButton::Close)->setGeometry(TwipsRect(7500, 4320, 1845, 435));
    // The two long captions get a smaller face so that they fit in two lines.
    QFont smallFont = font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    Button(InfoButton::Update)->setFont(smallFont);
    Button(InfoButton::Mail)->setFont(smallFont);
    Button(InfoButton::Website)->setToolTip(QStringLiteral("... startet Ihren Internet-Browser mit dem Ziel ")
                                + MakerWebAddress.toLower());
    Button(InfoButton::Close)->setToolTip(QStringLiteral("... bringt Sie zurück zum Programm"));
    for (InfoButton which : {InfoButton::Website, InfoButton::Update, InfoButton::Mail, InfoButton::Close}) {
        // Enter has no window-wide meaning here: no default button. Escape closes the
        // window (keyPressEvent), as in any dialog.
        Button(which)->setAutoDefault(false);
        connect(Button(which), &QPushButton::clicked, this, [this, which] { ButtonClick(which); });
    }
    for (std::size_t i = 0; i + 1 < Buttons.size(); ++i)
        setTabOrder(Buttons[i], Buttons[i + 1]);
    ShowKeyboardFocusFromStart(this);

    Load();
}

void InfoForm::Load()
{
    setWindowTitle(ProgramName() + QStringLiteral(" - Info"));
    Button(InfoButton::Website)->setText(QStringLiteral("Orbeck besuchen"));
    Button(InfoButton::Close)->setText(QStringLiteral("&Schliessen"));

    // Centring goes by the outer frame; the window system knows its size only once
    // the native window exists.
    create();
    if (QScreen* s = screen()) {
        const QRect area = s->geometry();
        if (IsSmallScreen(area.size()))
            move(area.topLeft());
        else
            CenterForm(this);
    }

    // The label breaks lines at line feeds; the text itself keeps its carriage returns.
    QString text = AboutText();
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    AboutLabel->setText(text);
}

void InfoForm::ButtonClick(InfoButton button)
{
    switch (button) {
    case InfoButton::Website:
        OpenMakerWebsite();
        break;
    case InfoButton::Update:
        ShellOpen(UpdateLink(), ShellShowNormal);
        break;
    case InfoButton::Mail:
        ShellOpen(SupportMailLink(), ShellShowNormal);
        break;
    case InfoButton::Close:
        close();
        break;
    }
}

void InfoForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

InfoForm* ShowAboutWindow()
{
    InfoForm* form = nullptr;
    // A closed window is hidden while it waits to be deleted; it no longer counts.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<InfoForm*>(w); candidate && !candidate->isHidden()) {
            form = candidate;
            break;
        }
    }
    if (!form)
        form = new InfoForm;
    if (form->isMinimized())
        form->showNormal();
    else
        form->show();
    form->raise();
    form->activateWindow();
    return form;
}
