// The engine over a real loopback connection to the scripted server.

#include "ScriptedNet.h"
#include "SessionRig.h"
#include "FakePop3Server.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "TextUtil.h"
#include "NetConnection.h"
#include "RecordingView.h"

#include <QLocale>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// Builds a raw message: the header, which must end in its own CR LF, then a blank line and
// bodyLines numbered "Zeile" lines; with the default of 3 the body is three lines.
QByteArray Msg(const QByteArray& header, int bodyLines = 3)
{
    QByteArray body;
    for (int i = 1; i <= bodyLines; ++i)
        body += "Zeile " + QByteArray::number(i) + "\r\n";
    return header + "\r\n" + body;
}

// Message n gets sender address a<n>@example.org and subject "Nachricht <n>"; for one-digit n
// every such message has the same size, which deletion relies on when it sizes rows for sorting.
QByteArray SimpleMsg(int n)
{
    return Msg("From: Absender " + QByteArray::number(n) + " <a" + QByteArray::number(n)
               + "@example.org>\r\nTo: b@example.org\r\nSubject: Nachricht " + QByteArray::number(n)
               + "\r\nDate: Mon, 7 Dec 2026 10:0" + QByteArray::number(n % 10) + ":00 +0100\r\n");
}

// The engine against the scripted server, shared with the other engine tests.
using Rig = SessionRig;

using Replies = QList<QByteArray>;

} // namespace

// Every slot builds its own Rig of engine, scripted server, view and prompter, so no state passes
// from one test to the next.
class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test runs with German as the default QLocale, before any rig is built.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void twoMessageRun();
    void headerParsing_data();
    void headerParsing();
    void wholeHeaderValues_data();
    void wholeHeaderValues();
    void listReplies_data();
    void listReplies();
    void topInThreeBlocks();
    void splitReplies_data();
    void splitReplies();
    void failingSteps_data();
    void failingSteps();
    void loginRefusalCodes_data();
    void loginRefusalCodes();
    void refusedHeader_data();
    void refusedHeader();
    void utf8Mode_data();
    void utf8Mode();
    void idleDataOnlyLogged();
    void deletion_data();
    void deletion();
    void deletionErrors();
    void nothingMarked();
    void preview();
    void previewGuards();
    void watchdogAbortsAfterNinetyTicks();
    void watchdogSparesReplyAtEightyNine();
    void watchdogTimesStalledReply();
    void logCut();
    void passwordNeverLogged();
    void latin1BytesPassUnchanged();
    void connectionFailures();
    void droppedConnection();
    void sendOnClosedConnection();
    void connectRule_data();
    void connectRule();
    void hangUpRule_data();
    void hangUpRule();
    void hostileReplies_data();
    void hostileReplies();
    void hostileRepliesWhileDeleting_data();
    void hostileRepliesWhileDeleting();
    void fastReadingLog();
    void fastReadingServers_data();
    void fastReadingServers();
    void fastReadingPiecesInLog();
    void fastReadingWindow_data();
    void fastReadingWindow();
    void fastDeletionRefused();
    void fastReadingFaults_data();
    void fastReadingFaults();
    void oneByteFirstBlock_data();
    void oneByteFirstBlock();
    void overlongReplies_data();
    void overlongReplies();
    void longLogLineShownShort();
    void logout();
};

// Lock-step reading: after the login each message costs a LIST n and a TOP n 0, and the LIST for
// one past the last message, refused with -ERR, ends the list.
void TestSession::twoMessageRun()
{
    Rig rig;
    const QByteArray m1 = SimpleMsg(1), m2 = SimpleMsg(2) + "Noch eine Zeile\r\n";
    rig.server.SetMessages({m1, m2});
    QVERIFY(rig.ReadMailbox());

    QCOMPARE(rig.server.Commands(), QStringList({"USER anna", "PASS Geheim!7", "LIST 1", "TOP 1 0",
                                                 "LIST 2", "TOP 2 0", "LIST 3"}));
    const QString port = QString::number(rig.server.Port());
    // What the log shows for a TOP reply: the header up to its blank line with CR LF turned into
    // LF, then the blank line and the terminating dot.
    const auto top = [&](const QByteArray& m) {
        return "+OK\n" + QString::fromLatin1(m.left(m.indexOf("\r\n\r\n"))).replace("\r\n", "\n") + "\n\n.\n";
    };
    // The log opens with a 90-underscore separator. The number in SEND names the kind of step, not
    // a running count: every LIST is logged as 1003 and every TOP as 1004.
    const QString expected =
        QString(90, u'_') + "\n"
        + "--> Connecting to 127.0.0.1, Port " + port + "\n\n"
        + "<-- RECEIVED: +OK fake POP3 server ready\n"
        + "     [ Verbindung zum Server steht ]\n\n"
        + "--> SEND(1001): USER anna\n"
        + "<-- RECEIVED: +OK\n"
        + "     [ Postfachname akzeptiert ]\n\n"
        + "--> SEND(1002): PASS <hidden>\n"
        + "<-- RECEIVED: +OK logged in\n"
        + "     [ Passwort akzeptiert ]\n\n"
        + "--> SEND(1003): LIST 1\n"
        + "<-- RECEIVED: +OK 1 " + QString::number(m1.size()) + "\n"
        + "     [ Info über Nachricht 1 eingelesen ]\n\n"
        + "--> SEND(1004): TOP 1 0\n"
        + "<-- RECEIVED: " + top(m1)
        + "     [ Kopf der Nachricht 1 eingelesen ]\n\n"
        + "--> SEND(1003): LIST 2\n"
        + "<-- RECEIVED: +OK 2 " + QString::number(m2.size()) + "\n"
        + "     [ Info über Nachricht 2 eingelesen ]\n\n"
        + "--> SEND(1004): TOP 2 0\n"
        + "<-- RECEIVED: " + top(m2)
        + "     [ Kopf der Nachricht 2 eingelesen ]\n\n"
        + "--> SEND(1003): LIST 3\n"
        + "<-- RECEIVED: -ERR no such message\n"
        + "     [ Ende der Nachrichtenliste erreicht (Trotz ''-ERR'' ist dies KEIN Fehler!) ]\n\n";
    QCOMPARE(rig.Log(), expected);

    // Colours: the separator black, the connect line red, a received block blue.
    QTextCursor c(rig.engine.Log());
    // Position 5 lies inside the underscore separator.
    c.setPosition(5);
    QCOMPARE(c.charFormat().foreground().color(), QColor(0, 0, 0));
    // QTextCursor::charFormat gives the format of the character before the cursor, so one past the
    // start of the word reads the word's own colour.
    c.setPosition(rig.Log().indexOf("Connecting") + 1);
    QCOMPARE(c.charFormat().foreground().color(), QColor(204, 0, 0));
    c.setPosition(rig.Log().indexOf("RECEIVED") + 1);
    QCOMPARE(c.charFormat().foreground().color(), QColor(0, 0, 255));

    MessageListModel* list = rig.engine.List();
    QCOMPARE(list->RowCount(), 2);
    QCOMPARE(rig.Cell(2, 0), "2");
    QCOMPARE(rig.Cell(2, 1), "a2@example.org");
    QCOMPARE(rig.Cell(2, 3), "Nachricht 2");
    QCOMPARE(rig.Cell(2, 5), QString::number(m2.size()));
    // Column 8 is the size in upper-case hex padded to 16 digits, e.g. 300 bytes give
    // "000000000000012C"; column 7 is the number padded to 8 digits.
    QCOMPARE(rig.Cell(2, 8), QString::number(m2.size(), 16).toUpper().rightJustified(16, u'0'));
    QCOMPARE(rig.Cell(2, 7), "00000002");
    QCOMPARE(rig.view.ListCaption, "Nachrichtenübersicht (2)");
    QCOMPARE(rig.view.Caption, "Mailvane - 127.0.0.1 für ANNA");
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen");
    QCOMPARE(rig.view.StatusHistory.first(), " Anmeldung an das Mailkonto läuft ...");
    QCOMPARE(rig.view.Buttons[SessionButton::Login], false); // stays off until an abort
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], true);
    // After the list ends the engine stays at StepWaitList with the watchdog stopped, since
    // nothing is awaited.
    QCOMPARE(rig.engine.CurrentStep(), qint32(Pop3Session::StepWaitList));
    QVERIFY(!rig.engine.WatchdogRunning());
    QVERIFY(rig.prompter.Errors.isEmpty());
}

// Each row is one message header; the cells are the list's From, To, Subject and Date columns.
void TestSession::headerParsing_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("cells"); // from, to, subject, date

    // From shows only the address inside the angle brackets; To shows only its first
    // blank-separated word, comma included.
    QTest::newRow("display name, two recipients")
        << QByteArray("Subject: Hallo\r\nFrom: Anna Berg <anna@example.org>\r\n"
                      "To: bert@example.org, carla@example.org\r\nDate: Tue, 1 Dec 2026 08:00:00 +0100\r\n")
        << QStringList{"anna@example.org", "bert@example.org,", "Hallo", "Tue, 1 Dec 2026 08:00:00 +0100"};
    // Field names match in any case, values lose surrounding blanks, and angle brackets around a
    // lone address go.
    QTest::newRow("any case, extra blanks trimmed")
        << QByteArray("FROM: x@example.org\r\nsubject:   Test  \r\nto: <y@example.org>\r\n")
        << QStringList{"x@example.org", "y@example.org", "Test", ""};
    QTest::newRow("no blank after colon") << QByteArray("Subject:Test\r\nFrom:a@example.org\r\n")
                                          << QStringList{"a@example.org", "", "Test", ""};
    // When a field appears twice, the later value fills the cell.
    QTest::newRow("last occurrence wins")
        << QByteArray("To: erst@example.org\r\nTo: zweit@example.org\r\n")
        << QStringList{"", "zweit@example.org", "", ""};
    // Without an address in angle brackets the whole trimmed value is shown.
    QTest::newRow("name only, group without address")
        << QByteArray("From: Nur Ein Name\r\nTo: undisclosed-recipients:;\r\n")
        << QStringList{"Nur Ein Name", "undisclosed-recipients:;", "", ""};
    // Fields whose names merely end in To, Subject or Date do not count, and a folded continuation
    // line is not added to the cell.
    QTest::newRow("similar names and folded lines ignored")
        << QByteArray("Reply-To: r@example.org\r\nDelivered-To: d@example.org\r\nX-Subject: nein\r\n"
                      "Subject: erste Zeile\r\n zweite Zeile\r\nResent-Date: gestern\r\n")
        << QStringList{"", "", "erste Zeile", ""};
    // Tabs survive the trimming, and an encoded word is shown undecoded in the cell.
    QTest::newRow("tab kept, encoded word raw")
        << QByteArray("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\t\r\nDate: \t3 Dec\r\n")
        << QStringList{"", "", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\t", "\t3 Dec"};
}

void TestSession::headerParsing()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, cells);
    Rig rig;
    rig.server.SetMessages({Msg(header)});
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.engine.List()->RowCount(), 1);
    QCOMPARE((QStringList{rig.Cell(1, 1), rig.Cell(1, 2), rig.Cell(1, 3), rig.Cell(1, 4)}), cells);
    // Column 6 stays empty for every one of these rows.
    QCOMPARE(rig.Cell(1, 6), QString());
}

