#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every box of the program carries the title "Mailvane" and German buttons, whatever
// the system language. Texts may use bare carriage returns as line breaks.
namespace MessageBoxes {

void ShowInformation(QWidget* parent, const QString& text);
void ShowError(QWidget* parent, const QString& text);
// Ja/Nein; true for Ja.
bool AskYesNo(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::Question);

} // namespace MessageBoxes
