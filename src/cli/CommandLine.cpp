#include "CommandLine.h"

#include "Pop3Session.h"
#include "ServerPort.h"
#include "TextUtil.h"

namespace {

// Only the blank counts here: a tab is part of a word, not a separator.
QString StripBlanks(const QString& text)
{
    return TrimBlanks(text).toString();
}

// "/schnell" after the login data reads fast for this run, before or after the word
// for the connection.
bool IsFastReadingWord(const QString& word)
{
    return word.compare(QStringLiteral("/schnell"), Qt::CaseInsensitive) == 0;
}

bool HasFastReadingWord(const QStringList& words)
{
    for (qsizetype i = 3; i < words.size(); ++i)
        if (IsFastReadingWord(words.at(i)))
            return true;
    return false;
}

bool IsHangUpKeyword(const QString& word)
{
    return word.compare(QStringLiteral("/hangup"), Qt::CaseInsensitive) == 0
        || word.compare(QStringLiteral("/auflegen"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool SecurityFromWords(const QStringList& words, qint32 port, ConnectionSecurity* security)
{
    qsizetype first = 3;
    while (first < words.size() && IsFastReadingWord(words.at(first)))
        ++first;
    const QString word = words.value(first);
    if (word.compare(QStringLiteral("/tls"), Qt::CaseInsensitive) == 0) {
        *security = ConnectionSecurity::SslTls;
        return true;
    }
    if (word.compare(QStringLiteral("/starttls"), Qt::CaseInsensitive) == 0) {
        *security = ConnectionSecurity::StartTls;
        return true;
    }
    if (word.startsWith(u'/'))
        return false;
    *security = port == Security::ImplicitTlsPort ? ConnectionSecurity::SslTls : ConnectionSecurity::None;
    return true;
}

QStringList ArgumentsAfterProgramName(int argc, const char* const* argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    return words;
}

QString JoinArguments(const QStringList& argumentsAfterProgramName)
{
    return argumentsAfterProgramName.join(u' ');
}

CommandLineOutcome RunCommandLine(const QString& argumentText, Pop3Session& engine, CommandLineHost& host)
{
    const QString text = StripBlanks(argumentText);
    if (text.isEmpty())
        return CommandLineOutcome::Nothing;

    // Every single blank cuts: two blanks in a row leave an empty word, and the
    // words keep their numbers, so nothing is re-joined or skipped.
    const QStringList words = text.split(u' ', Qt::KeepEmptyParts);

    if (IsHangUpKeyword(words.at(0))) {
        host.CloseMainWindowAndQuit();
        return CommandLineOutcome::HangUp;
    }
    if (words.size() < 3) {
        ShowCommandLineError(QStringLiteral("Es wurden nicht genügend Parameter angegeben."), host);
        return CommandLineOutcome::Refused;
    }
    // A host name without a dot is almost always a mistyped parameter; the whole
    // word counts, port included.
    if (!words.at(0).contains(u'.')) {
        ShowCommandLineError(QStringLiteral("Der Name des POP3-Servers scheint nicht korrekt zu sein."),
                             host);
        return CommandLineOutcome::Refused;
    }

    const ServerPort server = SplitServerPort(words.at(0));
    ConnectionSecurity security;
    // Checked before anything is taken over, so a refused line leaves the engine as it was.
    if (!SecurityFromWords(words, server.Port, &security)) {
        ShowCommandLineError(QStringLiteral("Der vierte Parameter muss /tls oder /starttls lauten."), host);
        return CommandLineOutcome::Refused;
    }
    LoginData login;
    login.Server = server.Host;
    login.Port = Security::EffectivePort(security, server.Port);
    login.Security = security;
    login.Mailbox = words.at(1);
    login.Password = words.at(2);
    login.FastReading = HasFastReadingWord(words);
    engine.StartSession(login);
    return CommandLineOutcome::Session;
}

void ShowCommandLineError(const QString& message, CommandLineHost& host)
{
    const QString text =
        QStringLiteral("Bei der parametergesteuerten Ausführung des Programms ist es zu einem Fehler gekommen: ")
        + message + QStringLiteral("\r\n\r\n")
        + QStringLiteral("Möchten Sie einen kurzen Blick in die Online-Hilfe werfen?");
    if (host.AskYesNoInformation(text))
        host.ShowOnlineHelp();
}
