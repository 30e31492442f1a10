#pragma once

// Finding the HTML help next to the program and showing it in the default browser.

#include <QString>
#include <QStringList>

#include <functional>

inline const QString HelpNotFoundText =
    QStringLiteral("Die Online-Hilfe konnte leider nicht gefunden werden ...");

// True when path names a normal file: not a folder, not hidden, not a device, pipe
// or socket; read-only files count. "*" and "?" in the last part of the path match
// as in a directory search (any run of characters, exactly one character), and one
// matching normal file is enough. An empty path, wildcards in a folder part and any
// failure give false.
bool FileExists(const QString& path);

// The help file names in the order they are tried, relative to the program folder:
// without the "hilfe" subfolder before with it, "index" before "hilfe", ".htm"
// before ".html".
QStringList HelpFileCandidates();

// The first candidate below folder that FileExists accepts, as a full path, or
// the empty text. The overload without a folder looks in the program's own folder.
QString FindHelpFile(const QString& folder);
QString FindHelpFile();

// How the help tells the user that it is missing: an information box with the
// program's title. The window passes its own, so this library stays free of widgets.
using InfoBox = std::function<void(const QString& text)>;

// Opens the help in the default browser, or shows HelpNotFoundText through showInfo.
// The overload with a folder looks there instead of in the program folder.
void ShowOnlineHelp(const InfoBox& showInfo);
void ShowOnlineHelp(const QString& folder, const InfoBox& showInfo);
