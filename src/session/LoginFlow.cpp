#include "LoginFlow.h"

#include "Pop3Connection.h"
#include "Pop3Replies.h"
#include "Pop3Session.h"
#include "SessionTexts.h"

#include <QSslSocket>

using enum Pop3Session::Step;

void LoginFlow::AfterGreeting(const QString&)
{
    if (S.Account.Security != ConnectionSecurity::StartTls) {
        SendUser();
        return;
    }
    S.CurrentStepId = StepWaitCapa;
    S.SendCommand(QStringLiteral("CAPA") + CrLf);
}

void LoginFlow::AbortInsecure(const QString& reason)
{
    S.LogNote(QStringLiteral("Keine verschlüsselte Verbindung - Anmeldung abgebrochen, Passwort nicht gesendet"));
    S.AbortSession(PasswordNotSentText(reason));
}

void LoginFlow::ReadCapabilities(const QString& reply)
{
    if (!OffersCapability(reply, u"STLS")) {
        AbortInsecure(NoStartTlsText(S.Account.Server));
        return;
    }
    S.LogNote(QStringLiteral("Server bietet STARTTLS an"));
    S.CurrentStepId = StepWaitStls;
    S.SendCommand(QStringLiteral("STLS") + CrLf);
}

void LoginFlow::BeginStartTls(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortInsecure(StartTlsRefusedText(S.Account.Server, StripTrailingCrLf(reply).trimmed()));
        return;
    }
    S.LogNote(QStringLiteral("Verschlüsselung wird ausgehandelt"));
    S.CurrentStepId = StepWaitHandshake;
    S.Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    S.Connection->ArmWatchdog();
    S.Connection->StartTls();
}

void LoginFlow::OnEncrypted(const QString& description)
{
    S.AppendLog(QStringLiteral("--> TLS: ") + description + CrLf + CrLf, Pop3Session::ColorSent);
    S.View->SetEncryption(description);
    if (S.CurrentStepId == StepWaitHandshake)
        SendUser();
}

void LoginFlow::SendUser()
{
    // The mailbox name and then the password go out on an encrypted channel only,
    // whatever path led here.
    if (S.Account.Security != ConnectionSecurity::None && !S.Connection->Socket()->isEncrypted()) {
        AbortInsecure(NotEncryptedText(S.Account.Server));
        return;
    }
    S.CurrentStepId = StepWaitUser;
    S.SendCommand(QStringLiteral("USER ") + S.Account.Mailbox + CrLf);
}

void LoginFlow::SendPass(const QString&)
{
    S.CurrentStepId = StepWaitPass;
    S.SendCommand(QStringLiteral("PASS ") + S.Account.Password + CrLf);
}
