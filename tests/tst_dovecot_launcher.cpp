// The Dovecot launcher and the mailbox generator that the end-to-end tests, the
// benchmark and the demo build on: if these are wrong, every test above them
// chases ghosts.

#include "DovecotServer.h"
#include "MaildirWriter.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Cuts at the first CRLF CRLF and keeps it, so the block ends with the empty line. Without such a
// pair, indexOf gives -1 and the result is the first three bytes. The generator test checks for
// the pair before it uses this.
QByteArray HeaderBlock(const QByteArray& message)
{
    // Headers plus the empty line: exactly what TOP n 0 returns.
    return message.left(message.indexOf("\r\n\r\n") + 4);
}

QByteArray Body(const QByteArray& message)
{
    // Everything after the first empty line. For a message with an empty body the result is empty,
    // which the "empty body" row's \A\z pattern needs.
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

// Just enough POP3 for checking the server, with blocking calls. Remembers
// whether any line ended without CR LF, which a POP3 client may not expect.
class Pop3Client
{
public:
    bool Open(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        // A refused connection, a 5 s timeout or a greeting other than +OK all give false. A
        // greeting that times out reads as an empty line.
        return socket_.waitForConnected(5000) && Line().startsWith("+OK");
    }

    QByteArray Line()
    {
        // Waits in 5 s steps until a whole line is buffered. One step without new data gives up
        // and returns a null array, which every caller treats as failure.
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(5000))
                return QByteArray();
        }
        const QByteArray line = socket_.readLine();
        // The flag also trips on a final fragment cut off before its line end. Once set, it stays
        // set for the rest of the session.
        if (!line.endsWith("\r\n"))
            bareLineEnd_ = true;
        return line;
    }

    QByteArray Command(const QByteArray& command)
    {
        // Only the first reply line is read here. For LIST without an argument, TOP and RETR, the
        // caller must follow with Multiline before the next command.
        socket_.write(command + "\r\n");
        return Line();
    }

    // Payload of a multi-line reply with the dot stuffing undone; a null
    // array when the terminating dot never came.
    QByteArray Multiline()
    {
        // Starts non-null, so a reply with no lines before the dot gives an empty but non-null
        // array, unlike the null array of a timeout.
        QByteArray payload("");
        for (;;) {
            QByteArray line = Line();
            if (line.isEmpty())
                return QByteArray();
            if (line == ".\r\n")
                return payload;
            // Dot unstuffing: the server sends a body line ".x" as "..x". The terminator check
            // comes first, so ".\r\n" never reaches this point.
            if (line.startsWith('.'))
                line.remove(0, 1);
            payload += line;
        }
    }

    bool Login(const DovecotServer& server)
    {
        // Short-circuits: PASS is not sent when the greeting or USER fails.
        return Open(server.Port()) && Command("USER " + server.User().toUtf8()).startsWith("+OK")
               && Command("PASS " + server.Password().toUtf8()).startsWith("+OK");
    }

    bool SawBareLineEnd() const { return bareLineEnd_; }

private:
    QTcpSocket socket_;
    bool bareLineEnd_ = false;
};

}  // namespace

class TestDovecotLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generatorIsDeterministicWellFormedMail();
    void generatorCoversHeaderVariants_data();
    void generatorCoversHeaderVariants();
    void popSessionSeesWrittenMailboxAndDeletes();
    void startFailsWithReasonAndCleansUp_data();
    void startFailsWithReasonAndCleansUp();
};

void TestDovecotLauncher::generatorIsDeterministicWellFormedMail()
{
    const QList<QByteArray> messages = GenerateVariedMessages(40, 5);
    QCOMPARE(messages.size(), 40);
    // The same arguments give the same list, and another seed gives a different one.
    QCOMPARE(GenerateVariedMessages(40, 5), messages);
    QVERIFY(GenerateVariedMessages(40, 6) != messages);
    // Message i does not depend on the count, so a demo with fewer messages
    // shows the same first ones.
    QCOMPARE(GenerateVariedMessages(7, 5), messages.mid(0, 7));

    QSet<QByteArray> headerBlocks;
    for (int i = 0; i < messages.size(); ++i) {
        const QByteArray& m = messages[i];
        const QByteArray where = "message " + QByteArray::number(i);
        QVERIFY2(m.contains("\r\n\r\n"), where.constData());
        QVERIFY2(m.endsWith("\r\n"), where.constData());
        for (qsizetype p = 0; p < m.size(); ++p) {
            // A byte-by-byte scan. It fails on an LF not preceded by CR, or on a CR that is last
            // or not followed by LF. In "a\rb" the CR at position 1 fails; in "a\r\nb" nothing
            // does.
            const bool bareLf = m[p] == '\n' && (p == 0 || m[p - 1] != '\r');
            const bool bareCr = m[p] == '\r' && (p + 1 == m.size() || m[p + 1] != '\n');
            QVERIFY2(!bareLf && !bareCr, (where + " has a bare line end at " + QByteArray::number(p)).constData());
            QVERIFY2(uchar(m[p]) < 0x80, (where + " has an 8-bit byte").constData());
        }
        // Splitting on LF keeps each CR, so the 1000 limit counts it along with the text.
        for (const QByteArray& line : m.split('\n'))
            QVERIFY2(line.size() <= 1000, (where + " has a line over 998 characters").constData());
        // Equal header blocks would collapse into one entry in the set, and the count below would
        // fall short.
        headerBlocks.insert(HeaderBlock(m));
    }
    // Tests tell messages apart by their headers.
    QCOMPARE(headerBlocks.size(), messages.size());
}

