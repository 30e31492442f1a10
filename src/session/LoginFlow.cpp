#include "LoginFlow.h"

#include "Pop3Connection.h"
#include "Pop3Replies.h"
#include "Pop3Session.h"
#include "SessionTexts.h"

#include <QSslSocket>
#include <QTimer>

using enum Pop3Session::Step;

void LoginFlow::AfterGreeting(const QString&)
{
    Utf8BeforeTls = false;
    if (S.Account.Security != ConnectionSecurity::StartTls) {
        BeforeUser();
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
    Utf8BeforeTls = OffersCapability(reply, u"UTF8");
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

void LoginFlow::ClosedWhileTrustAsked()
{
    if (RetriedAfterTrust) {
        AbortInsecure(QStringLiteral("Der Server ") + S.Account.Server
                      + QStringLiteral(" hat die Verbindung beendet, während das Zertifikat geprüft wurde."));
        return;
    }
    RetriedAfterTrust = true;
    S.LogNote(QStringLiteral("Der Server hat die Verbindung beendet, während das Zertifikat geprüft wurde - es wird "
                             "neu verbunden"));
    // Not from inside the connection's own handler.
    QTimer::singleShot(0, &S, [this] { S.OpenSession(); });
}

QString LoginFlow::TimeoutText() const
{
    const bool plain = S.Account.Security != ConnectionSecurity::SslTls;
    if (S.CurrentStepId == StepWaitGreeting && plain && S.Connection->WasConnected())
        return NoGreetingText(Pop3Connection::WatchdogLimit);
    return NoReplyText(Pop3Connection::WatchdogLimit);
}

void LoginFlow::OnEncrypted(const QString& description)
{
    RetriedAfterTrust = false;
    S.AppendLog(QStringLiteral("--> TLS: ") + description + CrLf + CrLf, Pop3Session::ColorSent);
    S.View->SetEncryption(description);
    if (S.CurrentStepId == StepWaitHandshake)
        BeforeUser();
}

void LoginFlow::BeforeUser()
{
    // Without UTF-8 mode some servers (Courier) show every message whose header holds
    // raw 8-bit text only as a notice that it cannot be displayed. RFC 6856 allows
    // UTF8 in the AUTHORIZATION state only, so it has to go out before USER, and on
    // the channel that carries the login: what the list before STLS said counts for
    // nothing after the handshake (RFC 2595), so it is asked again there - only when
    // it named UTF8, though, which spares every other STARTTLS session a round trip.
    // Reading fast asks anyway; its own CAPA after the login comes too late for this.
    const bool startTls = S.Account.Security == ConnectionSecurity::StartTls;
    if (!S.Account.FastReading && !(startTls && Utf8BeforeTls)) {
        SendUser();
        return;
    }
    S.CurrentStepId = StepWaitLoginCapa;
    S.SendCommand(QStringLiteral("CAPA") + CrLf);
}

void LoginFlow::ReadLoginCapabilities(const QString& reply)
{
    if (!OffersCapability(reply, u"UTF8")) {
        SendUser();
        return;
    }
    S.CurrentStepId = StepWaitUtf8;
    S.SendCommand(QStringLiteral("UTF8") + CrLf);
}

void LoginFlow::Utf8Answered(const QString& reply)
{
    // The engine keeps every byte as it came either way; the display reads header
    // text and the server's words as UTF-8 where they are valid UTF-8. A refusal
    // leaves the session as it would have been without asking.
    S.LogNote(IsOkReply(reply) ? QStringLiteral("UTF-8-Modus eingeschaltet - der Server liefert Kopfzeilen "
                                                 "unverändert in UTF-8")
                               : QStringLiteral("Der Server hat UTF8 abgelehnt - es geht ohne UTF-8-Modus weiter"));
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
