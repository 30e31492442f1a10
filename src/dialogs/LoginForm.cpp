#include "LoginForm.h"

#include "AppIdentity.h"
#include "MessageBoxes.h"
#include "Module1.h"
#include "Settings.h"
#include "Twips.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

LoginForm::LoginForm(Module1* engine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ServerNameTB(new QLineEdit(this))
    , PostfachNameTB(new QLineEdit(this))
    , PasswortTB(new QLineEdit(this))
    , SchnellCB(new QCheckBox(QStringLiteral("Schnell einlesen"), this))
    , Engine(engine)
{
    setModal(true);
    setFixedSize(TwipsToPixels(4695), TwipsToPixels(2775));
    if (parent)
        setWindowIcon(parent->windowIcon());

    ServerNameTB->setGeometry(TwipsRect(1680, 180, 2895, 315));
    PostfachNameTB->setGeometry(TwipsRect(1680, 780, 2895, 315));
    PasswortTB->setGeometry(TwipsRect(1680, 1260, 2895, 315));
    PasswortTB->setEchoMode(QLineEdit::Password);
    for (QLineEdit* box : {ServerNameTB, PostfachNameTB, PasswortTB})
        box->installEventFilter(this);
    SchnellCB->setGeometry(TwipsRect(1680, 1710, 2895, 315));
    SchnellCB->installEventFilter(this);

    struct ButtonDef { const char* Caption; int Left; };
    const ButtonDef buttons[] = {{"&OK", 3480}, {"&Abbruch", 2280}, {"&Zusatzinfo", 120}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(buttons[i].Caption), this);
        b->setGeometry(TwipsRect(buttons[i].Left, 2220, 1095, 435));
        // No default button: Enter means "next box" here, never "log in".
        b->setAutoDefault(false);
        b->setDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { BtnClick(i); });
        b->installEventFilter(this);
        Btn.append(b);
    }
    const struct { const char* Caption; int Top; QLineEdit* Buddy; } labels[] = {
        {"POP3-Server", 180, ServerNameTB}, {"Postfach", 780, PostfachNameTB}, {"Passwort", 1260, PasswortTB}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromUtf8(l.Caption), this);
        label->setGeometry(TwipsRect(120, l.Top, 1575, 315));
        label->setBuddy(l.Buddy);
        Label1.append(label);
    }
    setTabOrder(ServerNameTB, PostfachNameTB);
    setTabOrder(PostfachNameTB, PasswortTB);
    setTabOrder(PasswortTB, SchnellCB);
    setTabOrder(SchnellCB, Btn[0]);
    setTabOrder(Btn[0], Btn[1]);
    setTabOrder(Btn[1], Btn[2]);

    // Load step.
    setWindowTitle(ProgramName() + QStringLiteral(": Anmeldungsdaten"));
    const LoginFields saved = LoadLoginSettings();
    ServerNameTB->setText(saved.Server);
    PostfachNameTB->setText(saved.Mailbox);
    PasswortTB->setText(saved.Password);
    SchnellCB->setChecked(saved.FastReading);
    ServerNameTB->setFocus();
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
        SaveLoginSettings(*Engine, LoginFields{ServerNameTB->text(), PostfachNameTB->text(), PasswortTB->text(), SchnellCB->isChecked()});
        accept();
        // The dialog is gone before the session starts, so its messages appear over
        // the main window.
        Engine->StartSession();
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
            else if (watched == PasswortTB || watched == SchnellCB)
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
