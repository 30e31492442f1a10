// Servers that answer out of step, against the proofs that replies and commands pair:
// the checkpoints of a fast listing, the check before QUIT, and the deadlines. Each
// case asserts on the wire (which DELE, whether QUIT or RSET) and on what the user
// sees; the server's mailbox afterwards says what really was deleted.

#include "HeaderCache.h"
#include "SessionRig.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

namespace {

using Replies = QList<QByteArray>;

// Message n has the subject "Nachricht n", so a row shows whose header it got.
QByteArray Numbered(int n, int bodyLines = 2)
{
    // Each body line is numbered from 1, so the default bodyLines of 2 gives the lines "Zeile 1"
    // and "Zeile 2", each ending in CRLF.
    QByteArray body;
    for (int i = 1; i <= bodyLines; ++i)
        body += "Zeile " + QByteArray::number(i) + "\r\n";
    // The header ends at the blank CRLF CRLF line, and conversations() cuts a message at that
    // point to script its TOP reply. For n = 3 the subject line reads "Nachricht 3".
    return "From: a" + QByteArray::number(n) + "@example.org\r\nSubject: Nachricht " + QByteArray::number(n)
           + "\r\n\r\n" + body;
}

// Messages count from 1, like POP3 message numbers, so Mailbox(6) holds "Nachricht 1" to
// "Nachricht 6" at list indices 0 to 5. A count of zero or less gives an empty list.
QList<QByteArray> Mailbox(int count)
{
    QList<QByteArray> messages;
    for (int n = 1; n <= count; ++n)
        messages << Numbered(n);
    return messages;
}

// Counts every command that begins with DELE, whatever number follows. A zero proves that a
// refused deletion sent none.
int DeleCount(const QStringList& commands)
{
    int count = 0;
    for (const QString& c : commands)
        count += c.startsWith(u"DELE") ? 1 : 0;
    return count;
}

const QString Surplus = QStringLiteral("Der Server 127.0.0.1 hat mehr Antworten geschickt, als Befehle gesendet "
                                       "wurden. Die Verbindung wird abgebrochen, es wird nichts gelöscht.");

} // namespace

// Each private slot is a Qt Test function. A slot with a _data partner runs once per row added
// there, and reads that row through QFETCH.
class TestPairing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shiftedListing_data();
    void shiftedListing();
    void checkBeforeQuit_data();
    void checkBeforeQuit();
    void brokenScanListing_data();
    void brokenScanListing();
    void sizes_data();
    void sizes();
    void lockStepListNamesAnotherMessage();
    void slowReplies_data();
    void slowReplies();
    void serverThatOnlyClaimsToPipeline();
    void cancel_data();
    void cancel();
    void hugeHeaderFieldsAreBounded();
    void conversations();
    void deletionUnderRandomFaults();
    void deletionByIdUnderRandomFaults();
};

// ---------------------------------------------------------------- listing out of step

void TestPairing::shiftedListing_data()
{
    // fault selects which misbehaviour the responder in shiftedListing applies, and it is matched
    // there as a literal string.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("deleteAtOnce"); // press delete right after the list is shown

    // TOP 2 answered twice, TOP 6 half a second late: every header after the second
    // would sit one row too low, and marking "Nachricht 3" would delete message 4.
    QTest::newRow("duplicate, last reply late") << "late" << false;
    // The same fault, but marking and deleting start as soon as six rows exist, before the 500 ms
    // late reply can have arrived.
    QTest::newRow("duplicate, last reply late, delete at once") << "late" << true;
    // The two copies of the TOP 2 reply arrive in one block, so the extra one is already there
    // when the first is read.
    QTest::newRow("duplicate in the same block") << "same block" << false;
    // TOP 2 gets no answer and TOP 6 gets two. The total number of replies equals the number of
    // commands, and only their pairing is off.
    QTest::newRow("one skipped, the last answered twice") << "skip" << false;
    // The listing itself is answered correctly, and then a lone +OK follows 300 ms later.
    QTest::newRow("surplus after the listing") << "after" << false;
}

