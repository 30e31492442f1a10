#pragma once

#include "NetConnection.h"

// The machine's connection as a test sets it: online over a network unless told
// otherwise. It remembers what the program asked of it.
class ScriptedNet : public NetConnection
{
public:
    ScriptedNet() = default;
    ScriptedNet(bool online, bool viaModem) : Online(online), Modem(viaModem) {}

    bool IsNetConnectOnline() override { return Online; }
    bool IsNetConnectViaModem() override { return Modem; }
    bool NetAutoDial(QObject*, qint32 flags) override
    {
        ++DialCalls;
        LastFlags = flags;
        return DialSucceeds;
    }
    bool NetHangUp() override
    {
        ++HangUps;
        return true;
    }

    bool Online = true;
    bool Modem = false;
    bool DialSucceeds = false;
    int DialCalls = 0;
    int HangUps = 0;
    qint32 LastFlags = 0;
};

// The name the window and engine tests know it by.
using FakeNet = ScriptedNet;