// Whole values straight from ParseHeaderFields, as opposed to the shortened cells.
void TestSession::wholeHeaderValues_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("whole"); // from, to, subject, date

    // Unfolding drops only each CR LF and keeps the whitespace that starts the next line, so the
    // parts join with a blank and a tab; CellSubject keeps the first line only.
    QTest::newRow("folded subject joined, cell keeps the first line")
        << QStringLiteral("+OK\r\nSubject: =?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=\r\n\tc\r\nX: y\r\n\r\n.\r\n")
        << QStringList{"", "", "=?UTF-8?Q?a?= =?UTF-8?Q?b?=\tc", ""};
    // The whole From value keeps the quoted display name and the brackets.
    QTest::newRow("no blank after colon still read")
        << QStringLiteral("From:\"A\" <a@example.org>\r\nDate:Mon, 2 Dec 2024 09:15:00 +0100\r\n")
        << QStringList{"\"A\" <a@example.org>", "", "", "Mon, 2 Dec 2024 09:15:00 +0100"};
    // The later To wins, and its folded second line is joined to it.
    QTest::newRow("recipients over two lines, last field wins")
        << QStringLiteral("To: alt@example.org\r\nTo: a@example.org,\r\n b@example.org\r\n")
        << QStringList{"", "a@example.org, b@example.org", "", ""};
    // A continuation line of the Received field is dropped rather than added to any field.
    QTest::newRow("continuation of another field ignored")
        << QStringLiteral("Received: from x\r\n by y\r\nSubject: s\r\n")
        << QStringList{"", "", "s", ""};
}

void TestSession::wholeHeaderValues()
{
    QFETCH(QString, header);
    QFETCH(QStringList, whole);
    const HeaderFields h = ParseHeaderFields(header);
    QCOMPARE((QStringList{h.From, h.To, h.Subject, h.Date}), whole);
    if (header.contains(u"=?UTF-8?Q?a?="))
        QCOMPARE(h.CellSubject, QStringLiteral("=?UTF-8?Q?a?="));
    // A display name holding a comma inside quotes still gives the bracketed address.
    QCOMPARE(ExtractAddress(u"\"Berg, Anna\" <anna@example.org>"), "anna@example.org");
}

// Replaces only the reply to LIST 1 and checks whether it makes a row and which size it shows.
void TestSession::listReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("size");

    QTest::newRow("-ERR ends an empty list") << QByteArray("-ERR no such message\r\n") << 0 << "";
    QTest::newRow("+OK alone ends the list") << QByteArray("+OK\r\n") << 0 << "";
    QTest::newRow("size from last field") << QByteArray("+OK 1 1200\r\n") << 1 << "1200";
    // A blank before CR LF leaves an empty last field, which reads as size 0.
    QTest::newRow("blank before CRLF gives 0") << QByteArray("+OK 1 1200 \r\n") << 1 << "0";
    QTest::newRow("leading blanks pass") << QByteArray("  +OK 1 999\r\n") << 1 << "999";
    // A fractional size is rounded half to even, so 2.5 shows as 2.
    QTest::newRow("fraction rounds half to even") << QByteArray("+OK 1 2.5\r\n") << 1 << "2";
}

void TestSession::listReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, rows);
    QFETCH(QString, size);
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1)});
    // Any other command gets the server's default reply.
    rig.server.SetResponder([reply](const QByteArray& c) -> std::optional<Replies> {
        if (c == "LIST 1")
            return Replies{reply};
        return std::nullopt;
    });
    rig.view.ListCaption = "vorher";
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.engine.List()->RowCount(), rows);
    QVERIFY(rig.prompter.Errors.isEmpty());
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen");
    if (rows == 0) {
        QVERIFY(rig.Log().contains("Ende der Nachrichtenliste erreicht"));
        QCOMPARE(rig.view.ListCaption, "vorher"); // only a new row changes it
    } else {
        QCOMPARE(rig.Cell(1, 5), size);
        QCOMPARE(rig.Cell(1, 3), "Nachricht 1");
    }
}

// The TOP reply comes as three blocks 30 ms apart; each block gets its own log entry and, here,
// the same note, so the note appears three times.
void TestSession::topInThreeBlocks()
{
    Rig rig;
    const QByteArray m = SimpleMsg(1);
    rig.server.SetMessages({m});
    const QByteArray reply = rig.server.DefaultReply("TOP 1 0");
    // The cut points lie at one and two thirds of the reply, e.g. 100 and 200 for a 300-byte
    // reply.
    const qsizetype a = reply.size() / 3, b = 2 * reply.size() / 3;
    rig.server.BlockDelayMs = 30;
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "TOP 1 0")
            return Replies{reply.left(a), reply.mid(a, b - a), reply.mid(b)};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Log().count("Kopf der Nachricht 1 eingelesen"), 3);
    // greeting, USER, PASS, LIST 1, three TOP blocks, LIST 2
    QCOMPARE(rig.Log().count("<-- RECEIVED: "), 8);
    QCOMPARE(rig.Cell(1, 3), "Nachricht 1");
    // LIST 2 goes out exactly once, so neither of the first two blocks was taken as the whole
    // header.
    QCOMPARE(rig.server.Commands().count("LIST 2"), 1);
}

// Block sizes from one byte up, so cuts fall inside the status lines, the line ends and the final
// dot.
void TestSession::splitReplies_data()
{
    QTest::addColumn<int>("blockSize");
    for (int size : {1, 2, 3, 7, 11, 64})
        QTest::addRow("blocks of %d", size) << size;
}

void TestSession::splitReplies()
{
    // Every reply, the greeting included, cut into small pieces: a LIST reply cut after
    // "+OK 3 12" must still give the full size, and nothing may abort.
    QFETCH(int, blockSize);
    Rig rig;
    QList<QByteArray> messages;
    for (int i = 1; i <= 3; ++i)
        messages << SimpleMsg(i) + QByteArray(1000 * i, 'x') + "\r\n";
    rig.server.SetMessages(messages);
    rig.server.BlockSize = blockSize;
    rig.server.BlockDelayMs = 2;
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join('|')));
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(rig.Cell(i, 5), QString::number(messages[i - 1].size()));
        QCOMPARE(rig.Cell(i, 3), QString("Nachricht %1").arg(i));
    }
    // The end-of-list probe for a fourth message is sent exactly once.
    QCOMPARE(rig.server.Commands().count("LIST 4"), 1);
}

// Replaces one reply during the login; every row must abort the session with its own error text.
void TestSession::failingSteps_data()
{
    QTest::addColumn<QByteArray>("command"); // whose reply is replaced; empty: the greeting
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rowsLeft");

    QTest::newRow("greeting -ERR") << QByteArray() << QByteArray("-ERR busy\r\n") << "Host antwortet nicht" << 0;
    // The status is case-sensitive, so "+ok" counts as a refusal.
    QTest::newRow("greeting lower case") << QByteArray() << QByteArray("+ok hello\r\n") << "Host antwortet nicht" << 0;
    // A blank line before +OK counts as a refusal of the greeting, not as an empty line to skip.
    QTest::newRow("greeting after line break") << QByteArray() << QByteArray("\r\n+OK\r\n") << "Host antwortet nicht" << 0;
    QTest::newRow("USER") << QByteArray("USER anna") << QByteArray("-ERR who?\r\n") << "Postfach nicht bekannt." << 0;
    QTest::newRow("PASS") << QByteArray("PASS Geheim!7") << QByteArray("-ERR failed\r\n")
                          << "Postfach und/oder Passwort nicht korrekt - oder Mailbox wird gerade von einem "
                             "anderen Client benutzt." << 0;
}

void TestSession::failingSteps()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(int, rowsLeft);
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2), SimpleMsg(3)});
    // An empty command means the greeting itself is replaced before the client sends anything.
    if (command.isEmpty())
        rig.server.Greeting = reply;
    rig.server.SetResponder([=](const QByteArray& c) -> std::optional<Replies> {
        if (c == command)
            return Replies{reply};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.prompter.Errors, QStringList{message});
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    // After the abort the login button is back, the delete button is off, the watchdog is stopped
    // and the socket is closed.
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], false);
    QVERIFY(!rig.engine.WatchdogRunning());
    QCOMPARE(rig.engine.Socket()->state(), QAbstractSocket::UnconnectedState);
    // Every row here fails before the first LIST, so no rows exist.
    QCOMPARE(rig.engine.List()->RowCount(), rowsLeft); // rows read so far stay
}

void TestSession::loginRefusalCodes_data()
{
    // A refusal with a response code (RFC 2449, RFC 3206) says what went wrong; one
    // without keeps the text that has to cover every cause.
    QTest::addColumn<QByteArray>("command"); // empty: the greeting
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");

    const QString inUse = "Das Postfach wird gerade von einem anderen Programm benutzt. Bitte schließen Sie das "
                          "andere Programm oder warten Sie, bis es fertig ist, und melden Sie sich dann erneut an.";
    const QString temp = "Der Server hat gerade ein vorübergehendes Problem. Bitte versuchen Sie es später noch "
                         "einmal.";
    const QByteArray pass = "PASS Geheim!7";
    // The code must come in brackets right after -ERR; the server's text after the code is quoted
    // in the message.
    QTest::newRow("IN-USE") << pass << QByteArray("-ERR [IN-USE] Mailbox locked\r\n")
                            << inUse + " (Der Server sagt: „Mailbox locked“)";
    // The code matches in any case, and with no text after it the quote is left out.
    QTest::newRow("in-use, lower case, on USER") << QByteArray("USER anna") << QByteArray("-ERR [in-use]\r\n")
                                                 << inUse;
    QTest::newRow("AUTH") << pass << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
                          << "Postfachname oder Passwort ist nicht korrekt. Bitte prüfen Sie beides und melden Sie "
                             "sich erneut an. (Der Server sagt: „Authentication failed.“)";
    QTest::newRow("LOGIN-DELAY") << pass << QByteArray("-ERR [LOGIN-DELAY] wait\r\n")
                                 << "Der Server erlaubt so kurz nach der letzten Anmeldung noch keine neue. Bitte "
                                    "warten Sie einige Minuten und melden Sie sich dann erneut an. (Der Server "
                                    "sagt: „wait“)";
    // A deeper code such as SYS/TEMP/DISK is treated as SYS/TEMP.
    QTest::newRow("SYS/TEMP, finer level") << pass << QByteArray("-ERR [SYS/TEMP/DISK] Versuch es sp\xC3\xA4ter\r\n")
                                           << temp + " (Der Server sagt: „Versuch es später“)";
    QTest::newRow("SYS/TEMP in the greeting") << QByteArray() << QByteArray("-ERR [SYS/TEMP] overloaded\r\n")
                                              << temp + " (Der Server sagt: „overloaded“)";
    QTest::newRow("SYS/PERM") << pass << QByteArray("-ERR [SYS/PERM] account disabled\r\n")
                              << "Der Server meldet ein dauerhaftes Problem mit diesem Postfach; ein neuer Versuch "
                                 "hilft nicht. Bitte wenden Sie sich an Ihren E-Mail-Anbieter. (Der Server sagt: "
                                 "„account disabled“)";
    const QString plain = "Postfach und/oder Passwort nicht korrekt - oder Mailbox wird gerade von einem anderen "
                          "Client benutzt.";
    QTest::newRow("unknown code") << pass << QByteArray("-ERR [XYZ] nope\r\n") << plain;
    // A bare SYS and an unknown code both fall back to the general text.
    QTest::newRow("bare SYS") << pass << QByteArray("-ERR [SYS] nope\r\n") << plain;
    // A bracketed code later in the text is not read.
    QTest::newRow("bracket later in the text") << pass << QByteArray("-ERR wrong [AUTH]\r\n") << plain;
}

