#include "NetConnection.h"

#include <QCoreApplication>
#include <QNetworkInformation>

ConnectAction DecideConnectAction(bool online, bool viaModem)
{
    return (online || !viaModem) ? ConnectAction::Proceed : ConnectAction::Dial;
}

bool ShouldOfferHangUp(bool dialledByProgram, bool startedFromCommandLine, bool hangUpRequested,
                       bool viaModem, bool online)
{
    return (viaModem && hangUpRequested && online) || (dialledByProgram && !startedFromCommandLine);
}

namespace OnlineState {

bool IsNetConnectOnline()
{
    // Loading a backend needs an application object; without one (or without a
    // backend on this system) we cannot know, and not knowing must not keep the
    // user from connecting.
    if (!QCoreApplication::instance())
        return true;
    // Looked for once: without a backend on this system, asking again only costs time.
    static const bool loaded = QNetworkInformation::instance() || QNetworkInformation::loadDefaultBackend();
    if (!loaded)
        return true;
    const auto* info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return true;
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool IsNetConnectViaModem()
{
    return false;
}

} // namespace OnlineState

namespace DialUp {

bool NetAutoDial(QObject* /*parent*/, qint32 /*flags*/)
{
    return false;
}

bool NetHangUp()
{
    return false;
}

} // namespace DialUp

bool PlatformNetConnection::IsNetConnectOnline() { return OnlineState::IsNetConnectOnline(); }
bool PlatformNetConnection::IsNetConnectViaModem() { return OnlineState::IsNetConnectViaModem(); }
bool PlatformNetConnection::NetAutoDial(QObject* parent, qint32 flags)
{
    return DialUp::NetAutoDial(parent, flags);
}
bool PlatformNetConnection::NetHangUp() { return DialUp::NetHangUp(); }
