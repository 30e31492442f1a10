#pragma once

#include <QString>

class Pop3Session;

// The login after the greeting: STARTTLS where asked for (CAPA, STLS, the handshake),
// then USER and PASS. The mailbox name and the password go out on an encrypted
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
    void SendPass(const QString& reply);
    // Ends a session whose encryption did not come about; the password was not sent.
    void AbortInsecure(const QString& reason);

private:
    void SendUser();

    Pop3Session& S;
};