void TestSession::loginRefusalCodes()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1)});
    if (command.isEmpty())
        rig.server.Greeting = reply;
    // Only the reply to the named command is replaced; the greeting case leaves the responder to
    // match nothing.
    rig.server.SetResponder([=](const QByteArray& c) -> std::optional<Replies> {
        if (c == command)
            return Replies{reply};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.prompter.Errors, QStringList{message});
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QCOMPARE(rig.engine.Socket()->state(), QAbstractSocket::UnconnectedState);
}

void TestSession::refusedHeader_data()
{
    QTest::addColumn<bool>("fast");
    QTest::newRow("lock-step") << false;
    QTest::newRow("reading fast") << true;
}

// A server that will not give one header (another client has just taken the message)
// costs that row its header, not the listing: the rows after it come, the row says
// why, and it can be marked and deleted like any other.
void TestSession::refusedHeader()
{
    QFETCH(bool, fast);
    Rig rig;
    rig.SetFastReading(fast);
    const QList<QByteArray> messages{SimpleMsg(1), SimpleMsg(2), SimpleMsg(3)};
    rig.server.SetMessages(messages);
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        // Only the header of message 2 is refused; its LIST reply and all other replies are the
        // defaults.
        if (c == "TOP 2 0")
            return Replies{"-ERR Can't open the message file - it's gone!\r\n"};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    // Reading fast must really pipeline here, since the server offers PIPELINING by default in
    // this rig.
    QCOMPARE(rig.engine.PipeliningInUse(), fast);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    QCOMPARE(rig.Cell(2, MessageListModel::CellNr), "2");
    QCOMPARE(rig.Cell(2, MessageListModel::CellSize), QString::number(messages[1].size()));
    // The row keeps its number and size but shows the server's reason in place of the subject.
    QCOMPARE(rig.Cell(2, MessageListModel::CellSubject), "(Kopf nicht lesbar: Can't open the message file - it's gone!)");
    QCOMPARE(rig.Cell(2, MessageListModel::CellFrom), "");
    QCOMPARE(rig.Cell(3, MessageListModel::CellSubject), "Nachricht 3");
    QVERIFY(rig.Log().contains("[ Kopf der Nachricht 2 nicht lesbar: Can't open the message file - it's gone! ]"));
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen");
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], true);
    // A refused header does not make the listing untrusted, so deletion stays possible.
    QVERIFY(rig.engine.ListingTrusted());

    // Message 2 is marked; the server afterwards holds just messages 1 and 3.
    rig.Mark({2});
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Messages().size() == 2; }, 5000));
    QCOMPARE(rig.server.Messages(), QList<QByteArray>({messages[0], messages[2]}));
    QVERIFY(rig.prompter.Errors.isEmpty());
}

// Each row says whether reading is fast, what UTF8 line CAPA offers, whether the server accepts
// the command, what goes before USER, and the subject message 2 then shows.
void TestSession::utf8Mode_data()
{
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QByteArray>("capability"); // the UTF8 line of CAPA; empty: none
    QTest::addColumn<bool>("accepts");
    QTest::addColumn<QStringList>("beforeUser");
    QTest::addColumn<QString>("subject"); // of message 2 as the list shows it

    const QString unicode = "Grüße aus Köln";
    const QString notice = "Cannot display Unicode content";
    // Offered and accepted: the command goes out after CAPA and before USER, and the subject shows
    // as text.
    QTest::newRow("reading fast, offered") << true << QByteArray("UTF8 USER") << true
                                           << QStringList({"CAPA", "UTF8"}) << unicode;
    // Offered but refused: the server keeps sending its notice in place of the subject.
    QTest::newRow("reading fast, offered and refused") << true << QByteArray("UTF8") << false
                                                       << QStringList({"CAPA", "UTF8"}) << notice;
    // Fast reading asks CAPA before the login, but with no UTF8 line it never sends the command.
    QTest::newRow("reading fast, not offered") << true << QByteArray() << true << QStringList{"CAPA"} << notice;
    // Without a capability list nothing says the server knows the command.
    QTest::newRow("one at a time") << false << QByteArray("UTF8 USER") << true << QStringList() << notice;
}

// Courier shows a message whose header holds raw 8-bit text only as a notice unless
// the client turned on UTF-8 mode (RFC 6856) before logging in.
void TestSession::utf8Mode()
{
    QFETCH(bool, fast);
    QFETCH(QByteArray, capability);
    QFETCH(bool, accepts);
    QFETCH(QStringList, beforeUser);
    QFETCH(QString, subject);
    Rig rig;
    rig.SetFastReading(fast);
    // The second subject is raw UTF-8 bytes, which the scripted server returns only in UTF-8 mode.
    rig.server.SetMessages({SimpleMsg(1), Msg("From: b@example.org\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n")});
    if (!capability.isEmpty())
        rig.server.Capabilities << capability;
    bool utf8 = false;
    // The responder plays the server: the UTF8 command switches the mode if accepts is set, and
    // until then TOP 2 0 gets the notice subject.
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "UTF8") {
            utf8 = accepts;
            return Replies{accepts ? "+OK UTF8 enabled\r\n" : "-ERR Unknown command\r\n"};
        }
        if (c == "TOP 2 0" && !utf8)
            return Replies{"+OK\r\nSubject: Cannot display Unicode content\r\n\r\n.\r\n"};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    const QStringList sent = rig.server.Commands();
    // The commands before USER must be exactly beforeUser.
    QCOMPARE(sent.mid(0, sent.indexOf("USER anna")), beforeUser);
    // Fast reading asks CAPA again right after PASS; lock-step goes straight to LIST 1.
    QCOMPARE(sent.mid(sent.indexOf("USER anna"), 3),
             fast ? QStringList({"USER anna", "PASS Geheim!7", "CAPA"}) : QStringList({"USER anna", "PASS Geheim!7", "LIST 1"}));
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    // DisplayText turns the stored cell bytes into the text the list shows.
    QCOMPARE(MessageListModel::DisplayText(rig.Cell(2, MessageListModel::CellSubject)), subject);
    if (beforeUser.contains("UTF8"))
        QVERIFY(rig.Log().contains(accepts ? "[ UTF-8-Modus eingeschaltet" : "[ Der Server hat UTF8 abgelehnt"));
}

// A reply arriving while no step waits is only logged: no note, no error, no step change.
void TestSession::idleDataOnlyLogged()
{
    Rig rig;
    rig.engine.DispatchReply("+OK hallo\r\n");
    QCOMPARE(rig.Log(), "<-- RECEIVED: +OK hallo\n");
    QVERIFY(rig.prompter.Errors.isEmpty());
}

// Columns: message count, display order after sorting by size (empty keeps server order), the
// numbers to mark, the commands expected from the deletion pass, and whether reading is fast.
void TestSession::deletion_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("sortedNumbers"); // display order of the rows; empty: server order
    QTest::addColumn<QList<int>>("checkedNumbers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("fast");

    // Reading fast sends the same commands, only without waiting between the DELEs.
    for (bool fast : {false, true}) {
        const char* mode = fast ? "pipelined" : "lock-step";
        // Reading fast, the server lists what it keeps before QUIT makes it final.
        const QStringList end = fast ? QStringList{"LIST", "QUIT"} : QStringList{"QUIT"};
        // NOOP opens the pass, then one DELE per marked message.
        QTest::addRow("%s: rows 2 and 5", mode) << 5 << QList<int>{} << QList<int>{2, 5}
                                                << QStringList{"NOOP", "DELE 2", "DELE 5"} + end << fast;
        QTest::addRow("%s: all three", mode) << 3 << QList<int>{} << QList<int>{1, 2, 3}
                                             << QStringList{"NOOP", "DELE 1", "DELE 2", "DELE 3"} + end << fast;
        // With display order 4, 1, 3, 2, marking 4 and 3 sends DELE 4 before DELE 3: the DELEs
        // follow display order, not number order.
        QTest::addRow("%s: sorted 4, 1, 3", mode) << 4 << QList<int>{4, 1, 3, 2} << QList<int>{4, 3}
                                                  << QStringList{"NOOP", "DELE 4", "DELE 3"} + end << fast;
    }
}

void TestSession::deletion()
{
    QFETCH(int, count);
    QFETCH(QList<int>, sortedNumbers);
    QFETCH(QList<int>, checkedNumbers);
    QFETCH(QStringList, expected);
    QFETCH(bool, fast);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = fast; });
    QList<QByteArray> messages;
    for (int i = 1; i <= count; ++i)
        messages << SimpleMsg(i);
    if (!sortedNumbers.isEmpty()) {
        // Sizes chosen so that sorting by size gives the wanted display order.
        for (int rank = 0; rank < sortedNumbers.size(); ++rank)
            messages[sortedNumbers[rank] - 1] += QByteArray(100 * (rank + 1), 'z') + "\r\n";
    }
    rig.server.SetMessages(messages);
    QVERIFY(rig.ReadMailbox());
    MessageListModel* list = rig.engine.List();
    if (!sortedNumbers.isEmpty()) {
        list->SetSortKey(MessageListModel::CellSizeSortKey);
        list->SetSorted(true);
        for (int pos = 1; pos <= sortedNumbers.size(); ++pos)
            QCOMPARE(rig.Cell(pos, 0), QString::number(sortedNumbers[pos - 1]));
    }
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        list->SetChecked(pos, checkedNumbers.contains(rig.Cell(pos, 0).toInt()));

    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    // DeleteMarked marks the list incomplete and turns off the delete button at once, before any
    // reply.
    QVERIFY(!rig.engine.ListComplete());
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], false);
    QCOMPARE(rig.view.Status, " Die markierten Mails werden gelöscht ...");
    // The pass ends the first connection with QUIT; the re-read opens the second.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(rig.WaitIdle());

    QStringList sent = rig.server.Commands();
    QCOMPARE(sent.mid(0, expected.size()), expected);
    // The re-read is pipelined again (reading fast, the capabilities are asked before
    // the login too, for UTF-8 mode).
    const qsizetype login = expected.size() + (fast ? 1 : 0);
    QCOMPARE(sent.mid(expected.size(), fast ? 1 : 0), fast ? QStringList{"CAPA"} : QStringList());
    QCOMPARE(sent.mid(login, 2), QStringList({"USER anna", "PASS Geheim!7"}));
    QCOMPARE(sent.mid(login + 2, fast ? 2 : 1), fast ? QStringList({"CAPA", "LIST"}) : QStringList{"LIST 1"});
    // The NOOP's SEND number differs between lock-step and fast deletion.
    QVERIFY(rig.Log().contains(fast ? "--> SEND(2020): NOOP" : "--> SEND(2001): NOOP"));
    // One deletion note per marked message.
    QCOMPARE(rig.Log().count("Nachricht wurde gelöscht"), checkedNumbers.size());
    QVERIFY(rig.Log().contains("Verbindung wurde abgebaut"));
    // The re-read shows the mailbox as it now is.
    QCOMPARE(list->RowCount(), count - checkedNumbers.size());
    QCOMPARE(rig.server.Messages().size(), count - checkedNumbers.size());
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], true);
    QVERIFY(rig.prompter.Errors.isEmpty());
}

