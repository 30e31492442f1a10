#pragma once

#include <QString>

class Pop3Session;

// The login after the greeting: STARTTLS where asked for (CAPA, STLS, the handshake),
// UTF-8 mode where the server offers it, then USER and PASS. The mailbox name and the password go out on an encrypted
// channel only when encryption was asked for; a session whose encryption did not come
// about ends before either is sent.
//
// Part of the session: it acts on the replies the session's step table hands it and
// sends through the session.
class LoginFlow
{
public:
    explicit LoginFlow(Pop3Session& session)
        : S(session)
    {
    }

    void AfterGreeting(const QString& reply);
    void ReadCapabilities(const QString& reply);
    void BeginStartTls(const QString& reply);
    // The handshake is done; `description` names protocol and cipher.
    void OnEncrypted(const QString& description);
    void ReadLoginCapabilities(const QString& reply);
    void Utf8Answered(const QString& reply);
    void SendPass(const QString& reply);
    // Ends a session whose encryption did not come about; the password was not sent.
    void AbortInsecure(const QString& reason);
    // The server closed while the user judged its certificate, and the user trusted
    // it: the session starts again once by itself.
    void ClosedWhileTrustAsked();
    // What the watchdog says when it ends the session; before the greeting of a plain
    // connection it names the setting that may fit better.
    QString TimeoutText() const;

private:
    // Asks for the capabilities once more before USER where that can turn on UTF-8
    // mode; goes straight to USER otherwise.
    void BeforeUser();
    void SendUser();

    Pop3Session& S;
    // The capability list before STLS named UTF8.
    bool Utf8BeforeTls = false;
    // The session was started again after a certificate question the server did not
    // wait for; until a handshake succeeds, a second time ends it.
    bool RetriedAfterTrust = false;
};