// Reads six messages fast under one fault, then marks the row that shows "Nachricht 3". It asserts
// that nothing is deleted, that the user is told, and that a clean reading afterwards deletes
// again.
void TestPairing::shiftedListing()
{
    QFETCH(QString, fault);
    QFETCH(bool, deleteAtOnce);
    SessionRig rig;
    // Fast reading sends the full LIST and then a TOP n 0 before each LIST n, the order that
    // conversations() spells out.
    rig.SetFastReading(true);
    rig.server.SetMessages(Mailbox(6));
    FakePop3Server& server = rig.server;
    // Each element of Replies goes out as its own block, and an empty Replies sends nothing.
    // Returning std::nullopt leaves the command to the server's usual reply, as every command not
    // named below is.
    server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        // Only where it is sent: a DELE's reply does the deletion.
        const QByteArray reply = c.startsWith("TOP") || c.startsWith("LIST ") ? server.DefaultReply(c) : QByteArray();
        // Both copies of the TOP 2 reply go out, as two separate blocks.
        if (fault == "late" && c == "TOP 2 0")
            return Replies{reply, reply};
        // The reply is handed to SendBlocks with a 500 ms delay and nothing is sent now, so TOP 6
        // is answered only after that wait.
        if (fault == "late" && c == "TOP 6 0") {
            server.SendBlocks({reply}, 500); // and every reply after it waits too
            return Replies{};
        }
        if (fault == "same block" && c == "TOP 2 0")
            return Replies{reply + reply};
        if (fault == "skip" && c == "TOP 2 0")
            return Replies{};
        if (fault == "skip" && c == "TOP 6 0")
            return Replies{reply, reply};
        // LIST 6 is answered at once, and the surplus +OK comes 300 ms later, after the last reply
        // of the listing.
        if (fault == "after" && c == "LIST 6") {
            server.SendBlocks({"+OK\r\n"}, 300);
            return Replies{reply};
        }
        return std::nullopt;
    });
    rig.engine.StartSession();
    if (deleteAtOnce) {
        // The moment the last row is there, before anything late can arrive.
        QVERIFY(QTest::qWaitFor([&] { return rig.engine.List()->RowCount() == 6 || rig.engine.IsIdle(); }, 5000));
    } else {
        QVERIFY(rig.WaitIdle());
        // The 700 ms after idle let the late reply (500 ms) or the surplus (300 ms) reach the
        // engine before anything is marked.
        QTest::qWait(700);
    }
    // The user marks the row that shows "Nachricht 3", whatever its number says.
    for (int pos = 1; pos <= rig.engine.List()->RowCount(); ++pos)
        rig.engine.List()->SetChecked(pos, rig.Cell(pos, MessageListModel::CellSubject) == "Nachricht 3");
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle(5000));
    QTest::qWait(100);
    // Setting PAIRING_LOG prints the engine's whole log as a warning, which helps when reading a
    // failing row.
    if (qEnvironmentVariableIsSet("PAIRING_LOG"))
        qWarning("%s", qPrintable(rig.engine.LogText()));

    // Nothing was deleted, and the user was told why.
    QCOMPARE(rig.server.Messages().size(), 6);
    // Without QUIT a POP3 server makes no deletion final. On failure the message lists every
    // command that was sent.
    QVERIFY2(!rig.server.Commands().contains("QUIT"), qPrintable(rig.server.Commands().join(u',')));
    QVERIFY(!rig.engine.ListingTrusted());
    QVERIFY(!rig.prompter.Errors.isEmpty());
    // The text depends on where the slip is caught: a surplus names "Befehle", and a mismatch in
    // the listing names "LIST 6".
    QVERIFY2(rig.prompter.Errors.first().contains("Befehle") || rig.prompter.Errors.first().contains("LIST 6"),
             qPrintable(rig.prompter.Errors.join(u'|')));
    // The Delete button stays off while the listing is not trusted.
    QCOMPARE(rig.view.Buttons[SessionButton::Delete], false);
    // A second attempt is refused until the mailbox is read again, and no DELE goes out.
    rig.engine.DeleteMarked();
    // The count covers every command of the session, so neither attempt may have sent a DELE.
    QCOMPARE(DeleCount(rig.server.Commands()), 0);

    // Read again from a server that behaves: trusted, and deleting works.
    server.SetResponder({});
    QVERIFY(rig.ReadMailbox());
    QVERIFY(rig.engine.ListingTrusted());
    // Mark takes row positions. After a trusted reading, row 3 holds "Nachricht 3".
    rig.Mark({3});
    rig.engine.DeleteMarked();
    // The test waits on the mailbox, 6 becoming 5, because the deletion counts only once the
    // server has dropped the message.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Messages().size() == 5; }, 5000));
    QVERIFY(rig.WaitIdle());
    // The reading after the deletion renumbers the list, so the old message 4 now sits in row 3.
    QCOMPARE(rig.Cell(3, MessageListModel::CellSubject), "Nachricht 4");
}

// ---------------------------------------------------------------- deletion out of step

void TestPairing::checkBeforeQuit_data()
{
    QTest::addColumn<QString>("fault");
    // Only the first wire.size() commands are compared, so a row lists just the prefix that must
    // match exactly.
    QTest::addColumn<QStringList>("wire"); // from NOOP on
    QTest::addColumn<QString>("error");    // part of the box's text; "-": none
    QTest::addColumn<bool>("trusted");     // the list may still be used for deleting
    QTest::addColumn<int>("left");          // messages on the server afterwards

    // Rows 2 and 4 of five are marked.
    QTest::newRow("server behaves") << "" << QStringList{"NOOP", "DELE 2", "DELE 4", "LIST", "QUIT"} << "-" << true
                                    << 3;
    // The +OK comes without the deletion, so the LIST before QUIT still counts message 2. RSET
    // then undoes DELE 4, and all five messages stay.
    QTest::newRow("DELE 2 answered +OK but not done")
        << "dele kept" << QStringList{"NOOP", "DELE 2", "DELE 4", "LIST", "RSET", "QUIT"}
        << "Nachricht 2 ist noch da" << false << 5;
    // Both marked messages are removed, but so is message 5. The check finds one message too few,
    // and RSET brings all three back.
    QTest::newRow("an unmarked message vanished")
        << "vanished" << QStringList{"NOOP", "DELE 2", "DELE 4", "LIST", "RSET", "QUIT"} << "Nachricht 5 fehlt"
        << false << 5;
    // When RSET is refused the session ends without QUIT, so nothing becomes final and all five
    // messages remain.
    QTest::newRow("RSET refused: no QUIT") << "rset refused"
                                           << QStringList{"NOOP", "DELE 2", "DELE 4", "LIST", "RSET"}
                                           << "Nachricht 2 ist noch da" << false << 5;
    // A refused NOOP stops the pass before any DELE. The list stays trusted because no reply came
    // out of step.
    QTest::newRow("NOOP refused") << "noop refused" << QStringList{"NOOP"} << "hat NOOP abgelehnt" << true << 5;
    // One reply to NOOP carries two +OK lines. The surplus is found at once and nothing else is
    // sent.
    QTest::newRow("extra +OK after NOOP, same block") << "noop twice" << QStringList{"NOOP"} << "Befehle" << false
                                                      << 5;
    // The extra reply comes between NOOP's and the DELEs': every DELE reply slips by
    // one. Whether the slip shows as a surplus or in the check before QUIT depends on
    // how the blocks fall; either way no QUIT follows the deletions.
    QTest::newRow("extra +OK after NOOP, own block") << "noop extra" << QStringList{"NOOP", "DELE 2", "DELE 4"}
                                                     << "" << false << 5;
    // DELE 4's own reply carries a second +OK in the same block. The surplus is caught before LIST
    // or QUIT is sent.
    QTest::newRow("DELE 4 answered twice") << "dele twice" << QStringList{"NOOP", "DELE 2", "DELE 4"} << "Befehle"
                                           << false << 5;
}