void TestDovecotLauncher::generatorCoversHeaderVariants_data()
{
    // inBody chooses whether the pattern runs over the body or over the header block. Each row
    // names one variant that must appear among the first ten messages.
    QTest::addColumn<bool>("inBody");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("quoted display name") << false << R"((?im)^from: *"[^"]+" <)";
    QTest::newRow("unquoted display name") << false << R"((?im)^from: *[a-z]+ [a-z]+ <)";
    QTest::newRow("bare sender address") << false << R"((?im)^from: *[a-z.]+@[a-z.]+\r\n)";
    QTest::newRow("several recipients in To") << false << R"((?im)^to:[^\r\n]*@[^\r\n]*,[^\r\n]*@)";
    QTest::newRow("To folded over lines") << false << R"((?im)^to:[^\r\n]*,\r\n[ \t])";
    QTest::newRow("Cc") << false << R"((?im)^cc: )";
    QTest::newRow("folded Subject") << false << R"((?im)^subject:[^\r\n]*\r\n[ \t])";
    QTest::newRow("encoded-word Subject") << false << R"((?im)^subject: =\?[^?]+\?[BQ]\?)";
    // Anchored at the start, with s letting .* cross lines. It matches only a header block in
    // which no line begins with subject:.
    QTest::newRow("no Subject") << false << R"((?ims)\A(?!.*^subject:))";
    QTest::newRow("header name in capitals") << false << R"((?m)^FROM: )";
    QTest::newRow("Reply-To") << false << R"((?im)^reply-to: )";
    QTest::newRow("Delivered-To") << false << R"((?im)^delivered-to: )";
    QTest::newRow("Date") << false << R"((?m)^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), )";
    // Matches 201 CRLF-ended lines from the start of the body, so the body is longer than the 200
    // lines a preview shows.
    QTest::newRow("body over 200 lines") << true << R"(\A(?:[^\r\n]*\r\n){201})";
    QTest::newRow("empty body") << true << R"(\A\z)";
    // The two dot rows exercise POP3 dot stuffing in both directions.
    QTest::newRow("body line that is a lone dot") << true << R"((?m)^\.\r\n)";
    QTest::newRow("body line that begins with a dot") << true << R"((?m)^\.[^\r\n])";
}