// The first rig checks the DELE refusal, the second a refused QUIT.
void TestSession::deletionErrors()
{
    // "-ERR" to NOOP is ignored; "-ERR" to the DELE of row 2 aborts without QUIT, so
    // nothing of the pass takes effect.
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2), SimpleMsg(3)});
    // The responder is set only after the listing, so the listing itself gets default replies.
    QVERIFY(rig.ReadMailbox());
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        if (c == "NOOP" || c == "DELE 2")
            return Replies{"-ERR nein\r\n"};
        return std::nullopt;
    });
    for (int pos = 1; pos <= 3; ++pos)
        rig.engine.List()->SetChecked(pos, true);
    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.server.Commands(), QStringList({"NOOP", "DELE 1", "DELE 2"}));
    QCOMPARE(rig.prompter.Errors, QStringList{"Nachricht 2 ließ sich nicht löschen!"});
    // A second connection would mean a re-read; there is none, and the server keeps all three
    // messages.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == 1; }, 100));
    QCOMPARE(rig.server.Messages().size(), 3);
    QCOMPARE(rig.engine.List()->RowCount(), 3);

    // A refused QUIT.
    Rig second;
    second.server.SetMessages({SimpleMsg(1)});
    QVERIFY(second.ReadMailbox());
    second.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        if (c == "QUIT")
            return Replies{"-ERR later\r\n"};
        return std::nullopt;
    });
    second.engine.List()->SetChecked(1, true);
    second.engine.DeleteMarked();
    QVERIFY(second.WaitIdle());
    QCOMPARE(second.prompter.Errors, QStringList{"Problem bei der Übernahme der Löschungen."});
}

// With nothing marked, DeleteMarked only informs: no command is sent and the list stays complete.
void TestSession::nothingMarked()
{
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    QVERIFY(rig.ReadMailbox());
    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    QCOMPARE(rig.prompter.Infos, QStringList{"Sie haben keine Nachrichten zum Löschen markiert ..."});
    QTest::qWait(50);
    QVERIFY(rig.server.Commands().isEmpty());
    QVERIFY(rig.engine.ListComplete());
}

void TestSession::preview()
{
    Rig rig;
    QList<QByteArray> messages;
    for (int i = 1; i <= 7; ++i)
        messages << SimpleMsg(i);
    // Message 7 has 250 body lines and a line starting with a dot; message 3 has just two body
    // lines.
    messages[6] = Msg("From: x@example.org\r\nSubject: lang\r\n", 250) + ".punkt am Zeilenanfang\r\n";
    messages[2] = Msg("Subject: kurz\r\n", 2);
    rig.server.SetMessages(messages);
    // The mailbox name appears upper-case in the caption.
    EditLogin(rig.engine, [&](LoginData& l) { l.Mailbox = "inbox7"; });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.view.Caption, "Mailvane - 127.0.0.1 für INBOX7");

    rig.view.Selected = 3;
    rig.engine.RequestPreview();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.view.PreviewCount, 1);
    QCOMPARE(rig.view.PreviewCaption, "Mailvane - 127.0.0.1 für INBOX7, erste (max.) 200 Zeilen der Nachricht 3");
    // The preview gets the raw reply, status line and terminator included; a short message comes
    // whole.
    QCOMPARE(rig.view.PreviewText, "+OK\r\nSubject: kurz\r\n\r\nZeile 1\r\nZeile 2\r\n.\r\n");
    QVERIFY(rig.Log().contains("--> SEND(3000): TOP 3 200"));
    QVERIFY(rig.Log().contains("Kopf und etwas Text der Nachricht 3 eingelesen"));

    // Sorted descending by number, message 7 sits at position 1: its number is sent.
    MessageListModel* list = rig.engine.List();
    list->SetSortKey(MessageListModel::CellNrSortKey);
    // A sort order of 1 sorts descending, so with seven messages position 1 holds message 7.
    list->SetSortOrder(1);
    list->SetSorted(true);
    rig.view.Selected = 1;
    rig.server.BlockSize = 1000; // a long reply in several pieces
    rig.server.BlockDelayMs = 1;
    rig.engine.RequestPreview();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.server.Commands().last(), "TOP 7 200");
    QCOMPARE(rig.view.PreviewCount, 2);
    QVERIFY(rig.view.PreviewCaption.endsWith("Nachricht 7"));
    QCOMPARE(rig.view.PreviewText.count("Zeile "), 200);
    QVERIFY(rig.view.PreviewText.endsWith("Zeile 200\r\n.\r\n"));
    // After the preview the step stays StepWaitPreview with the watchdog stopped.
    QCOMPARE(rig.engine.CurrentStep(), qint32(Pop3Session::StepWaitPreview));
    QVERIFY(!rig.engine.WatchdogRunning());
    QVERIFY(rig.engine.ListComplete());

    // A refused preview says why and leaves the session as it was: still logged in,
    // the marks in place, the next preview and a deletion pass work.
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        if (c == "TOP 7 200")
            return Replies{"-ERR Can't open the message file - it's gone!\r\n"};
        return std::nullopt;
    });
    // Messages 2 and 5 are marked by number; in descending order they stand at positions 6 and 3.
    rig.Mark({2, 5});
    rig.engine.RequestPreview();
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 5000));
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.prompter.Errors,
             QStringList{"Der Server zeigt die Nachricht 7 nicht an: Can't open the message file - it's gone!. Die "
                         "Verbindung bleibt bestehen, die Liste und die Markierungen bleiben erhalten."});
    QVERIFY(rig.engine.IsConnected());
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], true);
    QCOMPARE(list->RowCount(), 7);
    QList<int> marked;
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        if (list->IsChecked(pos))
            marked << rig.Cell(pos, MessageListModel::CellNr).toInt();
    // The marks read in display order: message 5 first, then 2.
    QCOMPARE(marked, QList<int>({5, 2}));
    // Position 2 in descending order is message 6.
    rig.view.Selected = 2;
    rig.engine.RequestPreview();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.view.PreviewCount, 3);
    QVERIFY(rig.view.PreviewCaption.endsWith("Nachricht 6"));
    // Kept so the test can tell the deletion pass's connection from the re-read's.
    const int connections = rig.server.ConnectionCount();
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Messages().size() == 5; }, 5000));
    // The pass runs on the open connection, NOOP first, then the DELEs in display order.
    QCOMPARE(rig.CommandsAfter("NOOP").mid(0, 4), QStringList({"NOOP", "DELE 5", "DELE 2", "QUIT"}));
    // The pass ran on the same connection; only the reading afterwards connects anew.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == connections + 1; }, 5000));
    QVERIFY(rig.WaitIdle());
    QCOMPARE(list->RowCount(), 5);
    // The refused preview remains the only error.
    QCOMPARE(rig.prompter.Errors.size(), 1);
}

void TestSession::previewGuards()
{
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1)});
    // With no greeting the engine keeps waiting, so the list never completes.
    rig.server.Greeting.clear(); // keeps the list busy
    rig.engine.StartSession();
    rig.view.Selected = 1;
    rig.engine.RequestPreview();
    // A preview during a listing is refused with a note.
    QCOMPARE(rig.prompter.Infos, QStringList{"Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."});

    Rig ready;
    ready.server.SetMessages({SimpleMsg(1)});
    QVERIFY(ready.ReadMailbox());
    ready.server.ClearCommands();
    ready.view.Selected = 0; // nothing selected: nothing sent, nothing breaks
    ready.engine.RequestPreview();
    QTest::qWait(30);
    QVERIFY(ready.server.Commands().isEmpty());
    QVERIFY(ready.prompter.Infos.isEmpty());
}

// With ticks of 5 ms the 90 ticks take about 450 ms; the silent server never greets.
void TestSession::watchdogAbortsAfterNinetyTicks()
{
    Rig rig;
    rig.server.Greeting.clear();
    rig.engine.SetTickInterval(5);
    rig.engine.StartSession();
    QVERIFY(rig.engine.WatchdogRunning());
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 10000));
    // No greeting on a plain connection: the text adds which setting may fit better.
    QCOMPARE(rig.prompter.Errors,
             QStringList{"Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen. Der Server hat sich nach "
                         "dem Verbindungsaufbau nicht gemeldet. Nimmt er an diesem Port nur verschlüsselte "
                         "Verbindungen an (meist Port 995), wählen Sie unter Verbindungssicherheit „SSL/TLS“."});
    QCOMPARE(rig.engine.WatchdogTicks(), 90);
    QList<double> counted;
    // Only positive progress values count; the 90 of them end at 90.
    for (double v : rig.view.TickHistory)
        if (v > 0)
            counted << v;
    QCOMPARE(counted.size(), 90);
    QCOMPARE(counted.last(), 90.0);
    // The abort resets the tick bar to 0.
    QCOMPARE(rig.view.TickBar, 0.0);
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], false);
}

// A 20 ms tick is long enough for the greeting, sent from the tick-89 callback, to land before
// tick 90.
void TestSession::watchdogSparesReplyAtEightyNine()
{
    Rig rig;
    const QByteArray greeting = rig.server.Greeting;
    rig.server.Greeting.clear();
    rig.server.SetMessages({SimpleMsg(1)});
    rig.engine.SetTickInterval(20);
    // The callback fires when the bar reaches 89 and hands the greeting to the engine directly.
    rig.view.OnTickBar = [&](double v) {
        if (v == 89) // the greeting comes at the 89th second
            rig.server.SetResponder(nullptr), rig.engine.DispatchReply(QString::fromLatin1(greeting));
    };
    rig.engine.StartSession();
    // Wait until the greeting moves the engine on from StepWaitGreeting.
    QVERIFY(QTest::qWaitFor([&] { return rig.engine.CurrentStep() != Pop3Session::StepWaitGreeting; }, 10000));
    rig.view.OnTickBar = nullptr;
    QVERIFY(rig.prompter.Errors.isEmpty());
    QCOMPARE(rig.engine.CurrentStep(), qint32(Pop3Session::StepWaitUser));
    QCOMPARE(rig.view.TickBar, 0.0);
    // Sending the next command restarted the count.
    QVERIFY(rig.engine.WatchdogRunning());
    // Sending USER restarted the watchdog from zero.
    QCOMPARE(rig.engine.WatchdogTicks(), 0);
}

