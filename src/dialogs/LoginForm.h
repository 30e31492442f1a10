#pragma once

#include <QDialog>
#include <QList>

class Module1;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal login dialog. It holds no data of its own: it shows the saved login data,
// OK saves what was typed and starts a session, Abbruch and the close box do nothing.
class LoginForm : public QDialog
{
    Q_OBJECT

public:
    LoginForm(Module1* engine, QWidget* parent = nullptr);

    // The explanation behind "&Zusatzinfo"; paragraphs are separated by bare carriage returns.
    static QString PortHelpText();

    QLineEdit* ServerNameTB;
    QLineEdit* PostfachNameTB;
    QLineEdit* PasswortTB;
    // "Schnell einlesen": commands sent ahead of their replies where the server allows it.
    QCheckBox* SchnellCB;
    QList<QPushButton*> Btn;
    QList<QLabel*> Label1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BtnClick(int index);

    Module1* Engine;
};
