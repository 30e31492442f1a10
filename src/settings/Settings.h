#pragma once

#include "ConnectionSecurity.h"
#include "LoginData.h"
#include "Scrambler.h"

#include <QString>
#include <QVariant>

class QWidget;

// Everything lives in the per-user store of "Orbeck Software" / "Mailvane", one text
// value per key.

// The login dialog's grey examples in its empty boxes, only to show the user the
// expected form of the entries; they are never login data.
extern const QString DefaultPop3Server;
extern const QString DefaultMailbox;

// The stored text of key, or defaultValue when the key does not exist.
QString GetAppSetting(const QString& key, const QString& defaultValue);
// Stores value as text: integers in decimal, floating-point values in their
// shortest decimal form (a float by its own precision), texts as they are.
void SaveAppSetting(const QString& key, const QVariant& value);

// The entries of the login dialog.
struct LoginFields
{
    QString Server;   // host, with ":port" when the port is not the standard one of Security
    QString Mailbox;
    QString Password; // plain text
    ConnectionSecurity Security = ConnectionSecurity::None;
    // "Schnell einlesen": off for a new install and for settings stored before it existed.
    bool FastReading = false;
};

// The login dialog's entries as the last confirmed login left them; server and mailbox
// are empty when none is stored, or when what is stored is just the example above
// (earlier versions put the examples into the boxes as text, and OK saved them).
// Without any stored login the dialog proposes SSL/TLS; login data stored before the choice existed has
// no security key and keeps working as it did, unencrypted. The password comes from
// the scrambled PASS value when the settings hold one, otherwise from the desktop's
// keyring.
LoginFields LoadLoginSettings();
// Turns the typed entries into the login data of a session and stores them. The
// password goes into the desktop's keyring and PASS is removed; without a keyring
// (or when the user declines to unlock it) PASS holds the scrambled form instead.
LoginData SaveLoginSettings(const LoginFields& typed);

// Whether the message list shows the header cells as received instead of decoded.
bool LoadRawHeaders();
void SaveRawHeaders(bool raw);

// Whether the program lets go of the mailbox after a listing with unique ids (QUIT,
// and a new session for deleting); on unless the user turned it off.
bool LoadReleaseMailbox();
void SaveReleaseMailbox(bool release);

// The marking rules in their stored text form (see MarkRules.h; empty for none) and
// whether they are switched on (on unless switched off).
QString LoadMarkRulesText();
bool LoadMarkRulesEnabled();
void SaveMarkRules(const QString& text, bool enabled);

// The certificates the user trusted in the certificate dialog, one SHA-256
// fingerprint per server and port, kept with the other settings.
class SettingsTrustStore final : public CertificateTrustStore
{
public:
    QString TrustedFingerprint(const QString& server, int port) const override;
    void RememberFingerprint(const QString& server, int port, const QString& sha256) override;
};

// The main window's upper-left corner, stored in twips.
void SaveWindowPosition(const QWidget* form);
// Puts the window back where it was when that corner lies on the screen, otherwise
// centres it. The size is left alone.
void RestoreWindowPosition(QWidget* form);

// The main window's size (its normal size when maximized), stored in twips under keys
// of their own, so that settings of earlier versions keep their meaning.
void SaveWindowSize(const QWidget* form);
// Gives the window its stored size, never below its minimum size nor beyond the
// screen's available area. Without a usable stored size the window keeps its size.
void RestoreWindowSize(QWidget* form);