void TestDovecotLauncher::generatorCoversHeaderVariants()
{
    QFETCH(bool, inBody);
    QFETCH(QString, pattern);
    const QRegularExpression re(pattern);
    // An invalid row pattern fails here with the regex engine's message, instead of silently never
    // matching.
    QVERIFY2(re.isValid(), qPrintable(re.errorString()));
    // Ten messages must be enough whatever the seed; the reader tests count on it.
    for (const quint32 seed : {1u, 2u, 4711u}) {
        bool found = false;
        for (const QByteArray& m : GenerateVariedMessages(10, seed)) {
            const QByteArray part = inBody ? Body(m) : HeaderBlock(m);
            // fromLatin1 maps each byte to one character, which is exact because the generator
            // writes 7-bit text. found stays true once any message matches.
            found = found || re.match(QString::fromLatin1(part)).hasMatch();
        }
        QVERIFY2(found, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }
}

void TestDovecotLauncher::popSessionSeesWrittenMailboxAndDeletes()
{
    DovecotServer server;
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QCOMPARE(server.Host(), QStringLiteral("127.0.0.1"));
    const QString folder = server.FolderPath();
    const quint16 port = server.Port();
    // Start has created the Maildir, cur/ included, before any message is written.
    QVERIFY(QFileInfo(server.MaildirPath() + QStringLiteral("/cur")).isDir());

    // Both ways into the Maildir; the numbering must follow the writing order
    // across new/ and cur/.
    const QList<QByteArray> messages = GenerateVariedMessages(12, 3);
    QVERIFY2(server.Mailbox().Write(messages.mid(0, 5), &error, MaildirWriter::Folder::New), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(messages.mid(5), &error, MaildirWriter::Folder::Cur), qPrintable(error));
    // Messages() must return the twelve in writing order, even though five sit in new/ and seven
    // in cur/.
    QCOMPARE(server.Mailbox().Messages(), messages);

    // STAT and LIST count octets with CRLF line ends. The generator writes messages that way, so
    // the sum of the array sizes is the expected total.
    qint64 total = 0;
    for (const QByteArray& m : messages)
        total += m.size();
    QByteArray uidlOfThird;
    {
        Pop3Client pop;
        QVERIFY2(pop.Login(server), qPrintable(server.LogText()));
        QCOMPARE(pop.Command("STAT"), "+OK " + QByteArray::number(messages.size()) + ' ' + QByteArray::number(total) + "\r\n");
        for (int n = 1; n <= messages.size(); ++n) {
            const QByteArray nr = QByteArray::number(n);
            QCOMPARE(pop.Command("LIST " + nr), "+OK " + nr + ' ' + QByteArray::number(messages[n - 1].size()) + "\r\n");
            QVERIFY(pop.Command("TOP " + nr + " 0").startsWith("+OK"));
            // TOP n 0 must return exactly the header block of message n, empty line included.
            QCOMPARE(pop.Multiline(), HeaderBlock(messages[n - 1]));
        }
        // The lone-dot and dot-prefixed body lines come back intact.
        QVERIFY(pop.Command("RETR 3").startsWith("+OK"));
        QCOMPARE(pop.Multiline(), messages[2]);
        // mid(6) skips "+OK 3 ", which works because the message number is one digit; trimmed
        // drops the CRLF.
        uidlOfThird = pop.Command("UIDL 3").mid(6).trimmed();  // "+OK 3 <uidl>"
        QVERIFY(!uidlOfThird.isEmpty());
        // DELE only marks the message; QUIT commits the deletion, so the second session sees it.
        QVERIFY(pop.Command("DELE 2").startsWith("+OK"));
        QVERIFY(pop.Command("QUIT").startsWith("+OK"));
        QVERIFY(!pop.SawBareLineEnd());
    }
    {
        Pop3Client pop;
        QVERIFY2(pop.Login(server), qPrintable(server.LogText()));
        QList<QByteArray> left = messages;
        // Removing message 2 shifts every later number down by one. Old 3 becomes 2, as TOP 2 0
        // below expects.
        left.removeAt(1);
        QCOMPARE(pop.Command("STAT"), "+OK " + QByteArray::number(left.size()) + ' '
                                          + QByteArray::number(total - messages[1].size()) + "\r\n");
        QByteArray expectedList;
        for (int n = 1; n <= left.size(); ++n)
            expectedList += QByteArray::number(n) + ' ' + QByteArray::number(left[n - 1].size()) + "\r\n";
        QVERIFY(pop.Command("LIST").startsWith("+OK"));
        QCOMPARE(pop.Multiline(), expectedList);
        QVERIFY(pop.Command("TOP 2 0").startsWith("+OK"));
        QCOMPARE(pop.Multiline(), HeaderBlock(messages[2]));
        // The UIDL follows the message, not its number.
        QCOMPARE(pop.Command("UIDL 2"), "+OK 2 " + uidlOfThird + "\r\n");
        QVERIFY(pop.Command("QUIT").startsWith("+OK"));
        QVERIFY(!pop.SawBareLineEnd());
    }

    server.Stop();
    // Stop must remove the throwaway folder and close the port.
    QVERIFY(!QFileInfo::exists(folder));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(!probe.waitForConnected(1000), "the POP3 port still accepts connections after Stop()");
}

void TestDovecotLauncher::startFailsWithReasonAndCleansUp_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("reason");

    // Each row's reason is a fragment that must appear in the error text.
    QTest::newRow("port in use") << QStringLiteral("testuser") << true << QStringLiteral("Address already in use");
    QTest::newRow("colon in user name") << QStringLiteral("test:user") << false << QStringLiteral("':'");
}

void TestDovecotLauncher::startFailsWithReasonAndCleansUp()
{
    QFETCH(QString, user);
    QFETCH(bool, portTaken);
    QFETCH(QString, reason);

    // Declared before the server and alive to the end, so the port stays taken during Start.
    // Listening on port 0 lets the system pick a free port.
    QTcpServer occupant;
    DovecotServer server;
    server.SetUser(user);
    if (portTaken) {
        QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
        server.SetPort(occupant.serverPort());
    }
    QString error;
    QVERIFY(!server.Start(&error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!server.IsRunning());
    if (portTaken) {
        // A failed launch shows the server's log, which lives in the
        // throwaway folder; that folder must be gone all the same.
        const QRegularExpressionMatch log = QRegularExpression(QStringLiteral(R"((/\S+/mvdc-\w+)/dovecot\.log)")).match(error);
        QVERIFY2(log.hasMatch(), qPrintable(error));
        QVERIFY2(!QFileInfo::exists(log.captured(1)), qPrintable(log.captured(1)));
    }
}

QTEST_GUILESS_MAIN(TestDovecotLauncher)
#include "tst_dovecot_launcher.moc"