// Reads five messages fast, marks rows 2 and 4, and deletes under one fault. It then checks the
// wire from NOOP on, the first error, whether the list stays trusted, and how many messages the
// server keeps.
void TestPairing::checkBeforeQuit()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, wire);
    QFETCH(QString, error);
    QFETCH(bool, trusted);
    QFETCH(int, left);
    SessionRig rig;
    rig.SetFastReading(true);
    rig.server.SetMessages(Mailbox(5));
    QVERIFY(rig.ReadMailbox());
    rig.Mark({2, 4});
    FakePop3Server& server = rig.server;
    // Only the own-block row needs a delay between blocks, so that its two +OK replies arrive
    // apart.
    if (fault == "noop extra")
        server.BlockDelayMs = 20; // every reply waits its turn behind the ones before
    server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        // A bare +OK replaces the server's own handling, so message 2 is never marked for
        // deletion.
        if (fault == "dele kept" && c == "DELE 2")
            return Replies{"+OK marked\r\n"};
        if (fault == "vanished" && c == "DELE 4") {
            // The server's handling of DELE 5 runs without its reply being sent. DELE 4 itself
            // then falls through to std::nullopt and is answered normally.
            server.DefaultReply("DELE 5"); // someone took message 5 meanwhile
            return std::nullopt;
        }
        if (fault == "rset refused" && c == "DELE 2")
            return Replies{"+OK marked\r\n"};
        if (fault == "rset refused" && c == "RSET")
            return Replies{"-ERR no\r\n"};
        if (fault == "noop refused" && c == "NOOP")
            return Replies{"-ERR busy\r\n"};
        if (fault == "noop twice" && c == "NOOP")
            return Replies{"+OK\r\n+OK\r\n"};
        if (fault == "noop extra" && c == "NOOP")
            return Replies{"+OK\r\n", "+OK\r\n"};
        // The server's own reply to DELE 4, which deletes the message, followed by an extra +OK in
        // the same block.
        if (fault == "dele twice" && c == "DELE 4")
            return Replies{server.DefaultReply(c) + "+OK again\r\n"};
        return std::nullopt;
    });
    // Clearing the recorded commands makes NOOP, the first command of the deletion, index 0 of
    // sent.
    server.ClearCommands();
    rig.engine.DeleteMarked();
    // The test waits for idle and for at least as many commands as the row expects. The 150 ms
    // after that let a QUIT sent later still show.
    QVERIFY(QTest::qWaitFor([&] { return rig.engine.IsIdle() && rig.server.Commands().size() >= wire.size(); }, 5000));
    QTest::qWait(150);
    const QStringList sent = rig.server.Commands();
    QCOMPARE(sent.mid(0, wire.size()), wire);
    if (!trusted) {
        // QUIT only ever after RSET: the deletions were undone before anything was final.
        const qsizetype quit = sent.indexOf("QUIT");
        // indexOf gives -1 when there is no QUIT. A QUIT at index 0, or after anything but RSET,
        // fails. In the refused-RSET row, sent ends at RSET and quit is -1.
        QVERIFY2(quit < 0 || (quit > 0 && sent.at(quit - 1) == "RSET"), qPrintable(sent.join(u',')));
    }
    // "-" means that no error may appear. The empty text in the own-block row is contained in any
    // string, so that row only requires some error.
    if (error == "-") {
        QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
        // The pass ended with QUIT and the mailbox was read again.
        QVERIFY(QTest::qWaitFor([&] { return rig.engine.List()->RowCount() == left && rig.engine.IsIdle(); }, 5000));
    } else {
        QVERIFY(!rig.prompter.Errors.isEmpty());
        QVERIFY2(rig.prompter.Errors.first().contains(error), qPrintable(rig.prompter.Errors.first()));
    }
    // A trusted list after a refused NOOP shows that only a slip in the pairing withdraws trust.
    QCOMPARE(rig.engine.ListingTrusted(), trusted);
    QCOMPARE(rig.server.Messages().size(), left);
}

// ---------------------------------------------------------------- broken scan listing

void TestPairing::brokenScanListing_data()
{
    // listing is the whole reply to LIST, from the status line to the terminating dot, sent as one
    // block.
    QTest::addColumn<QByteArray>("listing");
    // note is a piece of text that the engine's log must contain for that flaw.
    QTest::addColumn<QString>("note");

    QTest::newRow("duplicate") << QByteArray("+OK\r\n1 100\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n") << "doppelt";
    // Message 2 is missing, so the second line names 3 where 2 was expected.
    QTest::newRow("gap") << QByteArray("+OK\r\n1 100\r\n3 100\r\n.\r\n") << "Nachricht 3 statt 2";
    QTest::newRow("out of order") << QByteArray("+OK\r\n2 100\r\n1 100\r\n3 100\r\n.\r\n") << "statt 1";
    QTest::newRow("line that does not parse") << QByteArray("+OK\r\n1 100\r\nzwei\r\n3 100\r\n.\r\n")
                                              << "Zeile 2";
    // The status line announces 2 messages, but three lines follow.
    QTest::newRow("more lines than announced")
        << QByteArray("+OK 2 messages\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n") << "mehr Zeilen (3) als angekündigt (2)";
}

