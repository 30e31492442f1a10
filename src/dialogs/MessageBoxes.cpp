/*
 * Thin wrappers around QMessageBox that run each box modally. They give every box the program name
 * as its title and its own button texts, and turn carriage-return line breaks into newlines first.
 */
#include "MessageBoxes.h"

#include "AppIdentity.h"

#include <QPushButton>

namespace {

// CRLF pairs are replaced first, so "a\r\nb" becomes one line break rather than two.
QString ForDisplay(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void ShowOk(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, ProgramName(), ForDisplay(text), QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Escape also triggers OK, so a single-button box closes with either key.
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

namespace MessageBoxes {

void ShowInformation(QWidget* parent, const QString& text)
{
    ShowOk(parent, QMessageBox::Information, text);
}

void ShowError(QWidget* parent, const QString& text)
{
    ShowOk(parent, QMessageBox::Critical, text);
}

bool AskYesNo(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, ProgramName(), ForDisplay(text), QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape answers Nein. Any way of closing the box other than clicking Ja returns false.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace MessageBoxes
