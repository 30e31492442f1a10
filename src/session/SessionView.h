#pragma once

#include "ConnectionSecurity.h"

#include <QString>

// The two buttons whose state follows the session.
enum class SessionButton { Login, Delete };

// Everything the engine does to the main window goes through this interface, so the
// engine runs without a screen and a test can record what it would have shown.
class SessionView
{
public:
    virtual ~SessionView() = default;

    // The first panel of the status bar.
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString WindowCaption() const = 0;
    virtual void SetWindowCaption(const QString& caption) = 0;
    // The caption of the frame around the message list.
    virtual void SetListCaption(const QString& caption) = 0;
    virtual void SetButtonEnabled(SessionButton button, bool enabled) = 0;
    virtual void SetTickBarValue(double value) = 0;
    // 1-based position of the row the user picked for a preview, 0 when there is none.
    virtual int SelectedRow() const = 0;
    // Creates the preview window on first use, reuses it after that, and shows it
    // without making it modal.
    virtual void ShowPreview(const QString& text, const QString& caption) = 0;
    // The connection is encrypted with this protocol and cipher; empty when it is not
    // (or no longer) encrypted. The window shows a lock while it is.
    virtual void SetEncryption(const QString& description) { (void)description; }
};

// Modal message boxes. Implementations give every box the application's title.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void ShowInfo(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // Yes/No with the question icon; true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
    // The certificate dialog; true only when the user explicitly trusts the certificate.
    virtual bool AskTrustCertificate(const CertificateCheck& check) = 0;
};
