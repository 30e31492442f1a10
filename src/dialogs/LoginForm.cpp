#include "LoginForm.h"

#include "AppIdentity.h"
#include "MessageBoxes.h"
#include "Pop3Session.h"
#include "KeyboardFocus.h"
#include "ServerPort.h"
#include "Settings.h"
#include "TextUtil.h"
#include "Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

LoginForm::LoginForm(Pop3Session* engine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ServerNameTB(new QLineEdit(this))
    , PostfachNameTB(new QLineEdit(this))
    , PasswortTB(new QLineEdit(this))
    , SicherheitCB(new QComboBox(this))
    , PortLabel(new QLabel(this))
    , SchnellCB(new QCheckBox(QStringLiteral("Schnell einlesen"), this))
    , Engine(engine)
{
    setModal(true);
    // Two rows taller than the dialog without the choice of connection and the check box.
    setFixedSize(TwipsToPixels(4695), TwipsToPixels(3135));
    if (parent)
        setWindowIcon(parent->windowIcon());

    ServerNameTB->setGeometry(TwipsRect(1680, 180, 2895, 315));
    PostfachNameTB->setGeometry(TwipsRect(1680, 780, 2895, 315));
    PasswortTB->setGeometry(TwipsRect(1680, 1260, 2895, 315));
    PasswortTB->setEchoMode(QLineEdit::Password);
    for (QLineEdit* box : {ServerNameTB, PostfachNameTB, PasswortTB})
        box->installEventFilter(this);
    SicherheitCB->setGeometry(TwipsRect(1680, 1740, 2895, 315));
    for (ConnectionSecurity choice : Security::Choices())
        SicherheitCB->addItem(Security::DisplayName(choice), int(choice));
    SicherheitCB->installEventFilter(this);
    // In the gap under the server box, where it belongs to the entry it explains.
    PortLabel->setGeometry(TwipsRect(1680, 510, 2895, 255));
    QFont small = PortLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    PortLabel->setFont(small);
    SchnellCB->setGeometry(TwipsRect(1680, 2205, 2895, 315));
    SchnellCB->installEventFilter(this);

    struct ButtonDef { const char* Caption; int Left; };
    const ButtonDef buttons[] = {{"&OK", 3480}, {"&Abbruch", 2280}, {"&Zusatzinfo", 120}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(buttons[i].Caption), this);
        b->setGeometry(TwipsRect(buttons[i].Left, 2580, 1095, 435));
        // No default button: Enter means "next box" here, never "log in". The focus
        // frame shows which button the next Enter presses.
        b->setAutoDefault(false);
        b->setDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { BtnClick(i); });
        b->installEventFilter(this);
        Btn.append(b);
    }
    const struct { const char* Caption; int Top; QWidget* Buddy; } labels[] = {
        {"POP3-Server", 180, ServerNameTB},
        {"Postfach", 780, PostfachNameTB},
        {"Passwort", 1260, PasswortTB},
        {"Verbindungssicherheit", 1740, SicherheitCB}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromUtf8(l.Caption), this);
        label->setGeometry(TwipsRect(120, l.Top, 1575, 315));
        label->setBuddy(l.Buddy);
        Label1.append(label);
    }
    // The long word does not fit the caption column; split at its joint, it takes
    // the height of the new row instead.
    Label1.last()->setText(QStringLiteral("Verbindungs-\nsicherheit"));
    Label1.last()->setGeometry(TwipsRect(120, 1680, 1575, 480));
    Label1.last()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTabOrder(ServerNameTB, PostfachNameTB);
    setTabOrder(PostfachNameTB, PasswortTB);
    setTabOrder(PasswortTB, SicherheitCB);
    setTabOrder(SicherheitCB, SchnellCB);
    setTabOrder(SchnellCB, Btn[0]);
    setTabOrder(Btn[0], Btn[1]);
    setTabOrder(Btn[1], Btn[2]);

    // Load step.
    setWindowTitle(ProgramName() + QStringLiteral(": Anmeldungsdaten"));
    const LoginFields saved = LoadLoginSettings();
    ServerNameTB->setText(saved.Server);
    PostfachNameTB->setText(saved.Mailbox);
    PasswortTB->setText(saved.Password);
    SetChosenSecurity(saved.Security);
    connect(ServerNameTB, &QLineEdit::textChanged, this, &LoginForm::ShowPortToUse);
    connect(SicherheitCB, &QComboBox::currentIndexChanged, this, &LoginForm::ShowPortToUse);
    ShowPortToUse();
    SchnellCB->setChecked(saved.FastReading);
    ServerNameTB->setFocus();
    ShowKeyboardFocusFromStart(this);
}

ConnectionSecurity LoginForm::ChosenSecurity() const
{
    return ConnectionSecurity(SicherheitCB->currentData().toInt());
}

void LoginForm::SetChosenSecurity(ConnectionSecurity security)
{
    SicherheitCB->setCurrentIndex(SicherheitCB->findData(int(security)));
}

int LoginForm::PortToUse() const
{
    return Security::EffectivePort(ChosenSecurity(), SplitServerPort(TrimBlanks(ServerNameTB->text()).toString()).Port);
}

void LoginForm::ShowPortToUse()
{
    PortLabel->setText(QStringLiteral("Verbindung über Port ") + QString::number(PortToUse()));
}

QString LoginForm::PortHelpText()
{
    return QStringLiteral(
        "Zusatzinfo:\r\r"
        "Normalerweise verläuft die Kommunikation zwischen POP3-Client und Server über den Port 110, auf den "
        "das Programm auch standardmäßig eingestellt ist.\r\r"
        "Nichtsdestotrotz können Sie Ihr Mailkonto (falls nötig) auch über einen anderen Port ansteuern. Geben "
        "Sie direkt nach dem Server-Namen einen Doppelpunkt ein, gefolgt von der zu verwendenden Portnummer.\r\r"
        "Hier ein Beispiel für den Port 3125:\r\r"
        "pop3.beispiel.example:3125");
}

void LoginForm::BtnClick(int index)
{
    switch (index) {
    case 0: {
        const LoginData login = SaveLoginSettings(LoginFields{ServerNameTB->text(), PostfachNameTB->text(),
                                                              PasswortTB->text(), ChosenSecurity(),
                                                              SchnellCB->isChecked()});
        accept();
        // The dialog is gone before the session starts, so its messages appear over
        // the main window.
        Engine->StartSession(login);
        break;
    }
    case 1:
        reject();
        break;
    case 2:
        MessageBoxes::ShowInformation(this, PortHelpText());
        break;
    default:
        break;
    }
}

bool LoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ServerNameTB)
                PostfachNameTB->setFocus(Qt::TabFocusReason);
            else if (watched == PostfachNameTB)
                PasswortTB->setFocus(Qt::TabFocusReason);
            else if (watched == PasswortTB)
                SicherheitCB->setFocus(Qt::TabFocusReason);
            else if (watched == SicherheitCB || watched == SchnellCB)
                Btn[0]->setFocus(Qt::TabFocusReason);
            else if (auto* button = qobject_cast<QPushButton*>(watched))
                button->click(); // Enter presses the focused button, as Space does
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginForm::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter have no meaning for the dialog as a whole.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
