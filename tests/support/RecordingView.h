/*
 * Two test doubles, RecordingView for SessionView and RecordingPrompter for Prompter, store every
 * call in public fields so a test can check afterwards what the engine showed or asked. Status,
 * tick bar and encryption keep both the latest value and a history list. Prompter answers come
 * from fields a test sets beforehand, and the OnTickBar and OnCertificate hooks let a test act in
 * the middle of a call.
 */
#pragma once

#include "AppIdentity.h"
#include "SessionView.h"

#include <QMap>
#include <QStringList>
#include <functional>

// Stands in for the main window in engine tests and remembers what it was told.
class RecordingView : public SessionView
{
public:
    void SetStatusText(const QString& text) override { Status = text; StatusHistory << text; }
    QString WindowCaption() const override { return Caption; }
    void SetWindowCaption(const QString& caption) override { Caption = caption; }
    void SetListCaption(const QString& caption) override { ListCaption = caption; }
    void SetButtonEnabled(SessionButton button, bool enabled) override { Buttons[button] = enabled; }
    void SetTickBarValue(double value) override
    {
        TickBar = value;
        TickHistory << value;
        // The hook runs after the value and history are stored, so a callback that reads TickBar
        // sees the new value.
        if (OnTickBar)
            OnTickBar(value);
    }
    int SelectedRow() const override { return Selected; }
    void SetEncryption(const QString& description) override
    {
        Encryption = description;
        EncryptionHistory << description;
    }
    void ShowPreview(const QString& text, const QString& caption) override
    {
        PreviewText = text;
        PreviewCaption = caption;
        // Counting calls lets a test tell a repeated identical preview apart from no preview.
        ++PreviewCount;
    }

    QString Status;
    QStringList StatusHistory;
    QString Caption = ProgramName();
    QString ListCaption = QStringLiteral("Nachrichtenübersicht");
    // Only Login and Delete start with a state: Login enabled, Delete disabled.
    QMap<SessionButton, bool> Buttons{{SessionButton::Login, true}, {SessionButton::Delete, false}};
    double TickBar = 0;
    QList<double> TickHistory;
    std::function<void(double)> OnTickBar;
    int Selected = 0;
    QString PreviewText, PreviewCaption;
    int PreviewCount = 0;
    QString Encryption;
    QStringList EncryptionHistory;
};

class RecordingPrompter : public Prompter
{
public:
    void ShowInfo(const QString& text) override { Infos << text; }
    void ShowError(const QString& text) override { Errors << text; }
    // Every question is recorded and gets the same Answer.
    bool AskYesNo(const QString& text) override { Questions << text; return Answer; }
    bool AskTrustCertificate(const CertificateCheck& check) override
    {
        Certificates << check;
        if (OnCertificate)
            OnCertificate(check);
        return TrustAnswer;
    }

    QStringList Infos, Errors, Questions;
    bool Answer = true;
    QList<CertificateCheck> Certificates;
    // Starting at false means every certificate is refused unless a test sets this.
    bool TrustAnswer = false;
    // Runs while the certificate question is open, as a user would take a moment.
    std::function<void(const CertificateCheck&)> OnCertificate;
};
