#pragma once

#include <QString>

// The program's name and its maker's, as window titles, message boxes and the
// per-user settings store spell them.
inline QString ProgramName()
{
    return QStringLiteral("Mailvane");
}

inline QString OrganisationName()
{
    return QStringLiteral("Orbeck Software");
}
