// Starting from the command line: the word rules, the error box and the
// server entry split, with the engine opening a real loopback connection.

#include "ScriptedNet.h"
#include "CommandLine.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "ServerPort.h"
#include "NetConnection.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

namespace {

using OnlineNet = ScriptedNet;

// Stands in for the window: records each question asked, answers with Answer (false unless a test
// sets it) and counts help and close requests.
class RecordingHost : public CommandLineHost
{
public:
    bool AskYesNoInformation(const QString& text) override
    {
        Questions << text;
        return Answer;
    }
    void ShowOnlineHelp() override { ++HelpShown; }
    void CloseMainWindowAndQuit() override { ++Closed; }

    bool Answer = false;
    QStringList Questions;
    int HelpShown = 0;
    int Closed = 0;
};

// What a row expects RunCommandLine to do; Error means an error box with the row's message and no
// session.
enum class Outcome { Nothing, HangUp, Error, Session };

const QString NotEnough = QStringLiteral("Es wurden nicht genügend Parameter angegeben.");
const QString BadServer = QStringLiteral("Der Name des POP3-Servers scheint nicht korrekt zu sein.");
const QString BadSecurityWord = QStringLiteral("Der vierte Parameter muss /tls oder /starttls lauten.");

// The full error box text around one message, with a blank line (CR LF twice) before the help
// question.
QString ErrorBoxText(const QString& message)
{
    return QStringLiteral("Bei der parametergesteuerten Ausführung des Programms ist es zu einem "
                          "Fehler gekommen: ")
        + message + QStringLiteral("\r\n\r\nMöchten Sie einen kurzen Blick in die Online-Hilfe werfen?");
}

// The engine only takes ports up to 32767, below the system's ephemeral range, so
// the listener cannot let the system pick one: try fixed ports until one is free.
bool ListenOnUsablePort(QTcpServer& listener)
{
    // The start depends on the process id, from 20000 to 29999, so test processes running side by
    // side tend to try different ports; e.g. pid 123456 starts at 23456 and counts up to 32767.
    // False only if every port from there is taken.
    const int first = 20000 + int(QCoreApplication::applicationPid() % 10000);
    for (int port = first; port <= 32767; ++port) {
        if (listener.listen(QHostAddress::LocalHost, quint16(port)))
            return true;
    }
    return false;
}

} // namespace

// Lets QTest columns and QFETCH carry these two enum types.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(ConnectionSecurity)

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls each slot in turn; a slot with a _data companion runs once per row added there.
    void runCommandLine_data();
    void runCommandLine();
    void errorBoxOffersHelp_data();
    void errorBoxOffersHelp();
    void securityWord_data();
    void securityWord();
    void joinArguments();
    void fastReadingWord_data();
    void fastReadingWord();
};

// "%P" in an argument text stands for the port of the loopback listener, so a
// session row connects to this test and nowhere else.
void TestCli::runCommandLine_data()
{
    // message is the expected text inside the error box; mailbox and password are checked only in
    // Session rows.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty") << "" << Outcome::Nothing << "" << "" << "";
    QTest::newRow("blanks only") << "    " << Outcome::Nothing << "" << "" << "";

    QTest::newRow("keyword in capitals, blanks around") << "  /HANGUP  " << Outcome::HangUp << "" << "" << "";
    QTest::newRow("other keyword mixed case, more words")
        << "/AufLegen 127.0.0.1:%P anna geheim" << Outcome::HangUp << "" << "" << "";
    // A keyword must be the whole word: with extra letters and one word it is too few parameters,
    // and with three words the first is judged as a server name and fails.
    QTest::newRow("keyword with further letters") << "/hangupjetzt" << Outcome::Error << NotEnough << "" << "";
    QTest::newRow("keyword with letters, three words")
        << "/auflegenx anna geheim" << Outcome::Error << BadServer << "" << "";
    QTest::newRow("keyword after leading word") << "pop.example.com /hangup" << Outcome::Error << NotEnough
                                                << "" << "";

    QTest::newRow("one word with a dot") << "pop.example.com" << Outcome::Error << NotEnough << "" << "";
    QTest::newRow("two words") << "pop.example.com anna" << Outcome::Error << NotEnough << "" << "";
    // The tab stays inside the first word, so this line has only two words.
    QTest::newRow("tab is no separator") << "pop.example.com\tanna geheim" << Outcome::Error << NotEnough
                                         << "" << "";
    // A host name without a dot is refused even with a port.
    QTest::newRow("host without dot plus port") << "localhost:%P anna geheim" << Outcome::Error << BadServer
                                                << "" << "";

    QTest::newRow("numeric address with port") << "127.0.0.1:%P anna geheim" << Outcome::Session << ""
                                               << "anna" << "geheim";
    QTest::newRow("blanks around, case kept") << "   127.0.0.1:%P Anna.Berg GeHeim!7   " << Outcome::Session
                                              << "" << "Anna.Berg" << "GeHeim!7";
    // Two blanks make an empty second word, so the mailbox is empty and anna, now the third word,
    // becomes the password.
    QTest::newRow("two blanks in a row") << "127.0.0.1:%P  anna geheim" << Outcome::Session << ""
                                         << "" << "anna";
    QTest::newRow("words after the third ignored") << "127.0.0.1:%P anna geh eim /hangup" << Outcome::Session
                                                   << "" << "anna" << "geh";
}

