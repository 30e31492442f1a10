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
    , ServerNameBox(new QLineEdit(this))
    , MailboxNameBox(new QLineEdit(this))
    , PasswordBox(new QLineEdit(this))
    , SecurityChoice(new QComboBox(this))
    , PortLabel(new QLabel(this))
    , FastReadingCheck(new QCheckBox(QStringLiteral("Schnell einlesen"), this))
    , Engine(engine)
{
    setModal(true);
    // Two rows taller than the dialog without the choice of connection and the check box.
    setFixedSize(TwipsToPixels(4695), TwipsToPixels(3135));
    if (parent)
        setWindowIcon(parent->windowIcon());

    ServerNameBox->setGeometry(TwipsRect(1680, 180, 2895, 315));
    MailboxNameBox->setGeometry(TwipsRect(1680, 780, 2895, 315));
    PasswordBox->setGeometry(TwipsRect(1680, 1260, 2895, 315));
    PasswordBox->setEchoMode(QLineEdit::Password);
    // Grey examples: they show the form of an entry, but an empty box stays empty,
    // so neither Enter nor OK can save an example as login data.
    ServerNameBox->setPlaceholderText(DefaultPop3Server);
    MailboxNameBox->setPlaceholderText(DefaultMailbox);
    for (QLineEdit* box : {ServerNameBox, MailboxNameBox, PasswordBox})
        box->installEventFilter(this);
    SecurityChoice->setGeometry(TwipsRect(1680, 1740, 2895, 315));
    for (ConnectionSecurity choice : Security::Choices())
        SecurityChoice->addItem(Security::DisplayName(choice), int(choice));
    SecurityChoice->installEventFilter(this);
    // In the gap under the server box, where it belongs to the entry it explains.
    PortLabel->setGeometry(TwipsRect(1680, 510, 2895, 255));
    QFont small = PortLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    PortLabel->setFont(small);
    FastReadingCheck->setGeometry(TwipsRect(1680, 2205, 2895, 315));
    FastReadingCheck->installEventFilter(this);

    const auto addButton = [this](const char* caption, int left) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setGeometry(TwipsRect(left, 2580, 1095, 435));
        // No default button: Enter means "next box" here, never "log in". The focus
        // frame shows which button the next Enter presses.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->installEventFilter(this);
        return b;
    };
    OkButton = addButton("&OK", 3480);
    CancelButton = addButton("&Abbruch", 2280);
    ExtraInfoButton = addButton("&Zusatzinfo", 120);
    connect(OkButton, &QPushButton::clicked, this, &LoginForm::SaveAndLogIn);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ExtraInfoButton, &QPushButton::clicked, this,
            [this] { MessageBoxes::ShowInformation(this, PortHelpText()); });
    const struct { const char* Caption; int Top; QWidget* Buddy; } labels[] = {
        {"POP3-Server", 180, ServerNameBox},
        {"Postfach", 780, MailboxNameBox},
        {"Passwort", 1260, PasswordBox},
        {"Verbindungssicherheit", 1740, SecurityChoice}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromUtf8(l.Caption), this);
        label->setGeometry(TwipsRect(120, l.Top, 1575, 315));
        label->setBuddy(l.Buddy);
        CaptionLabels.append(label);
    }
    // The long word does not fit the caption column; split at its joint, it takes
    // the height of the new row instead.
    CaptionLabels.last()->setText(QStringLiteral("Verbindungs-\nsicherheit"));
    CaptionLabels.last()->setGeometry(TwipsRect(120, 1680, 1575, 480));
    CaptionLabels.last()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTabOrder(ServerNameBox, MailboxNameBox);
    setTabOrder(MailboxNameBox, PasswordBox);
    setTabOrder(PasswordBox, SecurityChoice);
    setTabOrder(SecurityChoice, FastReadingCheck);
    setTabOrder(FastReadingCheck, OkButton);
    setTabOrder(OkButton, CancelButton);
    setTabOrder(CancelButton, ExtraInfoButton);

    // Load step.
    setWindowTitle(ProgramName() + QStringLiteral(": Anmeldungsdaten"));
    const LoginFields saved = LoadLoginSettings();
    ServerNameBox->setText(saved.Server);
    MailboxNameBox->setText(saved.Mailbox);
    PasswordBox->setText(saved.Password);
    SetChosenSecurity(saved.Security);
    connect(ServerNameBox, &QLineEdit::textChanged, this, &LoginForm::ShowPortToUse);
    connect(SecurityChoice, &QComboBox::currentIndexChanged, this, &LoginForm::ShowPortToUse);
    ShowPortToUse();
    FastReadingCheck->setChecked(saved.FastReading);
    ServerNameBox->setFocus();
    ShowKeyboardFocusFromStart(this);
}

