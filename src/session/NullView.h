#pragma once

#include "SessionView.h"

// Stand-ins until the window binds itself, so the engine never has to ask whether
// there is one: a view that shows nothing but keeps its caption (the preview's
// caption is built from it), and a prompter that declines every question.
class NullView final : public SessionView
{
public:
    void SetStatusText(const QString&) override {}
    QString WindowCaption() const override { return Caption; }
    void SetWindowCaption(const QString& caption) override { Caption = caption; }
    void SetListCaption(const QString&) override {}
    void SetButtonEnabled(SessionButton, bool) override {}
    void SetTickBarValue(double) override {}
    int SelectedRow() const override { return 0; }
    void ShowPreview(const QString&, const QString&) override {}

private:
    QString Caption;
};

class DecliningPrompter final : public Prompter
{
public:
    void ShowInfo(const QString&) override {}
    void ShowError(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    bool AskTrustCertificate(const CertificateCheck&) override { return false; }
};