void TestCli::runCommandLine()
{
    QFETCH(QString, arguments);
    QFETCH(Outcome, outcome);
    QFETCH(QString, message);
    QFETCH(QString, mailbox);
    QFETCH(QString, password);

    // A fresh listener per row; %P is replaced before the line runs, so a session dials only this
    // listener.
    QTcpServer listener;
    QVERIFY(ListenOnUsablePort(listener));
    arguments.replace(QStringLiteral("%P"), QString::number(listener.serverPort()));

    OnlineNet net;
    Pop3Session engine(&net);
    RecordingHost host;
    const CommandLineOutcome result = RunCommandLine(arguments, engine, host);

    // Each check ties one effect to the outcome: only HangUp closes the window, once; only Session
    // leaves the engine waiting for the greeting; only Error asks one question; help never opens
    // because the host answers no.
    QCOMPARE(result == CommandLineOutcome::HangUp, outcome == Outcome::HangUp);
    QCOMPARE(host.Closed, outcome == Outcome::HangUp ? 1 : 0);
    QCOMPARE(result == CommandLineOutcome::Session, outcome == Outcome::Session);
    QCOMPARE(engine.CurrentStep(), outcome == Outcome::Session ? qint32(Pop3Session::StepWaitGreeting)
                                                      : qint32(Pop3Session::StepIdle));
    QCOMPARE(host.Questions, outcome == Outcome::Error ? QStringList{ErrorBoxText(message)} : QStringList{});
    QCOMPARE(host.HelpShown, 0);

    // waitForNewConnection shows that the engine opened a TCP connection to the given port, not
    // just stored the login.
    if (outcome == Outcome::Session) {
        QCOMPARE(engine.Login().Server, QStringLiteral("127.0.0.1"));
        QCOMPARE(engine.Login().Port, qint32(listener.serverPort()));
        QCOMPARE(engine.Login().Mailbox, mailbox);
        QCOMPARE(engine.Login().Password, password);
        // The engine really dialled the port it was given.
        QVERIFY(listener.waitForNewConnection(5000));
    } else {
        // Nothing of the login data is touched when no session starts.
        QVERIFY(engine.Login().Server.isEmpty());
        // 0 is what login data holds when nothing has set it.
        QCOMPARE(engine.Login().Port, 0);
        QVERIFY(engine.Login().Mailbox.isEmpty());
        QVERIFY(engine.Login().Password.isEmpty());
    }
}

void TestCli::fastReadingWord_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("password");
    QTest::addColumn<ConnectionSecurity>("security");
    const auto none = ConnectionSecurity::None;
    QTest::newRow("without") << "127.0.0.1:%P anna geheim" << false << "geheim" << none;
    QTest::newRow("after the login words") << "127.0.0.1:%P anna geheim /schnell" << true << "geheim" << none;
    QTest::newRow("after /tls, any case") << "127.0.0.1:%P anna geheim /tls /SCHNELL" << true << "geheim"
                                          << ConnectionSecurity::SslTls;
    QTest::newRow("before /starttls") << "127.0.0.1:%P anna geheim /schnell /starttls" << true << "geheim"
                                      << ConnectionSecurity::StartTls;
    QTest::newRow("after a word that is no switch") << "127.0.0.1:%P anna geheim mehr /schnell" << true << "geheim"
                                                    << none;
    // In third place /schnell is taken as the password, and fast reading stays off.
    QTest::newRow("as the password it is the password") << "127.0.0.1:%P anna /schnell" << false << "/schnell"
                                                        << none;
}

void TestCli::fastReadingWord()
{
    // Turns fast reading on for this run only; a saved choice plays no part.
    QFETCH(QString, arguments);
    QFETCH(bool, fast);
    QFETCH(QString, password);
    QFETCH(ConnectionSecurity, security);
    QTcpServer listener;
    QVERIFY(ListenOnUsablePort(listener));
    arguments.replace(QStringLiteral("%P"), QString::number(listener.serverPort()));
    OnlineNet net;
    Pop3Session engine(&net);
    // The stored flag starts as the opposite of the expected one, so the rows show the command
    // line setting it both ways; e.g. the "without" row turns a stored true off.
    EditLogin(engine, [&](LoginData& l) { l.FastReading = !fast; });
    RecordingHost host;
    RunCommandLine(arguments, engine, host);
    // Every row is a valid login line, so a session always starts.
    QCOMPARE(engine.CurrentStep(), qint32(Pop3Session::StepWaitGreeting));
    QCOMPARE(engine.Login().FastReading, fast);
    QCOMPARE(engine.Login().Password, password);
    QCOMPARE(engine.Login().Security, security);
}

