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

QString SupportMailLink(VersionNumbers version, const QString& osVersion)
{
    // The subject keeps its blanks and brackets: the mail program shows it as written.
    return QStringLiteral("mailto:") + SupportMailAddress + QStringLiteral("?subject=")
        + QStringLiteral("Ihre Software ") + ProgramName()
        + GetVersionText(VersionLetterBracketed, version) + QStringLiteral(" unter Windows ")
        + osVersion;
}

QString SupportMailLink()
{
    return SupportMailLink(ProgramVersion(), GetOsVersionText());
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

    Image1 = new BannerPicture(Pictures::AboutBanner, this);
    Image1->setGeometry(TwipsRect(60, 120, 975, 4635));
    Image1->setToolTip(QStringLiteral(
        "Klicken Sie hier, um noch mehr interessante Orbeck-Programme kennenzulernen ..."));
    connect(Image1, &BannerPicture::clicked, this, [] { OpenMakerWebsite(); });

    Label = new QLabel(this);
    Label->setGeometry(TwipsRect(1140, 120, 8115, 3975));
    QFont labelFont(QStringLiteral("Arial"));
    labelFont.setPointSizeF(9.75);
    Label->setFont(labelFont);
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Line1 = new QFrame(this);
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    // A sunken line is two pixels high; it sits on the designed y.
    Line1->setGeometry(TwipsToPixels(1140), TwipsToPixels(4200) - 1,
                       TwipsToPixels(9300) - TwipsToPixels(1140), 2);

    Btn[BtnWebsite] = new QPushButton(this);
    Btn[BtnUpdate] = new WrapButton(
        QStringLiteral("Auf Orbeck nach neuer &Version dieser Software suchen"), this);
    Btn[BtnMail] = new WrapButton(QStringLiteral("&E-Mail an Orbeck schreiben"), this);
    Btn[BtnClose] = new QPushButton(this);
    Btn[BtnWebsite]->setGeometry(TwipsRect(1140, 4320, 1875, 435));
    Btn[BtnUpdate]->setGeometry(TwipsRect(3075, 4320, 2580, 435));
    Btn[BtnMail]->setGeometry(TwipsRect(5715, 4320, 1725, 435));
    Btn[BtnClose]->setGeometry(TwipsRect(7500, 4320, 1845, 435));
    // The two long captions get a smaller face so that they fit in two lines.
    QFont smallFont = font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    Btn[BtnUpdate]->setFont(smallFont);
    Btn[BtnMail]->setFont(smallFont);
    Btn[BtnWebsite]->setToolTip(QStringLiteral("... startet Ihren Internet-Browser mit dem Ziel ")
                                + MakerWebAddress.toLower());
    Btn[BtnClose]->setToolTip(QStringLiteral("... bringt Sie zurück zum Programm"));
    for (int i = 0; i < int(Btn.size()); ++i) {
        // Enter and Escape have no window-wide meaning here: no default button.
        Btn[i]->setAutoDefault(false);
        connect(Btn[i], &QPushButton::clicked, this, [this, i] { BtnClick(i); });
    }
    for (int i = 0; i + 1 < int(Btn.size()); ++i)
        setTabOrder(Btn[i], Btn[i + 1]);
    ShowKeyboardFocusFromStart(this);

    Load();
}

void InfoForm::Load()
{
    setWindowTitle(ProgramName() + QStringLiteral(" - Info"));
    Btn[BtnWebsite]->setText(QStringLiteral("Orbeck besuchen"));
    Btn[BtnClose]->setText(QStringLiteral("&Schliessen"));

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
    Label->setText(text);
}

void InfoForm::BtnClick(int index)
{
    switch (index) {
    case BtnWebsite:
        OpenMakerWebsite();
        break;
    case BtnUpdate:
        ShellOpen(UpdateLink(), ShellShowNormal);
        break;
    case BtnMail:
        ShellOpen(SupportMailLink(), ShellShowNormal);
        break;
    case BtnClose:
        close();
        break;
    default:
        break;
    }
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