// Replaces the reply to LIST with a flawed listing of three messages, then checks that all three
// rows still come out right. The flaw must be noted in the log and in the status line.
void TestPairing::brokenScanListing()
{
    // The listing is not cut short: every message is read one at a time.
    QFETCH(QByteArray, listing);
    QFETCH(QString, note);
    SessionRig rig;
    rig.SetFastReading(true);
    rig.server.SetMessages(Mailbox(3));
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "LIST")
            return Replies{listing};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(rig.Cell(n, MessageListModel::CellSubject), QString("Nachricht %1").arg(n));
    const QStringList sent = rig.server.Commands();
    // After LIST come LIST 1, TOP 1 0 and LIST 2: each size is asked for on its own, unlike the
    // fast order LIST, TOP 1 0, LIST 1 in conversations().
    QCOMPARE(sent.mid(sent.indexOf("LIST") + 1, 3), QStringList({"LIST 1", "TOP 1 0", "LIST 2"}));
    QVERIFY2(rig.Log().contains(note), qPrintable(rig.Log()));
    QVERIFY(rig.Log().contains("die Nachrichten werden einzeln abgefragt"));
    QCOMPARE(rig.view.Status, " Konto komplett eingelesen - Die Nachrichtenliste des Servers war fehlerhaft, die "
                              "Nachrichten wurden einzeln eingelesen");
}

// ---------------------------------------------------------------- sizes

void TestPairing::sizes_data()
{
    // fast selects the reading mode, size is the text the server gives as message 1's size, and
    // shown is the size cell expected for it.
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<QString>("shown");

    for (bool fast : {false, true}) {
        const char* mode = fast ? "fast" : "lock-step";
        // 5000000000 and 2147483648 are both beyond 2147483647, the largest signed 32-bit int, and
        // must be shown exactly as sent.
        QTest::addRow("%s: 5 GB", mode) << fast << QByteArray("5000000000") << "5000000000";
        QTest::addRow("%s: 2^31", mode) << fast << QByteArray("2147483648") << "2147483648";
        QTest::addRow("%s: negative", mode) << fast << QByteArray("-5") << "?";
    }
    // A word in place of a size is tested only in fast mode, where it reaches the engine through
    // the full LIST.
    QTest::newRow("fast: not a number") << true << QByteArray("viel") << "?";
}

// Message 1 has the size under test and message 2 has 10, both in the full listing and in each
// LIST n reply, so either mode sees the same values.
void TestPairing::sizes()
{
    QFETCH(bool, fast);
    QFETCH(QByteArray, size);
    QFETCH(QString, shown);
    SessionRig rig;
    rig.SetFastReading(fast);
    rig.server.SetMessages(Mailbox(2));
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c == "LIST")
            return Replies{"+OK 2 messages\r\n1 " + size + "\r\n2 10\r\n.\r\n"};
        if (c == "LIST 1")
            return Replies{"+OK 1 " + size + "\r\n"};
        if (c == "LIST 2")
            return Replies{"+OK 2 10\r\n"};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    QCOMPARE(rig.Cell(1, MessageListModel::CellSize), shown);
    // Sorted by size, a known size comes first and an unknown one last.
    MessageListModel* list = rig.engine.List();
    list->SetSortKey(MessageListModel::CellSizeSortKey);
    list->SetSorted(true);
    // Row 1 must hold message 2 in every row: for the large sizes 10 is the smaller one, and an
    // unknown size sorts after the known 10.
    QCOMPARE(rig.Cell(1, MessageListModel::CellNr), "2");
}

// In lock-step reading, LIST 2 is answered with message 3. The engine must stop, keep only row 1,
// never ask for message 2's header, and withdraw its trust in the listing.
void TestPairing::lockStepListNamesAnotherMessage()
{
    SessionRig rig;
    rig.server.SetMessages(Mailbox(3));
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        if (c == "LIST 2")
            return Replies{"+OK 3 120\r\n"};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.prompter.Errors, QStringList{"Der Server 127.0.0.1 hat auf LIST 2 die Nachricht 3 genannt. Die "
                                              "Verbindung wird abgebrochen, es wird nichts gelöscht."});
    // Only message 1 was read before the mismatch, and its row stays.
    QCOMPARE(rig.engine.List()->RowCount(), 1);
    QVERIFY(!rig.server.Commands().contains("TOP 2 0"));
    QVERIFY(!rig.engine.ListingTrusted());
}

// ---------------------------------------------------------------- deadlines

void TestPairing::slowReplies_data()
{
    // After a first line that never ends, bytesPerBlock bytes of x are sent every 20 ms.
    QTest::addColumn<int>("bytesPerBlock");
    QTest::addColumn<QString>("error");

    // Ticks of 5 ms: the watchdog would end silence after 450 ms, which never comes.
    QTest::newRow("a byte every 20 ms") << 1 << "Der Server sendet seine Antwort zu langsam (weniger als 1 KB in "
                                                "90 sec.). Die Verbindung wird daher abgebrochen.";
    // 400 bytes every 20 ms is 20,000 bytes a second. That passes the rate check, so only the
    // limit on a reply's whole duration can end it.
    QTest::newRow("a header that never ends") << 400 << "Die Antwort des Servers ist nach 300 sec. noch nicht "
                                                        "vollständig. Die Verbindung wird daher abgebrochen.";
}

