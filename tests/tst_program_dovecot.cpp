// The built program, started with login data on its command line, reads a real Dovecot
// mailbox. Everything is judged from outside: the program keeps its session open after
// the listing, so we end it and read what Dovecot logged about that session.

#include "DovecotServer.h"
#include "MaildirWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int MessageCount = 40;

// The server-side process of one POP3 session reads a command and writes its reply;
// when its I/O counters stop moving, the client has nothing more to ask.
QByteArray IoCounters(const QString& pid)
{
    QFile io(QStringLiteral("/proc/") + pid + QStringLiteral("/io"));
    if (!io.open(QIODevice::ReadOnly))
        return {};
    QByteArray counters;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:") || line.startsWith("syscw:"))
            counters += line + '\n';
    }
    return counters;
}

bool WaitUntilQuiet(const QString& pid, int quietMs, int limitMs)
{
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    QByteArray last = IoCounters(pid);
    if (last.isEmpty())
        return false;
    while (total.elapsed() < limitMs) {
        QTest::qWait(50);
        const QByteArray now = IoCounters(pid);
        if (now != last) {
            last = now;
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return true;
        }
    }
    return false;
}

QRegularExpressionMatch WaitForLogLine(const DovecotServer& server, const QRegularExpression& pattern, int ms)
{
    QRegularExpressionMatch match;
    // A timeout shows as a match that has nothing; the caller reports it with the log.
    [[maybe_unused]] const bool found =
        QTest::qWaitFor([&] { return (match = pattern.match(server.LogText())).hasMatch(); }, ms);
    return match;
}

// Starts the built program under the offscreen platform with a home folder of its own,
// so that nothing it stores reaches the user's settings.
void StartProgram(QProcess& program, const QTemporaryDir& home, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MAILVANE_PROGRAM), arguments);
}

void EndProgram(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace

class TestProgramDovecot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWholeMailboxFromCommandLine();
    void loginWordsThatLookLikeQtOptions_data();
    void loginWordsThatLookLikeQtOptions();
};

void TestProgramDovecot::readsWholeMailboxFromCommandLine()
{
    DovecotServer server;
    server.SetUser(QStringLiteral("postfach"));
    server.SetPassword(QStringLiteral("Kw-93trs"));
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(GenerateVariedMessages(MessageCount, 5), &error), qPrintable(error));
    QVERIFY(server.Port() <= 32767);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    StartProgram(program, home,
                 {QStringLiteral("127.0.0.1:%1").arg(server.Port()), server.User(), server.Password()});
    QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
    const auto failureText = [&] {
        return QStringLiteral("\n--- program output\n") + QString::fromLocal8Bit(program.readAll())
               + QStringLiteral("\n--- Dovecot log\n") + server.LogText();
    };

    const QRegularExpressionMatch login = WaitForLogLine(
        server, QRegularExpression(QStringLiteral(R"(Login: user=<postfach>.*mpid=(\d+))")), 15000);
    QVERIFY2(login.hasMatch(), qPrintable(failureText()));
    const QString sessionPid = login.captured(1);
    QVERIFY2(WaitUntilQuiet(sessionPid, 1000, 20000), qPrintable(failureText()));

    // The listing is done and the session stays open: the program is still there.
    QCOMPARE(program.state(), QProcess::Running);
    EndProgram(program);

    // Dovecot's logout line counts the TOP, RETR and DELE commands of the session.
    const QRegularExpressionMatch logout = WaitForLogLine(
        server,
        QRegularExpression(QStringLiteral(R"(pop3\(postfach\)<%1><[^>]*>: Info: Disconnected: ([^\n]*?) )"
                                          R"(top=(\d+)/(\d+), retr=(\d+)/(\d+), del=(\d+)/(\d+), size=(\d+))")
                               .arg(sessionPid)),
        10000);
    QVERIFY2(logout.hasMatch(), qPrintable(failureText()));
    // One TOP per message: every message made it into the list ...
    QCOMPARE(logout.captured(2).toInt(), MessageCount);
    QVERIFY(logout.captured(3).toLongLong() > 0);
    // ... and none was fetched whole or deleted on the user's behalf.
    QCOMPARE(logout.captured(4).toInt(), 0);
    QCOMPARE(logout.captured(6).toInt(), 0);
    QCOMPARE(logout.captured(7).toInt(), MessageCount);

    // Login data from the command line never reaches the settings store.
    const QString settingsFile = home.path() + QStringLiteral("/config/Orbeck Software/Mailvane.conf");
    const QStringList keys = QSettings(settingsFile, QSettings::IniFormat).allKeys();
    for (const char* key : {"POP3", "PORT", "MBOX", "PASS"})
        QVERIFY2(!keys.contains(QLatin1String(key)), key);
}

void TestProgramDovecot::loginWordsThatLookLikeQtOptions_data()
{
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("password");
    // Qt would drop "-reverse" from its argument list, and "-style" together with
    // the word after it; "-platform" with a word after it would even stop the
    // program, since no platform plugin of that name exists.
    QTest::newRow("password -reverse") << QStringLiteral("postfach") << QStringLiteral("-reverse");
    QTest::newRow("mailbox -style") << QStringLiteral("-style") << QStringLiteral("Kw-93trs");
    QTest::newRow("mailbox -platform") << QStringLiteral("-platform") << QStringLiteral("Kw-93trs");
}

void TestProgramDovecot::loginWordsThatLookLikeQtOptions()
{
    QFETCH(QString, mailbox);
    QFETCH(QString, password);

    DovecotServer server;
    server.SetUser(mailbox);
    server.SetPassword(password);
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(GenerateVariedMessages(3, 7), &error), qPrintable(error));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess program;
    StartProgram(program, home, {QStringLiteral("127.0.0.1:%1").arg(server.Port()), mailbox, password});
    QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));

    // Dovecot logs a login only when mailbox and password were both right, so the
    // words arrived exactly as given.
    const QRegularExpressionMatch login = WaitForLogLine(
        server,
        QRegularExpression(QStringLiteral("Login: user=<%1>").arg(QRegularExpression::escape(mailbox))),
        15000);
    const QString output = QString::fromLocal8Bit(program.readAll());
    const bool running = program.state() == QProcess::Running;
    EndProgram(program);
    QVERIFY2(login.hasMatch(), qPrintable(QStringLiteral("\n--- program output\n") + output
                                          + QStringLiteral("\n--- Dovecot log\n") + server.LogText()));
    QVERIFY(running);
}

QTEST_GUILESS_MAIN(TestProgramDovecot)
#include "tst_program_dovecot.moc"