void TestSession::watchdogTimesStalledReply()
{
    // After the end of the list nothing times out; a TOP reply that stops halfway does.
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    rig.engine.SetTickInterval(5);
    QVERIFY(rig.ReadMailbox());
    // 600 ms is 120 ticks of 5 ms, more than 90, yet no error comes once the list is done.
    QTest::qWait(600);
    QVERIFY(rig.prompter.Errors.isEmpty());

    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        // Half a reply to the preview's TOP, with no terminator; the silence after it must set off
        // the watchdog.
        if (c == "TOP 2 200")
            return Replies{"+OK\r\nSubject: halb\r\n"};
        return std::nullopt;
    });
    rig.view.Selected = 2;
    rig.engine.RequestPreview();
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 5000));
    QCOMPARE(rig.prompter.Errors.first(), "Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen.");
}

void TestSession::logCut()
{
    Rig rig;
    // 51190 characters are kept whole because the text stays under 51200.
    rig.engine.AppendLog(QString(51190, u'a'), Pop3Session::ColorReceived);
    QCOMPARE(rig.engine.LogText().size(), 51190);
    // This 20-character append brings the text to 51210, past 51200, so the first 10240 characters
    // go: 51190 - 10240 = 40950 a's remain.
    rig.engine.AppendLog(QString(10, u'b') + "\r\n" + QString(8, u'c'), Pop3Session::ColorSent);
    const QString notice = "[Protokoll auf ca. 50 KB gekürzt ...]\r\n";
    // Cut once: the first 10240 characters give way to the notice.
    QCOMPARE(rig.engine.LogText(), notice + QString(51190 - 10240, u'a') + QString(10, u'b') + "\r\n" + QString(8, u'c'));
    // The document shows the same, with the notice in the colour of the text it replaced;
    // the overlong line only as far as the window can lay it out without freezing.
    const QString shown = rig.engine.Log()->toPlainText();
    // The shown line holds 40950 a's and 10 b's, 40960 characters; the window gets the first 1000
    // and the full count.
    QCOMPARE(shown, "[Protokoll auf ca. 50 KB gekürzt ...]\n" + QString(1000, u'a') + " \u2026 (40960 Zeichen)\n"
                        + QString(8, u'c'));
    QTextCursor c(rig.engine.Log());
    c.setPosition(3);
    // The notice takes the received colour of the text it replaced.
    QCOMPARE(c.charFormat().foreground().color(), QColor(0, 0, 255));
    // The next append lands at the end, in the document too.
    rig.engine.LogNote("weiter");
    // A note starts right where the text ends, with no line break of its own in front.
    QVERIFY(rig.engine.LogText().endsWith("cccccccc     [ weiter ]\r\n\r\n"));
    QVERIFY(rig.engine.Log()->toPlainText().endsWith("cccccccc     [ weiter ]\n\n"));
    // A flood of big blocks cannot grow it either.
    for (int i = 0; i < 20; ++i)
        rig.engine.AppendLog(QString(300000, u'f'), Pop3Session::ColorReceived);
    // Each 300000-character block alone is larger than the limit, yet the text stays within 51200.
    QVERIFY(rig.engine.LogText().size() <= 51200);
    // A long session stays near the limit.
    for (int i = 0; i < 500; ++i)
        rig.engine.LogNote(QString(300, u'x'));
    QVERIFY(rig.engine.LogText().size() <= 51200);
    // Cutting 10240 at a time keeps the text above 51200 - 10240 = 40960 after a long session.
    QVERIFY(rig.engine.LogText().size() > 51200 - 10240);
}

void TestSession::passwordNeverLogged()
{
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.Password = "s3cr3t-PaSs"; });
    rig.server.SetMessages({SimpleMsg(1)});
    QVERIFY(rig.ReadMailbox());
    // The server gets the real password; only the log hides it.
    QVERIFY(rig.server.Commands().contains("PASS s3cr3t-PaSs"));
    QVERIFY(!rig.Log().contains("s3cr3t"));
    QVERIFY(rig.Log().contains("--> SEND(1002): PASS <hidden>\n"));
    QVERIFY(rig.Log().contains("--> SEND(1001): USER anna\n"));
    // A pass command in lower case is hidden as well and logged as "PASS <hidden>".
    rig.engine.SendCommand("pass kleingeschrieben\r\n");
    QVERIFY(!rig.Log().contains("kleingeschrieben"));
    QVERIFY(rig.Log().endsWith("PASS <hidden>\n"));
}

void TestSession::latin1BytesPassUnchanged()
{
    // Every byte is one character and back: a subject in ISO-8859-1 keeps its bytes, a
    // user name with an umlaut goes out as one byte.
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.Mailbox = QString::fromUtf8("jürgen"); });
    // The server expects the user name as the one-byte form, so a multibyte name would fail the
    // login.
    rig.server.SetCredentials("j\xfcrgen", QByteArray());
    QByteArray all;
    // All 128 bytes from 0x80 to 0xFF in one subject; toLatin1 on the cell must return them
    // unchanged.
    for (int b = 0x80; b <= 0xFF; ++b)
        all += char(b);
    rig.server.SetMessages({Msg("Subject: " + all + "\r\n"), Msg("Subject: Gr\xc3\xbc\xc3\x9f" "e\r\n")});
    QVERIFY(rig.ReadMailbox());
    QVERIFY(rig.prompter.Errors.isEmpty());
    QCOMPARE(rig.Cell(1, 3).toLatin1(), all);
    // The raw cell holds the UTF-8 bytes one per character; DisplayText and the model's data()
    // show them decoded.
    QCOMPARE(MessageListModel::DisplayText(rig.Cell(2, 3)), QString::fromUtf8("Grüße"));
    QCOMPARE(rig.engine.List()->data(rig.engine.List()->index(1, 3)).toString(), QString::fromUtf8("Grüße"));
}

void TestSession::connectionFailures()
{
    // A closed port on loopback: refused at once, not after 90 seconds.
    quint16 closedPort;
    {
        // Listening on port 0 gets a free port; the probe closes at the end of the block, so the
        // port refuses connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.Port = closedPort; });
    rig.engine.StartSession();
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 3000));
    QCOMPARE(rig.prompter.Errors.first(),
             QString("Keine Verbindung zum Server 127.0.0.1, Port %1 möglich: Der Server hat die Verbindung "
                     "abgelehnt.").arg(closedPort));
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QVERIFY(!rig.engine.WatchdogRunning());

    Rig empty;
    // An empty server name fails before any connect.
    EditLogin(empty.engine, [](LoginData& l) { l.Server.clear(); });
    empty.engine.StartSession();
    QVERIFY(QTest::qWaitFor([&] { return !empty.prompter.Errors.isEmpty(); }, 3000));
    QCOMPARE(empty.prompter.Errors.first(), "Keine Verbindung möglich: Es wurde kein Servername angegeben.");
}

void TestSession::droppedConnection()
{
    // The server hangs up in the middle of a TOP reply.
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "TOP 2 0") {
            // The server drops the connection on TOP 2 0 and sends nothing; both rows, made from
            // the LIST replies, stay.
            rig.server.DropConnection();
            return Replies{};
        }
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.prompter.Errors, QStringList{"Der Server 127.0.0.1 hat die Verbindung unerwartet beendet."});
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
}

void TestSession::sendOnClosedConnection()
{
    // The server drops the idle connection after the list: said at once, without a box;
    // without ids a preview then can only ask for a new login.
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1)});
    QVERIFY(rig.ReadMailbox());
    rig.server.DropConnection();
    // The engine notices the drop on its own, so the login button comes back without any command.
    QVERIFY(QTest::qWaitFor([&] { return rig.view.Buttons[SessionButton::Login]; }, 3000));
    // Without ids only a new listing can delete: the delete button waits for it.
    QCOMPARE(rig.view.Status, QStringLiteral(" Der Server hat die Verbindung beendet - zum Löschen bitte neu einlesen (F5)"));
    QVERIFY(rig.Log().contains(QStringLiteral("[ Der Server 127.0.0.1 hat die Verbindung beendet - zum Löschen bitte")));
    QVERIFY(!rig.view.Buttons[SessionButton::Delete]);
    QVERIFY(rig.prompter.Errors.isEmpty()); // idle: nobody waited for anything
    rig.view.Selected = 1;
    // The preview is refused at once with an error, and no row is lost.
    rig.engine.RequestPreview();
    QCOMPARE(rig.prompter.Errors,
             QStringList{"Die Verbindung zum Server besteht nicht mehr. Bitte melden Sie sich erneut an."});
    QCOMPARE(rig.engine.List()->RowCount(), 1);
    QVERIFY(!rig.engine.WatchdogRunning());
}

void TestSession::connectRule_data()
{
    // Columns: network state, modem, whether a dial works, the dialled flag before and after, the
    // number of dial calls, and whether the session connects.
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("modem");
    QTest::addColumn<bool>("dialOk");
    QTest::addColumn<bool>("dialledBefore");
    QTest::addColumn<int>("dials");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<bool>("dialledAfter");

    QTest::newRow("online over a network") << true << false << false << true << 0 << true << false;
    QTest::newRow("online over a modem") << true << true << false << true << 0 << true << false;
    // Offline without a modem does not dial and still tries the connection.
    QTest::newRow("offline, no modem") << false << false << false << false << 0 << true << false;
    QTest::newRow("offline modem, dial works") << false << true << true << false << 1 << true << true;
    // A failed dial stops the session before any connection, and a dialled flag from earlier is
    // kept.
    QTest::newRow("offline modem, dial fails") << false << true << false << false << 1 << false << false;
    QTest::newRow("dial fails after an earlier dial") << false << true << false << true << 1 << false << true;
}

void TestSession::connectRule()
{
    QFETCH(bool, online);
    QFETCH(bool, modem);
    QFETCH(bool, dialOk);
    QFETCH(bool, dialledBefore);
    QFETCH(int, dials);
    QFETCH(bool, connects);
    QFETCH(bool, dialledAfter);
    Rig rig;
    rig.net.Online = online;
    rig.net.Modem = modem;
    rig.net.DialSucceeds = dialOk;
    rig.engine.SetDialledByProgram(dialledBefore);
    rig.server.SetMessages({SimpleMsg(1)});
    rig.engine.StartSession();
    QCOMPARE(rig.net.DialCalls, dials);
    if (dials)
        QCOMPARE(rig.net.LastFlags, NetDialForceOnline);
    QCOMPARE(rig.engine.DialledByProgram(), dialledAfter);
    if (connects) {
        QVERIFY(rig.WaitIdle());
        QCOMPARE(rig.engine.List()->RowCount(), 1);
        QVERIFY(rig.prompter.Errors.isEmpty());
    } else {
        // Nothing was logged and the caption keeps the bare program name.
        QCOMPARE(rig.prompter.Errors, QStringList{"Keine Verbindung ins Internet!"});
        QCOMPARE(rig.engine.CurrentStep(), qint32(Pop3Session::StepIdle));
        QCOMPARE(rig.view.Caption, "Mailvane");
        QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
        QVERIFY(rig.Log().isEmpty());
        QTest::qWait(30);
        QCOMPARE(rig.server.ConnectionCount(), 0);
    }
}

