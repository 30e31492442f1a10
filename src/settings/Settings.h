#pragma once

#include "Scrambler.h"

#include <QString>
#include <QVariant>

class Module1;
class QWidget;

// Everything lives in the per-user store of "Orbeck Software" / "Mailvane", one text
// value per key.

// Shown on the first start, only to give the user the expected form of the entries.
extern const QString DefaultPop3Server;
extern const QString DefaultMailbox;

// The stored text of key, or defaultValue when the key does not exist.
QString GetAppSetting(const QString& key, const QString& defaultValue);
// Stores value as text: integers in decimal, floating-point values in their
// shortest decimal form (a float by its own precision), texts as they are.
void SaveAppSetting(const QString& key, const QVariant& value);

// The three text boxes of the login dialog.
struct LoginFields
{
    QString Server;   // host, with ":port" when the port is not the standard 110
    QString Mailbox;
    QString Password; // plain text
    // "Schnell einlesen": off for a new install and for settings stored before it existed.
    bool FastReading = false;
};

// The login dialog's entries as the last confirmed login left them.
LoginFields LoadLoginSettings();
// Takes the typed entries into the engine's session state and stores them.
void SaveLoginSettings(Module1& engine, const LoginFields& typed);

// The main window's upper-left corner, stored in twips.
void SaveWindowPosition(const QWidget* form);
// Puts the window back where it was when that corner lies on the screen, otherwise
// centres it. The size is left alone.
void RestoreWindowPosition(QWidget* form);
