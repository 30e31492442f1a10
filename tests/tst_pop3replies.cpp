// The checks that replies and commands still pair, without a socket: the commands of
// a fast listing, the verdict on a checkpoint, and the listing before QUIT.
#include "Pop3Replies.h"

#include <QTest>

namespace {
// Tags that FastListingCommands copies into each command; the loop below expects every TOP command
// to carry TopStep.
constexpr qint32 TopStep = 7;
// Every LIST checkpoint must carry CheckStep, so the two tags must differ for that check to tell
// the command kinds apart.
constexpr qint32 CheckStep = 8;
} // namespace

// Each _data slot feeds rows to the slot of the same name, which runs once per row.
class TestPop3Replies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fastListing_data();
    void fastListing();
    void checkpoint_data();
    void checkpoint();
    void remaining_data();
    void remaining();
};

void TestPop3Replies::fastListing_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("lines"); // the commands without CR LF, joined by "|"

    // No messages give no commands, so the joined string is empty.
    QTest::newRow("empty mailbox") << 0 << 64 << "";
    // With 3 messages and an interval of 64, no interval is reached, so the only checkpoint is
    // LIST 3 after the last TOP.
    QTest::newRow("one checkpoint after the last") << 3 << 64 << "TOP 1 0|TOP 2 0|TOP 3 0|LIST 3";
    // With an interval of 2, LIST follows messages 2 and 4, and LIST 5 closes the listing after
    // the last message.
    QTest::newRow("every interval and the last")
        << 5 << 2 << "TOP 1 0|TOP 2 0|LIST 2|TOP 3 0|TOP 4 0|LIST 4|TOP 5 0|LIST 5";
    // Message 4 is both on an interval and the last one, yet LIST 4 appears only once.
    QTest::newRow("last on an interval is checked once") << 4 << 2 << "TOP 1 0|TOP 2 0|LIST 2|TOP 3 0|TOP 4 0|LIST 4";
}

void TestPop3Replies::fastListing()
{
    QFETCH(int, messages);
    QFETCH(int, interval);
    QFETCH(QString, lines);
    QList<ListedMessage> listed;
    // Sizes of 100 times the number let the size check below work out the expected size from the
    // message number alone.
    for (qint32 n = 1; n <= messages; ++n)
        listed.append({n, 100 * n});
    const QList<CommandWindow::Command> commands = FastListingCommands(listed, interval, TopStep, CheckStep);
    QStringList got;
    for (const CommandWindow::Command& c : commands) {
        // Every command line ends in CR LF, which chopped(2) strips before the lines are joined.
        QVERIFY(c.Line.endsWith(u"\r\n"));
        got.append(c.Line.chopped(2));
        // Each command names its message, and a checkpoint must know the listed size.
        QCOMPARE(c.Step, c.Line.startsWith(u"TOP") ? TopStep : CheckStep);
        // The second word is the message number: "TOP 2 0" gives 2 and "LIST 4" gives 4.
        QCOMPARE(c.Number, c.Line.section(u' ', 1, 1).trimmed().toInt());
        QCOMPARE(c.Size, qint64(100) * c.Number);
    }
    QCOMPARE(got.join(u'|'), lines);
}

void TestPop3Replies::checkpoint_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("confirms");

    // The listing said message 3 has 120 bytes.
    QTest::newRow("same message and size") << "+OK 3 120\r\n" << true;
    QTest::newRow("blanks before +OK") << "  +OK 3 120\r\n" << true;
    QTest::newRow("another message: a reply slipped") << "+OK 4 120\r\n" << false;
    QTest::newRow("another size") << "+OK 3 121\r\n" << false;
    QTest::newRow("no number named") << "+OK 120\r\n" << false;
    QTest::newRow("refused") << "-ERR no such message\r\n" << false;
    // The checkpoint reads one line: the status line of a TOP reply that slipped.
    QTest::newRow("the start of a header") << "+OK\r\n" << false;
}

void TestPop3Replies::checkpoint()
{
    QFETCH(QString, reply);
    QFETCH(bool, confirms);
    // The expected checkpoint is message 3 with 120 bytes, so only a status line naming both
    // confirms.
    QCOMPARE(CheckpointConfirms(reply, 3, 120), confirms);
}

void TestPop3Replies::remaining_data()
{
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("mismatch");

    const QList<int> four{1, 2, 3, 4};
    const QList<int> evens{2, 4};
    // Messages 1 to 4 were listed and 2 and 4 marked, so 1 and 3 must remain with sizes 10 and 30.
    // An empty mismatch means agreement.
    QTest::newRow("exactly the unmarked remain") << four << evens << "+OK\r\n1 10\r\n3 30\r\n.\r\n" << "";
    // The listing order 3, 1, 4, 2 must not matter, since the reply rows still rise.
    QTest::newRow("rows in sorted order") << QList<int>{3, 1, 4, 2} << evens << "+OK\r\n1 10\r\n3 30\r\n.\r\n"
                                          << "";
    QTest::newRow("everything deleted") << four << four << "+OK\r\n.\r\n" << "";
    QTest::newRow("a deleted one is still there")
        << four << evens << "+OK\r\n1 10\r\n2 20\r\n3 30\r\n.\r\n" << "Nachricht 2 ist noch da";
    QTest::newRow("a kept one is gone") << four << evens << "+OK\r\n1 10\r\n.\r\n" << "Nachricht 3 fehlt";
    QTest::newRow("one the list never had")
        << four << evens << "+OK\r\n1 10\r\n3 30\r\n5 50\r\n.\r\n"
        << "der Server nennt Nachrichten, die nicht in der Liste stehen";
    // Falling numbers, a repeated number and a row without a size all give the same
    // unreadable-listing text.
    QTest::newRow("numbers not rising") << four << evens << "+OK\r\n3 30\r\n1 10\r\n.\r\n"
                                        << "die Liste der verbliebenen Nachrichten ist nicht lesbar";
    QTest::newRow("a number twice") << four << evens << "+OK\r\n1 10\r\n1 10\r\n3 30\r\n.\r\n"
                                    << "die Liste der verbliebenen Nachrichten ist nicht lesbar";
    QTest::newRow("a line without size") << four << evens << "+OK\r\n1\r\n3 30\r\n.\r\n"
                                         << "die Liste der verbliebenen Nachrichten ist nicht lesbar";
    QTest::newRow("refused") << four << evens << "-ERR busy\r\n" << "LIST wurde abgelehnt";
    QTest::newRow("a kept one changed its size") << four << evens << "+OK\r\n1 10\r\n3 31\r\n.\r\n"
                                                 << "Nachricht 3 hat jetzt eine andere Größe";
}

void TestPop3Replies::remaining()
{
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, deleted);
    QFETCH(QString, reply);
    QFETCH(QString, mismatch);
    // The rows show sizes of ten times their number, as the replies above list them.
    QList<ListedMessage> rows;
    // Ten times the number matches the sizes written in the replies, for example 3 30.
    for (int number : listed)
        rows.append({number, 10 * number});
    QCOMPARE(RemainingMismatch(reply, rows, deleted), mismatch);
}

QTEST_APPLESS_MAIN(TestPop3Replies)
#include "tst_pop3replies.moc"