void TestSession::hangUpRule_data()
{
    // In these rows a hang-up is offered exactly when a session dialled and was not started from
    // the command line, or hang-up mode is on with a modem that is online.
    QTest::addColumn<bool>("dialled");
    QTest::addColumn<bool>("fromCommandLine");
    QTest::addColumn<bool>("hangUpRequested");
    QTest::addColumn<bool>("modem");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("ask");

    QTest::newRow("network, nothing dialled") << false << false << false << false << true << false;
    QTest::newRow("session dialled") << true << false << false << true << true << true;
    QTest::newRow("command-line session dialled") << true << true << false << true << true << false;
    QTest::newRow("hang-up mode, online modem") << false << true << true << true << true << true;
    QTest::newRow("hang-up mode, network only") << false << true << true << false << true << false;
    QTest::newRow("hang-up mode, offline modem") << false << true << true << true << false << false;
    QTest::newRow("modem online, no hang-up mode") << false << false << false << true << true << false;
}

void TestSession::hangUpRule()
{
    QFETCH(bool, dialled);
    QFETCH(bool, fromCommandLine);
    QFETCH(bool, hangUpRequested);
    QFETCH(bool, modem);
    QFETCH(bool, online);
    QFETCH(bool, ask);
    QCOMPARE(ShouldOfferHangUp(dialled, fromCommandLine, hangUpRequested, modem, online), ask);
}

void TestSession::hostileReplies_data()
{
    // Whatever a server sends in place of a reply, the session must end or go on
    // sensibly, and the next session must work.
    QTest::addColumn<QByteArray>("command"); // empty: the greeting
    QTest::addColumn<QByteArray>("reply");   // sent, then the server stays silent
    QTest::addColumn<bool>("fast");

    // Forty-two lock-step rows (six points times seven replies) plus 28 fast-reading rows.
    const QList<QByteArray> commands = {"", "USER anna", "PASS Geheim!7", "LIST 1", "TOP 1 0", "LIST 2"};
    const QList<QPair<const char*, QByteArray>> replies = {
        {"binary", QByteArray("\x00\xff\r\x01+OK\x00\r\n\xfe", 12)},
        {"no line end", "+OK 1 100"},
        {"terminator only", "\r\n.\r\n"},
        {"long line", "+OK " + QByteArray(200000, '9') + "\r\n"},
        {"two replies at once", "+OK 1 5\r\n+OK\r\nSubject: x\r\n\r\n.\r\n"},
        {"bare line feeds", "+OK\nSubject: y\n\n.\n"},
        {"negative size", "+OK 1 -5\r\n"},
    };
    for (const QByteArray& c : commands)
        for (const auto& r : replies)
            QTest::addRow("%s / %s", c.isEmpty() ? "greeting" : c.constData(), r.first) << c << r.second << false;
    // The same replies to the commands only fast reading sends, and in its pipeline.
    for (const char* c : {"CAPA", "LIST", "TOP 1 0", "TOP 2 0"})
        for (const auto& r : replies)
            QTest::addRow("fast: %s / %s", c, r.first) << QByteArray(c) << r.second << true;
}

void TestSession::hostileReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(bool, fast);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = fast; });
    // Ticks of 2 ms end any silence after about 180 ms.
    rig.engine.SetTickInterval(2);
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    // Only the first use of the command gets the hostile reply; a repeat gets the default. A
    // hostile greeting sets the flag at once, so no command is replaced.
    bool sent = false;
    if (command.isEmpty()) {
        rig.server.Greeting = reply;
        sent = true;
    }
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (sent || c != command)
            return std::nullopt;
        sent = true;
        return Replies{reply};
    });
    rig.engine.StartSession();
    // Settled: the list is complete or the session was given up, nothing is awaited.
    QVERIFY(rig.WaitIdle(5000));
    // The watchdog may still run only while a reply is awaited.
    QVERIFY(!rig.engine.WatchdogRunning() || rig.engine.AwaitingReply());
    QVERIFY(rig.engine.List()->RowCount() <= 2);

    // A fresh session on the same engine reads the mailbox as if nothing had happened.
    rig.server.SetResponder(nullptr);
    rig.server.Greeting = "+OK ready\r\n";
    rig.prompter.Errors.clear();
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join('|')));
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    QCOMPARE(rig.Cell(2, 3), "Nachricht 2");
}

void TestSession::hostileRepliesWhileDeleting_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("fast");
    // Twenty-four rows: three commands times four replies, each lock-step and fast.
    const QList<QByteArray> commands = {"NOOP", "DELE 2", "QUIT"};
    const QList<QPair<const char*, QByteArray>> replies = {
        {"two replies at once", "+OK\r\n+OK\r\n+OK\r\n"},
        {"no line end", "+OK"},
        {"binary", QByteArray("\x00+OK\xff\r\n", 8)},
        {"multi-line", "+OK\r\nDELE 1\r\n.\r\n"},
    };
    for (const QByteArray& c : commands)
        for (const auto& r : replies)
            for (bool fast : {false, true})
                QTest::addRow("%s%s / %s", fast ? "fast: " : "", c.constData(), r.first) << c << r.second << fast;
}

void TestSession::hostileRepliesWhileDeleting()
{
    // Rows 2 and 4 are marked. Whatever the server answers, no other message may be
    // named in a DELE, and the session must settle.
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(bool, fast);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = fast; });
    rig.engine.SetTickInterval(2);
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2), SimpleMsg(3), SimpleMsg(4)});
    QVERIFY(rig.ReadMailbox());
    rig.engine.List()->SetChecked(2, true);
    rig.engine.List()->SetChecked(4, true);
    bool sent = false;
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (sent || c != command)
            return std::nullopt;
        sent = true;
        return Replies{reply};
    });
    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    // Settled means no reply awaited and a complete list, after a re-read or an abort.
    QVERIFY(QTest::qWaitFor([&] { return !rig.engine.AwaitingReply() && rig.engine.ListComplete(); }, 5000));
    for (const QString& c : rig.server.Commands())
        QVERIFY2(!c.startsWith("DELE") || c == "DELE 2" || c == "DELE 4", qPrintable(c));
    QVERIFY(rig.server.Commands().count("DELE 2") <= 1);
    QVERIFY(rig.server.Commands().count("DELE 4") <= 1);
}

// ---------------------------------------------------------------- fast reading

void TestSession::fastReadingLog()
{
    // The log in wire order: every TOP goes out before the first reply is read, each
    // reply has its own entry and note, whether the replies came together or apart.
    Rig rig;
    // In this log fast reading asks CAPA before USER and again after PASS, then sends one LIST for
    // all and a TOP with its LIST check per message.
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = true; });
    const QByteArray m1 = SimpleMsg(1), m2 = SimpleMsg(2) + "Noch eine Zeile\r\n";
    rig.server.SetMessages({m1, m2});
    rig.server.MergeMs = 30;
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.server.Commands(),
             QStringList({"CAPA", "USER anna", "PASS Geheim!7", "CAPA", "LIST", "TOP 1 0", "LIST 1", "TOP 2 0",
                          "LIST 2"}));
    const auto top = [&](const QByteArray& m) {
        return "+OK\n" + QString::fromLatin1(m.left(m.indexOf("\r\n\r\n"))).replace("\r\n", "\n") + "\n\n.\n";
    };
    const QString log = rig.Log();
    // All four commands are logged before the first reply. SEND numbers repeat per kind (1022 for
    // TOP, 1023 for the LIST check), and the end note has no -ERR remark, since no probe LIST was
    // sent.
    const QString expected =
        QString("--> SEND(1002): PASS <hidden>\n"
                "<-- RECEIVED: +OK logged in\n"
                "     [ Passwort akzeptiert ]\n\n"
                "--> SEND(1020): CAPA\n"
                "<-- RECEIVED: +OK Capability list follows\nTOP\nUSER\nUIDL\nPIPELINING\n.\n"
                "     [ Der Server bietet PIPELINING an - die Nachrichten werden schnell eingelesen ]\n\n"
                "--> SEND(1021): LIST\n"
                "<-- RECEIVED: +OK 2 messages\n1 %1\n2 %2\n.\n"
                "     [ Liste mit 2 Nachrichten eingelesen ]\n\n"
                "--> SEND(1022): TOP 1 0\n"
                "--> SEND(1023): LIST 1\n"
                "--> SEND(1022): TOP 2 0\n"
                "--> SEND(1023): LIST 2\n"
                "<-- RECEIVED: ").arg(m1.size()).arg(m2.size())
        + top(m1) + "     [ Kopf der Nachricht 1 eingelesen ]\n\n"
        + QString("<-- RECEIVED: +OK 1 %1\n").arg(m1.size())
        + "<-- RECEIVED: " + top(m2) + "     [ Kopf der Nachricht 2 eingelesen ]\n\n"
        + QString("<-- RECEIVED: +OK 2 %1\n").arg(m2.size())
        + "     [ Ende der Nachrichtenliste erreicht ]\n\n";
    QVERIFY2(log.endsWith(expected), qPrintable(log));
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    QCOMPARE(rig.Cell(2, 3), "Nachricht 2");
    QCOMPARE(rig.Cell(2, 5), QString::number(m2.size()));
    QCOMPARE(rig.view.ListCaption, "Nachrichtenübersicht (2)");
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen");
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], true);
    QVERIFY(!rig.engine.WatchdogRunning());
    QVERIFY(rig.engine.PipeliningInUse());
}

void TestSession::fastReadingServers_data()
{
    QTest::addColumn<bool>("fast");
    // capa 0 makes the server refuse CAPA.
    QTest::addColumn<int>("capa"); // 0 refused, 1 without PIPELINING, 2 with it
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("mergeMs");
    QTest::addColumn<bool>("pipelined");

    QTest::newRow("setting off") << false << 2 << 0 << 0 << false;
    QTest::newRow("CAPA refused") << true << 0 << 0 << 0 << false;
    QTest::newRow("no PIPELINING in CAPA") << true << 1 << 0 << 0 << false;
    QTest::newRow("no PIPELINING, byte by byte") << true << 1 << 1 << 0 << false;
    QTest::newRow("PIPELINING") << true << 2 << 0 << 0 << true;
    QTest::newRow("PIPELINING, byte by byte") << true << 2 << 1 << 0 << true;
    QTest::newRow("PIPELINING, replies merged") << true << 2 << 0 << 40 << true;
    QTest::newRow("PIPELINING, merged and cut across replies") << true << 2 << 13 << 40 << true;
}