// TOP 1 0 gets +OK and an open header line, then a trickle from a timer. The engine must give up
// with the row's message, and the row from the listing stays.
void TestPairing::slowReplies()
{
    QFETCH(int, bytesPerBlock);
    QFETCH(QString, error);
    SessionRig rig;
    // Ticks of 5 ms shorten the engine's deadlines enough for the run to fit inside the 20 s wait
    // below.
    rig.engine.SetTickInterval(5);
    rig.server.SetMessages(Mailbox(2));
    QTimer trickle;
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        if (c != "TOP 1 0")
            return std::nullopt;
        rig.server.SendBlocks({"+OK\r\nX-Lang: "}, 0);
        // The connection is made when TOP 1 0 arrives. With rig.server as its context, the lambda
        // is disconnected once the server object is destroyed.
        QObject::connect(&trickle, &QTimer::timeout, &rig.server,
                         [&] { rig.server.SendBlocks({QByteArray(bytesPerBlock, 'x')}, 0); });
        // trickle is a local timer, started here and stopped once the reading has ended.
        trickle.start(20);
        return Replies{};
    });
    // The longer 20 s wait leaves room for the deadline to pass.
    QVERIFY(rig.ReadMailbox(20000));
    trickle.stop();
    QCOMPARE(rig.prompter.Errors, QStringList{error});
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QCOMPARE(rig.engine.List()->RowCount(), 1); // the row of the listed message stays
}

void TestPairing::serverThatOnlyClaimsToPipeline()
{
    // Names PIPELINING but answers only the first command of each batch: the first
    // listing waits for the watchdog, the next one reads one message at a time.
    SessionRig rig;
    rig.SetFastReading(true);
    rig.engine.SetTickInterval(5);
    rig.server.SetMessages(Mailbox(4));
    // firstConnection is captured by reference, so setting it to false below changes the responder
    // for the second reading.
    bool firstConnection = true;
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
        // In the first session, each LIST n and every TOP except TOP 1 0 goes unanswered. The
        // plain LIST has no space after it and is answered.
        if (firstConnection && (c.startsWith("LIST ") || (c.startsWith("TOP") && c != "TOP 1 0")))
            return Replies{};
        return std::nullopt;
    });
    QVERIFY(rig.ReadMailbox());
    // The engine ends the silence itself, and the error names the 90 seconds of silence.
    QCOMPARE(rig.prompter.Errors, QStringList{"Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen."});
    QVERIFY(rig.Log().contains("nur den ersten beantwortet"));

    firstConnection = false;
    rig.server.ClearCommands();
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.engine.List()->RowCount(), 4);
    // The four commands from index 3 are CAPA and then the lock-step order LIST 1, TOP 1 0, LIST
    // 2, with no full LIST.
    QCOMPARE(rig.server.Commands().mid(3, 4), QStringList({"CAPA", "LIST 1", "TOP 1 0", "LIST 2"}));
    QVERIFY(rig.Log().contains("hat aber zuletzt nur den ersten von mehreren Befehlen beantwortet"));
    QVERIFY(!rig.engine.PipeliningInUse());
}

// ---------------------------------------------------------------- cancel

void TestPairing::cancel_data()
{
    // Four rows: a listing and a deletion, each in lock-step and fast mode.
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("deleting");
    for (bool fast : {false, true}) {
        QTest::addRow("%s listing", fast ? "fast" : "lock-step") << fast << false;
        QTest::addRow("%s deletion", fast ? "fast" : "lock-step") << fast << true;
    }
}

// The server stops answering at the third message, and the user cancels once the stalling command
// has gone out. The engine must stop at once, without an error or a QUIT, and keep the mailbox
// whole.
void TestPairing::cancel()
{
    QFETCH(bool, fast);
    QFETCH(bool, deleting);
    SessionRig rig;
    rig.SetFastReading(fast);
    rig.server.SetMessages(Mailbox(4));
    if (deleting) {
        QVERIFY(rig.ReadMailbox());
        rig.Mark({1, 2, 3});
    }
    // The server stalls at the third message; the user gives up.
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<Replies> {
        // TOP and LIST for messages 3 and 4, and DELE 3, go unanswered, which covers the point
        // where every mode stalls.
        if (c == "TOP 3 0" || c == "TOP 4 0" || c == "LIST 3" || c == "LIST 4" || c == "DELE 3")
            return Replies{};
        return std::nullopt;
    });
    if (deleting)
        rig.engine.DeleteMarked();
    else
        rig.engine.StartSession();
    // The stall shows as DELE 3 when deleting rows 1 to 3, as TOP 3 0 when reading fast, and as
    // LIST 3 in lock-step.
    const QString stall = deleting ? "DELE 3" : fast ? "TOP 3 0" : "LIST 3";
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Commands().contains(stall); }, 5000));
    // 50 ms more so that the engine is waiting on the missing reply when Cancel comes.
    QTest::qWait(50);
    QVERIFY(!rig.engine.IsIdle());
    rig.engine.Cancel();
    // The engine is idle right after Cancel, with no wait in between.
    QVERIFY(rig.engine.IsIdle());
    QCOMPARE(rig.view.Status, " Abgebrochen");
    QVERIFY(rig.prompter.Errors.isEmpty());
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    // The 100 ms give a late QUIT time to reach the server before the test looks for it.
    QTest::qWait(100);
    QVERIFY(!rig.server.Commands().contains("QUIT"));
    // DELE 1 and DELE 2 were answered, but without QUIT nothing is final, so all four messages
    // remain.
    QCOMPARE(rig.server.Messages().size(), 4);
    if (!deleting)
        QCOMPARE(rig.engine.List()->RowCount(), 2); // what was read stays
    else
        QVERIFY(rig.Log().contains("ohne QUIT beendet, es wird nichts gelöscht"));
}

