#pragma once

#include "ConnectionSecurity.h"

#include <QString>

// What a session needs to log in: the login dialog, the settings store and the
// command line each fill one and hand it to the session in one call.
struct LoginData
{
    QString Server;
    qint32 Port = 0;
    ConnectionSecurity Security = ConnectionSecurity::None;
    QString Mailbox;
    QString Password;
    // "Schnell einlesen": ask the server whether it takes commands ahead of their
    // replies (CAPA, PIPELINING) and then list and delete without waiting for each.
    bool FastReading = false;
};
