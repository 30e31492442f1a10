#pragma once

#include "ConnectionSecurity.h"

#include <QDialog>
#include <QList>

class Pop3Session;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal login dialog. It holds no data of its own: it shows the saved login data,
// OK saves what was typed and starts a session, Abbruch, Escape and the close box do
// nothing. OK refuses entries that cannot make a login (an empty box, a port the
// program does not accept) with a box that says what to correct.
class LoginForm : public QDialog
{
    Q_OBJECT

public:
    LoginForm(Pop3Session* engine, QWidget* parent = nullptr);

    // The explanation behind "&Zusatzinfo"; paragraphs are separated by bare carriage returns.
    static QString PortHelpText();

    QLineEdit* ServerNameBox;
    QLineEdit* MailboxNameBox;
    QLineEdit* PasswordBox;
    // "Verbindungssicherheit": its items carry the ConnectionSecurity as data.
    QComboBox* SecurityChoice;
    // The port a login with the current entries will use.
    QLabel* PortLabel;
    // "Schnell einlesen": commands sent ahead of their replies where the server allows it.
    QCheckBox* FastReadingCheck;
    // "&OK" checks the entries, saves them and logs in, "&Abbruch" leaves, "&Zusatzinfo" explains
    // the port.
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QPushButton* ExtraInfoButton;
    // The captions left of the server, mailbox, password and connection choice.
    QList<QLabel*> CaptionLabels;

    ConnectionSecurity ChosenSecurity() const;
    void SetChosenSecurity(ConnectionSecurity security);
    // The port the entries lead to, after the rule of the chosen kind of connection.
    int PortToUse() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SaveAndLogIn();
    // The text of the box that refuses the entries and the box to correct, or an
    // empty text when they can make a login.
    QString RefusalOfEntries(QLineEdit** toCorrect) const;
    void ShowPortToUse();

    Pop3Session* Engine;
};
