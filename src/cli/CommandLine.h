#pragma once

#include "ConnectionSecurity.h"

#include <QString>
#include <QStringList>

class Pop3Session;

// What the command line needs from the main window. The window implements it;
// tests record the calls.
class CommandLineHost
{
public:
    virtual ~CommandLineHost() = default;
    // Yes/No box with the information icon and the title "Mailvane"; true for Yes.
    virtual bool AskYesNoInformation(const QString& text) = 0;
    virtual void ShowOnlineHelp() = 0;
    // Hang-up mode: runs the main window's unload handling, then the program ends.
    // The window is never shown on this road.
    virtual void CloseMainWindowAndQuit() = 0;
};

// The kind of connection a command line asks for: its fourth word "/tls" or
// "/starttls" (any case), otherwise SSL/TLS for the port 995 and none for any other.
// False for a fourth word that starts with "/" but names neither, so that a typo
// never silently means an unencrypted login. A "/schnell" (fast reading) before that
// word is passed over.
bool SecurityFromWords(const QStringList& words, qint32 port, ConnectionSecurity* security);

// The words the program was started with, after its own name, taken straight from
// main()'s argv: Qt's argument list has already lost every word that looks like one
// of Qt's own options ("-reverse", "-style ...", ...), and a password may well look
// like that. Decoded in the locale's 8-bit encoding, as the shell passed them.
QStringList ArgumentsAfterProgramName(int argc, const char* const* argv);

// The rules below expect one argument text; the program gets a list, so the words
// are put back together with single blanks (an empty argument keeps its place
// as two blanks in a row).
QString JoinArguments(const QStringList& argumentsAfterProgramName);

// What the argument text asked for.
enum class CommandLineOutcome { Nothing, HangUp, Refused, Session };

// Acts on the argument text once at start-up: nothing, hang-up mode, an error
// box, or a session started at once with the given login data (nothing saved).
CommandLineOutcome RunCommandLine(const QString& argumentText, Pop3Session& engine, CommandLineHost& host);

// The error box for a malformed command line, offering the online help.
void ShowCommandLineError(const QString& message, CommandLineHost& host);
