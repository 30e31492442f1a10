#pragma once

#include <QtGlobal>

class QObject;

// Internet connection state, dial-up and hang-up. The program was designed for
// machines that may go online over a modem; the engine asks before connecting and
// the main window offers to hang up at the end. Everything goes through this
// interface so the rules can be exercised with any combination of states.
class NetConnection
{
public:
    virtual ~NetConnection() = default;
    virtual bool IsNetConnectOnline() = 0;
    virtual bool IsNetConnectViaModem() = 0;
    // flags: 1 forces the connection online; the implementation adds "fail if a
    // security check would be needed" itself.
    virtual bool NetAutoDial(QObject* parent, qint32 flags) = 0;
    virtual bool NetHangUp() = 0;
};

// The dial flag the engine passes: force the default connection online.
inline constexpr qint32 NetDialForceOnline = 1;

// What StartSession does about the line before connecting.
enum class ConnectAction {
    Proceed, // online, or a connection that is not a modem: no dialling
    Dial     // offline over a modem: dial the default connection first
};

ConnectAction DecideConnectAction(bool online, bool viaModem);

// Whether the main window asks "Soll die Internetverbindung beendet werden?" at the end.
bool ShouldOfferHangUp(bool dialledByProgram, bool startedFromCommandLine, bool hangUpRequested,
                       bool viaModem, bool online);

// The state checks. On Linux there is no modem dial-up layer: the answer comes from
// Qt's network information where a backend loads, and "unknown" counts as online.
namespace OnlineState {
bool IsNetConnectOnline();
bool IsNetConnectViaModem();
}

// Dialling and hanging up. The seam stays for the rules above; without a modem there
// is nothing to dial or hang up, so both report failure.
namespace DialUp {
bool NetAutoDial(QObject* parent, qint32 flags);
bool NetHangUp();
}

// The implementation the program uses: the two namespaces above.
class PlatformNetConnection : public NetConnection
{
public:
    bool IsNetConnectOnline() override;
    bool IsNetConnectViaModem() override;
    bool NetAutoDial(QObject* parent, qint32 flags) override;
    bool NetHangUp() override;
};