// Message 1's subject is 3 MiB of s. The cell and the stored row keep FieldLimit characters plus
// an ellipsis, and the header text kept in total stays under 64 KiB.
void TestPairing::hugeHeaderFieldsAreBounded()
{
    SessionRig rig;
    const QByteArray subject(3 * 1024 * 1024, 's');
    rig.server.SetMessages({"From: a@example.org\r\nSubject: " + subject + "\r\n\r\nText\r\n", Numbered(2)});
    QVERIFY(rig.ReadMailbox(20000));
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    const QString cell = rig.Cell(1, MessageListModel::CellSubject);
    // The + 1 counts the ellipsis U+2026 appended after the cut.
    QCOMPARE(cell.size(), MessageListModel::FieldLimit + 1);
    QVERIFY(cell.endsWith(QChar(0x2026)));
    QCOMPARE(rig.engine.List()->Row(1)->Subject.size(), MessageListModel::FieldLimit + 1);
    // The oversized field does not disturb the row that follows it.
    QCOMPARE(rig.Cell(2, MessageListModel::CellSubject), "Nachricht 2");
    QVERIFY(rig.engine.List()->HeaderTextSize() < 64 * 1024);
}

// ---------------------------------------------------------------- the happy paths as exchanges

void TestPairing::conversations()
{
    const QByteArray m1 = Numbered(1), m2 = Numbered(2);
    // Builds the server's side of a TOP n 0 reply: +OK, each header line with its CR trimmed, the
    // blank line that ends the header, and the terminating dot.
    const auto top = [](const QByteArray& m) {
        QStringList lines{QStringLiteral("S: +OK")};
        for (const QByteArray& l : m.left(m.indexOf("\r\n\r\n")).split('\n'))
            lines << QStringLiteral("S: ") + QString::fromLatin1(l.trimmed());
        return lines << QStringLiteral("S: ") << QStringLiteral("S: .");
    };
    // The sizes in the listing are the byte counts of whole messages, body included.
    const QString size1 = QString::number(m1.size()), size2 = QString::number(m2.size());

    // One at a time: list, mark message 2, delete, read again.
    {
        SessionRig rig;
        rig.server.SetMessages({m1, m2});
        // C: lines are what the client must send and S: lines what the server sends back, in this
        // order. LIST 3 answered with -ERR tells the lock-step reading that the list has ended,
        // and after QUIT the mailbox is read again with one message.
        Conversation talk(rig.server,
                          QStringList{"S: +OK ready", "C: USER anna", "S: +OK", "C: PASS Geheim!7", "S: +OK",
                                      "C: LIST 1", "S: +OK 1 " + size1, "C: TOP 1 0"}
                              + top(m1) + QStringList{"C: LIST 2", "S: +OK 2 " + size2, "C: TOP 2 0"} + top(m2)
                              + QStringList{"C: LIST 3", "S: -ERR no such message", "C: NOOP", "S: +OK",
                                            "C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye", "C: USER anna", "S: +OK", "C: PASS Geheim!7", "S: +OK", "C: LIST 1",
                                            "S: +OK 1 " + size1, "C: TOP 1 0"}
                              + top(m1) + QStringList{"C: LIST 2", "S: -ERR no such message"});
        QVERIFY(rig.ReadMailbox());
        QCOMPARE(rig.Cell(2, MessageListModel::CellSubject), "Nachricht 2");
        rig.Mark({2});
        rig.engine.DeleteMarked();
        QVERIFY(QTest::qWaitFor([&] { return talk.Done() && rig.engine.IsIdle(); }, 5000));
        // Report explains where the script and the wire parted if the exchange did not reach its
        // end.
        QVERIFY2(talk.Done(), qPrintable(talk.Report()));
        QCOMPARE(rig.engine.List()->RowCount(), 1);
    }
    // Reading fast: UTF-8 mode before the login, the headers ahead of their replies
    // with the checkpoint, the deletion checked before QUIT.
    {
        SessionRig rig;
        rig.SetFastReading(true);
        // CAPA names UTF8, so UTF8 is sent before USER. The same exchange opens the second login.
        const QStringList utf8{"C: CAPA", "S: +OK", "S: USER", "S: UTF8 USER", "S: .", "C: UTF8", "S: +OK UTF8 enabled"};
        // After the login a second CAPA names PIPELINING, so the full LIST follows, with each TOP
        // n 0 before its LIST n. The deletion sends NOOP, DELE 1, a checking LIST and QUIT. The
        // next reading finds message 2 alone, now as number 1.
        Conversation talk(rig.server,
                          QStringList{"S: +OK ready"} + utf8 + QStringList{"C: USER anna", "S: +OK", "C: PASS Geheim!7", "S: +OK",
                                      "C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: LIST", "S: +OK 2 messages",
                                      "S: 1 " + size1, "S: 2 " + size2, "S: .", "C: TOP 1 0"}
                              + top(m1) + QStringList{"C: LIST 1", "S: +OK 1 " + size1, "C: TOP 2 0"} + top(m2)
                              + QStringList{"C: LIST 2", "S: +OK 2 " + size2, "C: NOOP", "S: +OK", "C: DELE 1",
                                            "S: +OK", "C: LIST", "S: +OK 1 messages", "S: 2 " + size2, "S: .",
                                            "C: QUIT", "S: +OK bye"} + utf8 + QStringList{"C: USER anna", "S: +OK",
                                            "C: PASS Geheim!7", "S: +OK", "C: CAPA", "S: +OK", "S: PIPELINING",
                                            "S: .", "C: LIST", "S: +OK 1 messages", "S: 1 " + size2, "S: .",
                                            "C: TOP 1 0"}
                              + top(m2) + QStringList{"C: LIST 1", "S: +OK 1 " + size2});
        QVERIFY(rig.ReadMailbox());
        QCOMPARE(rig.Cell(1, MessageListModel::CellSubject), "Nachricht 1");
        rig.Mark({1});
        rig.engine.DeleteMarked();
        QVERIFY(QTest::qWaitFor([&] { return talk.Done() && rig.engine.IsIdle(); }, 5000));
        QVERIFY2(talk.Done(), qPrintable(talk.Report()));
        QCOMPARE(rig.Cell(1, MessageListModel::CellSubject), "Nachricht 2");
        QVERIFY(rig.Log().contains("Kontrolle vor QUIT: genau die markierten Nachrichten sind zum Löschen vorgemerkt"));
    }
}