void TestSession::fastReadingServers()
{
    // The same five messages, whichever way the server answers: the same rows. Without
    // PIPELINING the server sees strictly one command at a time.
    QFETCH(bool, fast);
    QFETCH(int, capa);
    QFETCH(int, blockSize);
    QFETCH(int, mergeMs);
    QFETCH(bool, pipelined);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = fast; });
    QList<QByteArray> messages;
    for (int i = 1; i <= 5; ++i)
        messages << SimpleMsg(i) + QByteArray(50 * i, '.') + "\r\n.\r\n";
    rig.server.SetMessages(messages);
    rig.server.CapaKnown = capa > 0;
    // Lines that only contain PIPELINING, or carry a suffix, do not count as the capability.
    if (capa == 1)
        rig.server.Capabilities = {"TOP", "USER", "UIDL", "PIPELININGX", "SASL PIPELINING"};
    rig.server.BlockSize = blockSize;
    rig.server.BlockDelayMs = blockSize ? 1 : 0;
    rig.server.MergeMs = mergeMs;
    // With StrictLockStep the server notes each command that arrives before the previous reply was
    // sent; MostAhead is the most commands it saw waiting at once.
    rig.server.StrictLockStep = true;
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join('|')));

    QCOMPARE(rig.engine.List()->RowCount(), 5);
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(rig.Cell(i, 0), QString::number(i));
        QCOMPARE(rig.Cell(i, 1), QString("a%1@example.org").arg(i));
        QCOMPARE(rig.Cell(i, 3), QString("Nachricht %1").arg(i));
        QCOMPARE(rig.Cell(i, 5), QString::number(messages[i - 1].size()));
    }
    const QStringList sent = rig.server.Commands();
    QCOMPARE(sent.contains("CAPA"), fast);
    if (pipelined) {
        // mid(3) skips CAPA, USER and PASS.
        QCOMPARE(sent.mid(3),
                 QStringList({"CAPA", "LIST", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "TOP 3 0", "LIST 3",
                              "TOP 4 0", "LIST 4", "TOP 5 0", "LIST 5"}));
        // The TOPs went out before their replies: the server saw them ahead.
        QVERIFY(!rig.server.Violations().isEmpty());
        QVERIFY(rig.server.MostAhead() > 1);
    } else {
        // Without pipelining the list ends with the probe for a sixth message.
        QCOMPARE(sent.last(), "LIST 6");
        QCOMPARE(sent.count("TOP 5 0"), 1);
        QVERIFY2(rig.server.Violations().isEmpty(), qPrintable(rig.server.Violations().join('|')));
        QCOMPARE(rig.server.MostAhead(), 1);
    }
    if (blockSize == 1) {
        // The bytes really came apart: several entries per reply (there are 14 or fewer).
        const qsizetype entries = rig.Log().count("<-- RECEIVED: ");
        QVERIFY2(entries > 3 * 14, qPrintable(QString::number(entries)));
    }
}

void TestSession::fastReadingPiecesInLog()
{
    // The TOP replies go out as one stream cut into 40-byte blocks 25 ms apart, so
    // blocks end inside a reply, inside the final dot line and right after it. The log
    // has one entry per piece of a reply in a block: a block holding the end of one
    // reply and the start of the next shows as two entries.
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = true; });
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2), SimpleMsg(3)});
    QByteArray stream;
    QList<qsizetype> replyEnds;
    // Each header is followed by the reply to its checkpoint, as the commands go out.
    for (int n = 1; n <= 3; ++n) {
        // The stream holds the replies in the order the pipelined commands go out, and replyEnds
        // records where each reply ends.
        stream += rig.server.DefaultReply("TOP " + QByteArray::number(n) + " 0");
        replyEnds << stream.size();
        stream += rig.server.DefaultReply("LIST " + QByteArray::number(n));
        replyEnds << stream.size();
    }
    constexpr int Block = 40;
    // TOP 1 0 sends the whole stream in 40-byte blocks; the later TOP and LIST n commands get no
    // reply, since theirs are already in the stream, while the bare LIST keeps its default.
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "TOP 1 0") {
            Replies blocks;
            for (qsizetype i = 0; i < stream.size(); i += Block)
                blocks << stream.mid(i, Block);
            return blocks;
        }
        if (c.startsWith("TOP") || c.startsWith("LIST "))
            return Replies{};
        return std::nullopt;
    });
    rig.server.BlockDelayMs = 25;
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join('|')));
    // Pieces: every block, plus one for each reply end that falls inside a block.
    int pieces = int((stream.size() + Block - 1) / Block);
    for (qsizetype end : replyEnds)
        pieces += (end % Block != 0 && end != stream.size()) ? 1 : 0;
    const QString log = rig.Log();
    // Only what the log shows from the first TOP on is counted.
    const QString tops = log.mid(log.indexOf("--> SEND(1022): TOP 1 0"));
    QCOMPARE(tops.count("<-- RECEIVED: "), pieces);
    QCOMPARE(log.count("Kopf der Nachricht "), 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(rig.Cell(n, 3), QString("Nachricht %1").arg(n));
}

void TestSession::fastReadingWindow_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("limit"); // commands in flight at most
    // First row: the command window is the limit, with twice as many messages as it allows.
    QTest::newRow("the window") << int(Pop3Session::PipelineWindow) << 2 * Pop3Session::PipelineWindow
                                << int(Pop3Session::PipelineWindow);
    // A window too wide for 16 KB of commands: the bytes are the limit then.
    // The commands as they go out: a LIST checkpoint after every CheckpointInterval TOPs.
    int fit = 0, messages = 0;
    qsizetype bytes = 0;
    // Counts the commands that fit in PipelineWindowBytes in the order they go out; messages ends
    // at the message whose command first no longer fits.
    for (bool full = false; !full;) {
        ++messages;
        QList<QByteArray> lines{"TOP " + QByteArray::number(messages) + " 0\r\n"};
        if (messages % Pop3Session::CheckpointInterval == 0)
            lines << "LIST " + QByteArray::number(messages) + "\r\n";
        for (const QByteArray& line : lines) {
            // Once one line overflows, full stays set and no later line counts, even a shorter
            // one.
            full = full || bytes + line.size() > Pop3Session::PipelineWindowBytes;
            if (!full) {
                bytes += line.size();
                ++fit;
            }
        }
    }
    // A window of 100000 never binds, so the byte count is the limit.
    QTest::newRow("16 KB of commands") << 100000 << 2 * messages << fit;
}

void TestSession::fastReadingWindow()
{
    // Twice the limit of messages: never more TOP commands wait for replies than the
    // limit allows, and the server sees them fill it.
    QFETCH(int, window);
    QFETCH(int, count);
    QFETCH(int, limit);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = true; });
    // Set before the reading starts.
    rig.engine.SetPipelineWindow(window);
    QList<QByteArray> messages;
    for (int i = 1; i <= count; ++i)
        messages << SimpleMsg(i);
    rig.server.SetMessages(messages);
    rig.server.MergeMs = 5;
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.engine.List()->RowCount(), count);
    QCOMPARE(rig.Cell(count, 3), QString("Nachricht %1").arg(count));
    QVERIFY2(rig.server.MostAhead() <= limit, qPrintable(QString::number(rig.server.MostAhead())));
    // The server must see the window more than half full, or the pipeline was not used.
    QVERIFY2(rig.server.MostAhead() > limit / 2, qPrintable(QString::number(rig.server.MostAhead())));
}

void TestSession::fastDeletionRefused()
{
    // DELE 3 of 2, 3 and 5 is refused: the DELE after it may already be on its way,
    // but no QUIT follows, so the server keeps every message.
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = true; });
    QList<QByteArray> messages;
    for (int i = 1; i <= 6; ++i)
        messages << SimpleMsg(i);
    rig.server.SetMessages(messages);
    QVERIFY(rig.ReadMailbox());
    for (int pos : {2, 3, 5})
        rig.engine.List()->SetChecked(pos, true);
    rig.server.MergeMs = 20; // all three DELEs arrive before any reply
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        if (c == "DELE 3")
            return Replies{"-ERR message locked\r\n"};
        return std::nullopt;
    });
    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    // All three DELEs were sent before the refusal arrived.
    QCOMPARE(rig.server.Commands(), QStringList({"NOOP", "DELE 2", "DELE 3", "DELE 5"}));
    QCOMPARE(rig.prompter.Errors, QStringList{"Nachricht 3 ließ sich nicht löschen!"});
    QTest::qWait(100);
    QVERIFY(!rig.server.Commands().contains("QUIT"));
    // No second connection: the failed pass is not followed by a re-read.
    QCOMPARE(rig.server.ConnectionCount(), 1);
    QCOMPARE(rig.engine.Socket()->state(), QAbstractSocket::UnconnectedState);
    // Without QUIT none of the deletions takes effect.
    QCOMPARE(rig.server.Messages(), messages);
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
}

void TestSession::fastReadingFaults_data()
{
    // A server that named PIPELINING and then fails in the middle of a pipeline.
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("fault"); // drop, silent, twice
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rows");

    // fault "drop" closes the connection, "silent" stops answering, "twice" sends the reply to the
    // command twice.
    const QString dropped = "Der Server 127.0.0.1 hat die Verbindung unerwartet beendet.";
    const QString silent = "Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen.";
    const QString twice = "Der Server 127.0.0.1 hat mehr Antworten geschickt, als Befehle gesendet wurden. "
                          "Die Verbindung wird abgebrochen, es wird nichts gelöscht.";
    // Messages 1 and 2 were read before TOP 3 failed, so two rows stay.
    QTest::newRow("listing: dropped at TOP 3") << false << QByteArray("TOP 3 0") << "drop" << dropped << 2;
    QTest::newRow("listing: no reply to TOP 3") << false << QByteArray("TOP 3 0") << "silent" << silent << 2;
    // The checkpoint after the last header gets the surplus reply instead of its own.
    const QString shifted = "Der Server 127.0.0.1 hat auf LIST 5 nicht dieselbe Nachricht genannt wie zu Beginn. "
                            "Seine Antworten passen nicht mehr zu den Befehlen; die Verbindung wird abgebrochen, es "
                            "wird nichts gelöscht.";
    // The row of the header the checkpoint could not confirm goes.
    QTest::newRow("listing: last TOP answered twice") << false << QByteArray("TOP 5 0") << "twice" << shifted << 4;
    QTest::newRow("deleting: dropped at DELE 3") << true << QByteArray("DELE 3") << "drop" << dropped << 5;
    QTest::newRow("deleting: no reply to DELE 5") << true << QByteArray("DELE 5") << "silent" << silent << 5;
    QTest::newRow("deleting: DELE 2 answered twice") << true << QByteArray("DELE 2") << "twice" << twice << 5;
    QTest::newRow("deleting: last DELE answered twice") << true << QByteArray("DELE 5") << "twice" << twice << 5;
}

