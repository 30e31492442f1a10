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

private:
    // Asks for the capabilities once more before USER where that can turn on UTF-8
    // mode; goes straight to USER otherwise.
    void BeforeUser();
    void SendUser();

    Pop3Session& S;
    // The capability list before STLS named UTF8.
    bool Utf8BeforeTls = false;
};