// The promise under a server that misbehaves at random: reading fast, a pass never
// deletes a message whose row the user did not see checked, and deletes exactly the
// checked ones when the server behaves. A row names its message by its subject.
void TestPairing::deletionUnderRandomFaults()
{
    // Count is the number of enum values, None included, so Fault(1 + random.bounded(Count - 1))
    // picks one of the seven faults, 1 to 7.
    enum Fault { None, DuplicateTop, ReorderTop, DeleKept, ExtraAfterNoop, DropAt, RefuseDele, LateExtra, Count };
    SessionRig rig;
    rig.SetFastReading(true);
    rig.engine.SetTickInterval(5); // a stalled server is given up after 450 ms
    FakePop3Server& server = rig.server;
    // Eighty fixed seeds make each trial repeatable, and a failure message names its seed and
    // fault.
    for (quint32 seed = 1; seed <= 80; ++seed) {
        QRandomGenerator random(seed);
        // Between 2 and 13 messages, since bounded(12) yields 0 to 11.
        const int count = 2 + int(random.bounded(12));
        server.SetMessages(Mailbox(count));
        // Each trial starts from a clean responder and no block delay, then reads while the server
        // behaves.
        server.SetResponder({});
        server.BlockDelayMs = 0;
        QVERIFY(rig.ReadMailbox());
        // Half the trials behave; the others break one thing, somewhere.
        const Fault fault = random.bounded(2) == 0 ? None : Fault(1 + random.bounded(Count - 1));
        // k is a message number from 1 to count, the target of the fault.
        const int k = 1 + int(random.bounded(count));
        // held keeps TOP k's reply back until LIST k is asked. std::exchange empties it as it goes
        // out, so the reply is sent once.
        QByteArray held;
        server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
            const QByteArray number = QByteArray::number(k);
            if (fault == DuplicateTop && c == "TOP " + number + " 0")
                return Replies{server.DefaultReply(c) + server.DefaultReply(c)};
            if (fault == ReorderTop && c == "TOP " + number + " 0") {
                held = server.DefaultReply(c);
                return Replies{};
            }
            if (fault == ReorderTop && c == "LIST " + number && !held.isEmpty())
                return Replies{server.DefaultReply(c) + std::exchange(held, {})};
            if (fault == DeleKept && c == "DELE " + number)
                return Replies{"+OK\r\n"};
            if (fault == ExtraAfterNoop && c == "NOOP") {
                // From now on a 5 ms delay separates blocks, so the two +OKs arrive apart. The
                // delay is reset at the end of the trial.
                server.BlockDelayMs = 5;
                return Replies{"+OK\r\n", "+OK\r\n"};
            }
            // For odd k the connection drops at the first DELE, and for even k at the first TOP.
            if (fault == DropAt && c.startsWith(k % 2 ? "DELE" : "TOP")) {
                server.DropConnection();
                return Replies{};
            }
            if (fault == RefuseDele && c == "DELE " + number)
                return Replies{"-ERR locked\r\n"};
            // A surplus +OK is sent 20 ms after the last LIST n, and that command still gets its
            // usual reply.
            if (fault == LateExtra && c == "LIST " + QByteArray::number(count)) {
                server.SendBlocks({"+OK\r\n"}, 20);
                return std::nullopt;
            }
            return std::nullopt;
        });
        // Read again under the fault, then mark random rows as shown.
        rig.prompter.Errors.clear();
        // ReadMailbox must return true under every fault, and a failure names the seed and fault.
        QVERIFY2(rig.ReadMailbox(), qPrintable(QStringLiteral("seed %1, fault %2").arg(seed).arg(int(fault))));
        MessageListModel* list = rig.engine.List();
        QSet<QString> marked, shownUnmarked;
        for (int pos = 1; pos <= list->RowCount(); ++pos) {
            const QString subject = rig.Cell(pos, MessageListModel::CellSubject);
            // While the listing is trusted, each row's subject must match its number, "Nachricht
            // n" in the row numbered n.
            if (rig.engine.ListingTrusted())
                QCOMPARE(subject, QStringLiteral("Nachricht ") + rig.Cell(pos, MessageListModel::CellNr));
            // Each row is marked with a chance of one in three, whether the listing is trusted or
            // not.
            const bool mark = random.bounded(3) == 0;
            list->SetChecked(pos, mark);
            (mark ? marked : shownUnmarked).insert(subject);
        }
        const QList<QByteArray> before = server.Messages();
        // With nothing marked no deletion runs, and the trial only checks that nothing vanished.
        if (!marked.isEmpty()) {
            rig.engine.DeleteMarked();
            QVERIFY(rig.WaitIdle());
            QTest::qWait(30);
            // Waiting for idle a second time, 30 ms later, covers a step that starts right after
            // the first idle, such as the reading that follows QUIT.
            QVERIFY(rig.WaitIdle());
        }
        // What is gone from the server was checked, as the rows showed it.
        QSet<QString> gone;
        const QList<QByteArray> after = server.Messages();
        for (const QByteArray& m : before)
            if (!after.contains(m))
                gone.insert(QString::fromLatin1(m.mid(m.indexOf("Subject: ") + 9).split('\r').first()));
        // subtract changes gone in place, and whatever is left was deleted without being marked.
        QVERIFY2(gone.subtract(marked).isEmpty(),
                 qPrintable(QStringLiteral("seed %1, fault %2: deleted unmarked %3")
                                .arg(seed)
                                .arg(int(fault))
                                .arg(QStringList(gone.values()).join(u','))));
        if (fault == None && !marked.isEmpty())
            QCOMPARE(after.size(), before.size() - marked.size());
        server.SetResponder({});
        server.BlockDelayMs = 0;
    }
}