// The kind of connection and the port a command line leads to. "%P" is the port of
// this test's listener; the rows with 110 or 995 dial those ports on loopback, where
// nothing needs to answer.
void TestCli::securityWord_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("fourth");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<ConnectionSecurity>("security");
    // port is the expected login port: -1 stands for the listener's port (replaced below), and 0
    // marks refused rows, where it is not checked.
    QTest::addColumn<int>("port");

    const auto none = ConnectionSecurity::None;
    const auto tls = ConnectionSecurity::SslTls;
    const auto startTls = ConnectionSecurity::StartTls;
    QTest::newRow("three words: as before") << "127.0.0.1" << "" << true << none << 110;
    QTest::newRow("three words, own port") << "127.0.0.1:%P" << "" << true << none << -1;
    QTest::newRow("995 alone means SSL/TLS") << "127.0.0.1:995" << "" << true << tls << 995;
    QTest::newRow("/tls without a port") << "127.0.0.1" << "/tls" << true << tls << 995;
    // The switch decides the port over the one typed: /TLS with 110 still uses 995, and /StartTLS
    // with 995 uses 110.
    QTest::newRow("/TLS with 110") << "127.0.0.1:110" << "/TLS" << true << tls << 995;
    QTest::newRow("/tls with own port") << "127.0.0.1:%P" << "/tls" << true << tls << -1;
    QTest::newRow("/starttls without a port") << "127.0.0.1" << "/starttls" << true << startTls << 110;
    QTest::newRow("/StartTLS with 995") << "127.0.0.1:995" << "/StartTLS" << true << startTls << 110;
    QTest::newRow("a fourth word that is no switch is ignored") << "127.0.0.1" << "mehr" << true << none << 110;
    QTest::newRow("mistyped switch") << "127.0.0.1" << "/tsl" << false << none << 0;
    // /hangup in fourth place is refused as a security word rather than read as a keyword.
    QTest::newRow("hang-up is no fourth word") << "127.0.0.1:995" << "/hangup" << false << none << 0;
}

void TestCli::securityWord()
{
    QFETCH(QString, entry);
    QFETCH(QString, fourth);
    QFETCH(bool, accepted);
    QFETCH(ConnectionSecurity, security);
    QFETCH(int, port);

    QTcpServer listener;
    QVERIFY(ListenOnUsablePort(listener));
    entry.replace(QStringLiteral("%P"), QString::number(listener.serverPort()));
    if (port < 0)
        port = listener.serverPort();

    QStringList words = {entry, QStringLiteral("anna"), QStringLiteral("geheim")};
    ConnectionSecurity found = ConnectionSecurity::None;
    const qint32 entryPort = SplitServerPort(entry).Port;
    if (!fourth.isEmpty())
        words << fourth;
    // Checks the word rule on its own first, then the same words through the whole command line
    // below.
    QCOMPARE(SecurityFromWords(words, entryPort, &found), accepted);

    OnlineNet net;
    Pop3Session engine(&net);
    RecordingHost host;
    RunCommandLine(words.join(u' '), engine, host);
    // A refused switch shows its own error box, starts nothing and leaves the login empty.
    if (!accepted) {
        QCOMPARE(host.Questions, QStringList{ErrorBoxText(BadSecurityWord)});
        QCOMPARE(engine.CurrentStep(), qint32(Pop3Session::StepIdle));
        QVERIFY(engine.Login().Server.isEmpty());
        return;
    }
    QCOMPARE(found, security);
    QVERIFY(host.Questions.isEmpty());
    QCOMPARE(engine.Login().Security, security);
    QCOMPARE(engine.Login().Port, qint32(port));
    QCOMPARE(engine.CurrentStep(), Pop3Session::StepWaitGreeting);
    // Only the listener's port is waited on; the rows that dial 110 or 995 on loopback may find
    // nothing there.
    if (port == listener.serverPort())
        QVERIFY(listener.waitForNewConnection(5000));
}

void TestCli::errorBoxOffersHelp_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("helpShown");
    QTest::newRow("yes opens the help") << true << 1;
    QTest::newRow("no does nothing") << false << 0;
}

void TestCli::errorBoxOffersHelp()
{
    QFETCH(bool, answer);
    QFETCH(int, helpShown);

    OnlineNet net;
    Pop3Session engine(&net);
    RecordingHost host;
    host.Answer = answer;
    // One word is too few, so the error box comes up and help opens only on yes; the window stays
    // open either way.
    RunCommandLine(QStringLiteral("nurEinWort"), engine, host);

    QCOMPARE(host.Questions, QStringList{ErrorBoxText(NotEnough)});
    QCOMPARE(host.HelpShown, helpShown);
    QCOMPARE(host.Closed, 0);
    QCOMPARE(engine.CurrentStep(), qint32(Pop3Session::StepIdle));
}

void TestCli::joinArguments()
{
    // An empty argument (passed as "") must survive as two blanks in a row, so
    // that the word numbering matches what the user typed.
    QCOMPARE(JoinArguments({"pop.example.com", "", "anna"}), QStringLiteral("pop.example.com  anna"));
    // A single argument comes back unchanged, and no arguments give an empty string.
    QCOMPARE(JoinArguments({"/hangup"}), QStringLiteral("/hangup"));
    QCOMPARE(JoinArguments({}), QString());
}

// Creates the application object and runs every test slot of TestCli.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
