#pragma once

// Finding the HTML help next to the program and showing it in the default browser.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

inline const QString HelpNotFoundText =
    QStringLiteral("Die Online-Hilfe konnte leider nicht gefunden werden ...");

// The help was found but nothing on the desktop opened it (on Linux: no xdg-open).
// The box names the file, so the user can still open it by hand.
QString HelpNotOpenedText(const QString& helpFile);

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

// Where the help may lie for a program in programFolder: that folder itself (a build,
// or a copy on a stick), then the shared data folder of an installation
// ("../share/mailvane" beside "bin"), each with a trailing separator.
QStringList HelpFolders(const QString& programFolder);

// The first candidate below the help folders of programFolder that FileExists
// accepts, as a full path, or the empty text. The overload without a folder starts
// from the program's own folder.
QString FindHelpFile(const QString& programFolder);
QString FindHelpFile();

// "mailvane.help": off unless switched on (QT_LOGGING_RULES="mailvane.help.info=true"),
// then the program names the help file it would open, or says there is none.
Q_DECLARE_LOGGING_CATEGORY(HelpLookupLog)
void LogHelpLocation();

// How the help tells the user that it is missing: an information box with the
// program's title. The window passes its own, so this library stays free of widgets.
using InfoBox = std::function<void(const QString& text)>;

// Opens the help in the default browser. Shows HelpNotFoundText through showInfo when
// there is no help, and HelpNotOpenedText when the desktop could not open it.
// The overload with a folder looks there instead of in the program folder.
void ShowOnlineHelp(const InfoBox& showInfo);
void ShowOnlineHelp(const QString& folder, const InfoBox& showInfo);