void TestSession::fastReadingFaults()
{
    // Rows 2, 3 and 5 are marked when deleting. The session ends with the message, no
    // QUIT is sent and the server keeps every message.
    QFETCH(bool, deleting);
    QFETCH(QByteArray, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, rows);
    Rig rig;
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = true; });
    rig.engine.SetTickInterval(2);
    QList<QByteArray> messages;
    for (int i = 1; i <= 5; ++i)
        messages << SimpleMsg(i);
    rig.server.SetMessages(messages);
    if (deleting) {
        QVERIFY(rig.ReadMailbox());
        for (int pos : {2, 3, 5})
            rig.engine.List()->SetChecked(pos, true);
    }
    // A server that stops answering stays silent from there on.
    bool stopped = false;
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        // Once stopped, every command gets no reply.
        if (stopped)
            return Replies{};
        if (c != command)
            return std::nullopt;
        // Only drop and silent stop the server; twice keeps answering with defaults.
        stopped = fault == "drop" || fault == "silent";
        if (fault == "drop") {
            // Once the replies before this one are out.
            QTimer::singleShot(50, &rig.server, [&] { rig.server.DropConnection(); });
            return Replies{};
        }
        if (fault == "silent")
            return Replies{};
        const QByteArray reply = rig.server.DefaultReply(c);
        // The default reply sent twice in a row.
        return Replies{reply + reply};
    });
    // All replies of a pipeline in one piece, so that a doubled one is seen at once.
    if (fault == "twice")
        rig.server.MergeMs = 20;
    rig.server.ClearCommands();
    if (deleting)
        rig.engine.DeleteMarked();
    else
        rig.engine.StartSession();
    // Waits for the error, then for the engine to settle.
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 5000));
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.prompter.Errors, QStringList{message});
    // A short wait so that a late QUIT would still be seen.
    QTest::qWait(50);
    QVERIFY(!rig.server.Commands().contains("QUIT"));
    QCOMPARE(rig.server.Messages(), messages);
    QCOMPARE(rig.engine.List()->RowCount(), rows);
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QVERIFY(!rig.engine.WatchdogRunning());
    QCOMPARE(rig.engine.Socket()->state(), QAbstractSocket::UnconnectedState);
}

void TestSession::oneByteFirstBlock_data()
{
    // The reply that arrives as its first byte and, 200 ms later, the rest.
    QTest::addColumn<QByteArray>("command"); // empty: the greeting
    // Covers the greeting, the login, the first LIST and TOP, the end-of-list probe, and each step
    // of a deletion pass of messages 1 and 2.
    for (const char* c : {"", "USER anna", "PASS Geheim!7", "LIST 1", "TOP 1 0", "LIST 4", "NOOP", "DELE 1",
                          "DELE 2", "QUIT"})
        QTest::newRow(*c ? c : "greeting") << QByteArray(c);
}

void TestSession::oneByteFirstBlock()
{
    // Every reply must be judged whole, however TCP cuts it: a lone "+" is no "+OK" and
    // a lone "-" is no "-ERR".
    QFETCH(QByteArray, command);
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2), SimpleMsg(3)});
    const QByteArray greeting = rig.server.Greeting;
    bool sent = false;
    if (command.isEmpty())
        rig.server.Greeting.clear();
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (sent || c != command)
            return std::nullopt;
        sent = true;
        const QByteArray reply = rig.server.DefaultReply(c);
        // The first byte goes out alone and the rest 200 ms later; the empty list stops the server
        // sending the reply again.
        rig.server.SendBlocks({reply.left(1), reply.mid(1)}, 200);
        return Replies{};
    });
    rig.engine.StartSession();
    // The greeting was cleared before connecting, so it is sent here in two blocks once the
    // connection stands.
    if (command.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == 1; }, 5000));
        rig.server.SendBlocks({greeting.left(1), greeting.mid(1)}, 200);
        rig.server.Greeting = greeting;
        sent = true;
    }
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen");

    MessageListModel* list = rig.engine.List();
    list->SetChecked(1, true);
    list->SetChecked(2, true);
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(rig.WaitIdle());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    QVERIFY(sent);
    // The blocks really arrived apart: the first byte has a log entry of its own.
    const QString firstByte = command == "LIST 4" ? QStringLiteral("-") : QStringLiteral("+");
    // The lone byte got its own entry, followed straight by the rest, with no note between.
    QVERIFY(rig.Log().contains("<-- RECEIVED: " + firstByte + "<-- RECEIVED: "));
    // Messages 1 and 2 are deleted; after the re-read one row, message 3, is left.
    QCOMPARE(rig.server.Messages().size(), 1);
    QCOMPARE(list->RowCount(), 1);
    QCOMPARE(rig.Cell(1, 3), "Nachricht 3");
}

void TestSession::overlongReplies_data()
{
    QTest::addColumn<QByteArray>("command"); // empty: the greeting
    QTest::addColumn<Replies>("reply");
    QTest::addColumn<QString>("error");

    // 70 KB without a line end, past the 64 KB line limit.
    const QByteArray endlessLine(70 * 1024, 'x');
    QByteArray headerLines;
    // Each line is 9 + 1012 + 2 = 1023 bytes, so the 1024 lines come to 1047552 bytes.
    for (int i = 0; i < 1024; ++i)
        headerLines += "X-Fuell: " + QByteArray(1012, 'h') + "\r\n"; // 1 MB of 1 KB lines
    const QString lineTooLong = "Die Antwort des Servers ist zu lang (mehr als 64 KB). Die Verbindung wird "
                                "abgebrochen, es wird nichts gelöscht.";
    QTest::newRow("greeting without line end") << QByteArray() << Replies{endlessLine} << lineTooLong;
    QTest::newRow("LIST without line end") << QByteArray("LIST 2") << Replies{"+OK 2 ", endlessLine}
                                           << lineTooLong;
    QTest::newRow("NOOP without line end") << QByteArray("NOOP") << Replies{endlessLine} << lineTooLong;
    QTest::newRow("TOP status line without end") << QByteArray("TOP 1 0") << Replies{endlessLine} << lineTooLong;
    Replies endlessHeader{"+OK\r\n"};
    // 17 times 1047552 is 17808384 bytes, past 16 MB (16777216).
    for (int i = 0; i < 17; ++i)
        endlessHeader << headerLines;
    QTest::newRow("TOP header without final dot")
        << QByteArray("TOP 1 0") << endlessHeader
        << QStringLiteral("Die Antwort des Servers ist zu lang (mehr als 16 MB). Die Verbindung wird "
                          "abgebrochen, es wird nichts gelöscht.");
    Replies endlessPreview{"+OK\r\n"};
    // 33 times 1047552 is 34569216 bytes, past 32 MB (33554432).
    for (int i = 0; i < 33; ++i)
        endlessPreview << headerLines;
    QTest::newRow("preview without final dot")
        << QByteArray("TOP 2 200") << endlessPreview
        << QStringLiteral("Die Antwort des Servers ist zu lang (mehr als 32 MB). Die Verbindung wird "
                          "abgebrochen, es wird nichts gelöscht.");
}

void TestSession::overlongReplies()
{
    // A server that never ends its reply is cut off at a limit no honest server
    // reaches, with nothing deleted; it can no longer take all memory.
    QFETCH(QByteArray, command);
    QFETCH(Replies, reply);
    QFETCH(QString, error);
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    if (command.isEmpty())
        rig.server.Greeting = reply.first();
    // NOOP and the preview's TOP come only after the listing, so those rows start unarmed and let
    // the listing end normally.
    bool armed = command != "NOOP" && command != "TOP 2 200";
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (!armed || c != command)
            return std::nullopt;
        armed = false;
        return reply;
    });
    rig.engine.StartSession();
    QVERIFY(rig.WaitIdle(10000));
    // An unarmed row with no error yet is armed here, and the step it tests is started.
    if (!armed && rig.prompter.Errors.isEmpty()) {
        // The reply under test comes after the listing: a preview or a deletion pass.
        armed = true;
        // Row 1 is marked so the deletion pass has a DELE to send after NOOP.
        rig.engine.List()->SetChecked(1, true);
        if (command == "NOOP") {
            rig.engine.DeleteMarked();
        } else {
            rig.view.Selected = 2;
            rig.engine.RequestPreview();
        }
        QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 10000));
    }
    QCOMPARE(rig.prompter.Errors, QStringList{error});
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.engine.Socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!rig.server.Commands().contains("QUIT"));
    // The pass fails at NOOP, so DELE 1 is never sent.
    QVERIFY(!rig.server.Commands().contains("DELE 1"));
    QCOMPARE(rig.server.Messages().size(), 2);
}

void TestSession::longLogLineShownShort()
{
    // One giant line from the server is kept whole in the log's text, but the window
    // gets it shortened, so laying it out cannot freeze the program.
    Rig rig;
    // Asking for the document first means every later append also goes to it, as with an open
    // window.
    rig.engine.Log(); // a window shows the log from the start
    rig.engine.AppendLog(QStringLiteral("kurz\r\n"), Pop3Session::ColorNote);
    rig.engine.DispatchReply("+OK " + QString(3000, u'g'));
    rig.engine.DispatchReply(QString(2000, u'g') + "\r\nnoch eine Zeile\r\n");
    QCOMPARE(rig.engine.LogText(), "kurz\r\n<-- RECEIVED: +OK " + QString(3000, u'g') + "<-- RECEIVED: "
                                       + QString(2000, u'g') + "\r\nnoch eine Zeile\r\n");
    const QStringList shown = rig.engine.Log()->toPlainText().split(u'\n');
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown[0], "kurz");
    // The prefix "<-- RECEIVED: +OK " is 18 characters, so 982 g's fill the first 1000. The full
    // line is 18 + 3000 + 14 + 2000 = 5032 characters.
    QCOMPARE(shown[1], "<-- RECEIVED: +OK " + QString(1000 - 18, u'g') + " \u2026 (5032 Zeichen)");
    QCOMPARE(shown[2], "noch eine Zeile");
    int longest = 0;
    for (QTextBlock b = rig.engine.Log()->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length());
    // Every block of the document stays under 1100 characters.
    QVERIFY(longest < 1100);
}

void TestSession::logout()
{
    // Logging out or reading afresh ends the session with QUIT and deletes nothing,
    // even with marks set; it is refused while a listing runs.
    Rig rig;
    rig.server.SetMessages({SimpleMsg(1), SimpleMsg(2)});
    rig.engine.StartSession();
    // Logout during a listing is refused with a note and does not stop the listing.
    rig.engine.Logout(false);
    QCOMPARE(rig.prompter.Infos, QStringList{"Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."});
    QVERIFY(rig.WaitIdle());
    rig.engine.List()->SetChecked(1, true);

    rig.server.ClearCommands();
    // Logout(true) sends QUIT and reads the mailbox again on a new connection; the mark does not
    // survive and nothing is deleted.
    rig.engine.Logout(true);
    QVERIFY(QTest::qWaitFor([&] { return rig.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.server.Commands().mid(0, 3), QStringList({"QUIT", "USER anna", "PASS Geheim!7"}));
    QCOMPARE(rig.server.Messages().size(), 2);
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    QVERIFY(!rig.engine.List()->IsChecked(1));

    rig.server.ClearCommands();
    // Logout(false) sends only QUIT and leaves the rows in place with the login button on.
    rig.engine.Logout(false);
    QVERIFY(QTest::qWaitFor([&] { return rig.engine.CurrentStep() == Pop3Session::StepIdle; }, 5000));
    QCOMPARE(rig.server.Commands(), QStringList{"QUIT"});
    QCOMPARE(rig.engine.List()->RowCount(), 2);
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], false);
    QCOMPARE(rig.view.Status, " Abgemeldet");
    QVERIFY(!rig.engine.IsConnected());
    QVERIFY(rig.prompter.Errors.isEmpty());
}




QTEST_MAIN(TestSession)
#include "tst_session.moc"