// The same promise when the program let go of the mailbox after the listing and the
// deletion runs in a session of its own, found by ids: meanwhile another client
// deleted and added messages, and that session's server misbehaves at random.
void TestPairing::deletionByIdUnderRandomFaults()
{
    // Count again numbers the faults plus None, so the draw below picks one of the seven faults.
    enum Fault { None, DuplicateUidl, UidlLineMissing, DuplicateList, ExtraAfterNoop, DropAtDele, RefuseDele, DeleKept, Count };
    SessionRig rig;
    rig.SetFastReading(true);
    rig.engine.SetTickInterval(5);
    QTemporaryDir dir;
    // cache is declared after dir, so it is destroyed before the temporary directory is removed.
    HeaderCache cache(dir.path());
    rig.engine.SetHeaderCache(&cache);
    // The engine lets go of the mailbox after the listing, which IsConnected() confirms below. The
    // deletion then needs a session of its own.
    rig.engine.SetReleaseAfterListing(true);
    FakePop3Server& server = rig.server;
    const auto subjectOf = [](const QByteArray& m) {
        return QString::fromLatin1(m.mid(m.indexOf("Subject: ") + 9).split('\r').first());
    };
    for (quint32 seed = 1; seed <= 60; ++seed) {
        QRandomGenerator random(seed);
        const int count = 2 + int(random.bounded(12));
        QList<QByteArray> mails = Mailbox(count), ids;
        // The ids are unique to each seed and position, such as uid-7-3 for message 3 under seed
        // 7, so no id from an earlier trial can match.
        for (int n = 1; n <= count; ++n)
            ids << "uid-" + QByteArray::number(seed) + "-" + QByteArray::number(n);
        server.SetResponder({});
        server.SetMessages(mails);
        server.UniqueIds = ids;
        QVERIFY(rig.ReadMailbox());
        QVERIFY(!rig.engine.IsConnected());
        MessageListModel* list = rig.engine.List();
        QSet<QString> marked;
        for (int pos = 1; pos <= list->RowCount(); ++pos) {
            const bool mark = random.bounded(3) == 0;
            list->SetChecked(pos, mark);
            if (mark)
                marked.insert(rig.Cell(pos, MessageListModel::CellSubject));
        }
        // Another client: up to two messages gone, one new.
        for (int r = int(random.bounded(3)); r > 0 && mails.size() > 1; --r) {
            const int gone = int(random.bounded(mails.size()));
            mails.removeAt(gone);
            ids.removeAt(gone);
        }
        // The new subject is "Nachricht 101" or higher, which no row from Mailbox(count) can show,
        // since count is at most 13.
        mails << Numbered(100 + int(seed));
        ids << "uid-new-" + QByteArray::number(seed);
        server.SetMessages(mails);
        server.UniqueIds = ids;

        const Fault fault = random.bounded(2) == 0 ? None : Fault(1 + random.bounded(Count - 1));
        // k counts from 1 to the changed mailbox's size, including the new message.
        const QByteArray k = QByteArray::number(1 + int(random.bounded(mails.size())));
        // Only the first LIST is doubled, because std::exchange sets listed on that call.
        bool listed = false;
        server.SetResponder([&](const QByteArray& c) -> std::optional<Replies> {
            if (fault == DuplicateUidl && c == "UIDL")
                return Replies{server.DefaultReply(c) + server.DefaultReply(c)};
            if (fault == UidlLineMissing && c == "UIDL") {
                QList<QByteArray> lines = server.DefaultReply(c).split('\n');
                // Index 0 of the split reply is the status line, so removing index k drops the
                // k-th line after it.
                lines.removeAt(k.toInt());
                return Replies{lines.join('\n')};
            }
            if (fault == DuplicateList && c == "LIST" && !std::exchange(listed, true))
                return Replies{server.DefaultReply(c) + server.DefaultReply(c)};
            if (fault == ExtraAfterNoop && c == "NOOP")
                return Replies{"+OK\r\n+OK\r\n"};
            if (fault == DropAtDele && c.startsWith("DELE")) {
                server.DropConnection();
                return Replies{};
            }
            if (fault == RefuseDele && c == "DELE " + k)
                return Replies{"-ERR locked\r\n"};
            if (fault == DeleKept && c == "DELE " + k)
                return Replies{"+OK\r\n"};
            return std::nullopt;
        });
        const QList<QByteArray> before = server.Messages();
        rig.prompter.Errors.clear();
        rig.prompter.Infos.clear();
        rig.engine.DeleteMarked();
        QVERIFY(rig.WaitIdle());
        QTest::qWait(30);
        QVERIFY(rig.WaitIdle());
        QSet<QString> gone, markedLeft;
        const QList<QByteArray> after = server.Messages();
        // markedLeft gathers the marked subjects still on the server just before the deletion,
        // leaving out the ones the other client removed.
        for (const QByteArray& m : before) {
            if (!after.contains(m))
                gone.insert(subjectOf(m));
            if (marked.contains(subjectOf(m)))
                markedLeft.insert(subjectOf(m));
        }
        const QString what = QStringLiteral("seed %1, fault %2").arg(seed).arg(int(fault));
        // A copy is subtracted, so gone stays whole for the comparison below.
        QVERIFY2(QSet<QString>(gone).subtract(marked).isEmpty(), qPrintable(what + QStringLiteral(": deleted unmarked")));
        if (fault == None)
            QVERIFY2(gone == markedLeft, qPrintable(what));
        server.SetResponder({});
    }
}

// Expands to a main that creates the application object and runs every test slot of TestPairing.
QTEST_MAIN(TestPairing)
#include "tst_pairing.moc"