ConnectionSecurity LoginForm::ChosenSecurity() const
{
    return ConnectionSecurity(SecurityChoice->currentData().toInt());
}

void LoginForm::SetChosenSecurity(ConnectionSecurity security)
{
    SecurityChoice->setCurrentIndex(SecurityChoice->findData(int(security)));
}

int LoginForm::PortToUse() const
{
    return Security::EffectivePort(ChosenSecurity(), SplitServerPort(TrimBlanks(ServerNameBox->text()).toString()).Port);
}

void LoginForm::ShowPortToUse()
{
    if (NamesUnacceptedPort(TrimBlanks(ServerNameBox->text()).toString()))
        PortLabel->setText(QStringLiteral("Ungültiger Port (erlaubt: %1 bis %2)").arg(LowestPort).arg(HighestPort));
    else
        PortLabel->setText(QStringLiteral("Verbindung über Port ") + QString::number(PortToUse()));
}

QString LoginForm::PortHelpText()
{
    return QStringLiteral(
               "Zusatzinfo:\r\r"
               "Über welchen Port das Programm den POP3-Server anspricht, hängt von der Verbindungssicherheit ab: "
               "Bei SSL/TLS ist es standardmäßig der Port 995, bei STARTTLS und ohne Verschlüsselung der Port "
               "110. Unter dem Server-Namen steht, über welchen Port die Verbindung laufen wird.\r\r"
               "Nichtsdestotrotz können Sie Ihr Mailkonto (falls nötig) auch über einen anderen Port ansteuern. "
               "Geben Sie direkt nach dem Server-Namen einen Doppelpunkt ein, gefolgt von der zu verwendenden "
               "Portnummer (%1 bis %2).\r\r"
               "Hier ein Beispiel für den Port 3125:\r\r"
               "pop3.beispiel.example:3125")
        .arg(LowestPort)
        .arg(HighestPort);
}

QString LoginForm::RefusalOfEntries(QLineEdit** toCorrect) const
{
    const QString server = TrimBlanks(ServerNameBox->text()).toString();
    *toCorrect = ServerNameBox;
    if (SplitServerPort(server).Host.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie den Namen des POP3-Servers ein.");
    if (NamesUnacceptedPort(server))
        return QStringLiteral("Die Portnummer „%1“ ist ungültig. Geben Sie nach dem Doppelpunkt einen Port "
                              "von %2 bis %3 an, oder lassen Sie Doppelpunkt und Port weg, dann wird der "
                              "Standard-Port der Verbindungssicherheit verwendet.")
            .arg(server.mid(server.indexOf(u':') + 1))
            .arg(LowestPort)
            .arg(HighestPort);
    *toCorrect = MailboxNameBox;
    if (TrimBlanks(MailboxNameBox->text()).isEmpty())
        return QStringLiteral("Bitte geben Sie den Namen Ihres Postfachs ein.");
    // Blanks may be part of a password, so only an empty one is refused.
    *toCorrect = PasswordBox;
    if (PasswordBox->text().isEmpty())
        return QStringLiteral("Bitte geben Sie das Passwort Ihres Postfachs ein.");
    *toCorrect = nullptr;
    return {};
}

void LoginForm::SaveAndLogIn()
{
    // Refused before anything is saved: a box left empty or a port that would quietly
    // be replaced must not become the stored login, nor reach a server.
    QLineEdit* toCorrect = nullptr;
    const QString refusal = RefusalOfEntries(&toCorrect);
    if (!refusal.isEmpty()) {
        MessageBoxes::ShowInformation(this, refusal);
        toCorrect->setFocus(Qt::OtherFocusReason);
        toCorrect->selectAll();
        return;
    }
    const LoginData login = SaveLoginSettings(LoginFields{ServerNameBox->text(), MailboxNameBox->text(),
                                                          PasswordBox->text(), ChosenSecurity(),
                                                          FastReadingCheck->isChecked()});
    accept();
    // The dialog is gone before the session starts, so its messages appear over
    // the main window.
    Engine->StartSession(login);
}

bool LoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ServerNameBox)
                MailboxNameBox->setFocus(Qt::TabFocusReason);
            else if (watched == MailboxNameBox)
                PasswordBox->setFocus(Qt::TabFocusReason);
            else if (watched == PasswordBox)
                SecurityChoice->setFocus(Qt::TabFocusReason);
            else if (watched == SecurityChoice || watched == FastReadingCheck)
                OkButton->setFocus(Qt::TabFocusReason);
            else if (auto* button = qobject_cast<QPushButton*>(watched))
                button->click(); // Enter presses the focused button, as Space does
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginForm::keyPressEvent(QKeyEvent* event)
{
    // Enter has no meaning for the dialog as a whole (it moves from box to box);
    // Escape leaves it like Abbruch.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
