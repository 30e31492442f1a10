#pragma once

#include <QString>
#include <QtGlobal>

// The POP3 server's port as the program accepts it: the standard 110 when nothing
// else is given, and only ports up to 32767 otherwise (anything beyond falls back to
// 110). The command line, the login dialog and the stored settings all go by this
// one range.
inline constexpr qint32 DefaultPop3Port = 110;
inline constexpr qint32 LowestPort = 1;
inline constexpr qint32 HighestPort = 32767;

// Compared as a 64-bit value, so a number beyond the 32-bit range cannot wrap into
// the valid range.
constexpr bool IsAcceptedPort(qint64 port)
{
    return port >= LowestPort && port <= HighestPort;
}

struct ServerPort
{
    QString Host;
    qint32 Port = DefaultPop3Port;
};

// Splits a server entry "host[:port]". The host is everything before the first colon
// (it may be empty, blanks are kept); the port is the number the rest begins with,
// rounded half to even, and falls back to 110 unless IsAcceptedPort.
ServerPort SplitServerPort(const QString& entry);

// True when the entry has a colon and what follows it is no port the program accepts
// ("host:99999", "host:", "host:abc"): SplitServerPort would quietly use 110 instead,
// so the login dialog refuses such an entry rather than connect somewhere else.
bool NamesUnacceptedPort(const QString& entry);
