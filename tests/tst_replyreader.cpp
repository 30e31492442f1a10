// The reply reader byte for byte, without a socket: blocks in, whole replies out.
#include "ReplyReader.h"

#include <QTest>

using Shape = ReplyReader::Shape;
using Result = ReplyReader::Result;

// Each slot builds its own ReplyReader, so no state passes from one test to the next; the data
// slots feed framing, limits and messageText row by row.
class TestReplyReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusLineHelpers();
    void framing_data();
    void framing();
    void limits_data();
    void limits();
    void leftoverForTheNextReply();
    void messageText_data();
    void messageText();
};

// Each row sets the reply shape, the blocks fed one by one, the expected Feed result per block,
// the reply TakeReply must give, and the PendingSize left over after it.
void TestReplyReader::framing_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QString>("results"); // one letter per block: n need more, c complete
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("leftover");

    QTest::newRow("line whole") << false << QStringList{"+OK hallo\r\n"} << "c" << "+OK hallo\r\n" << 0;
    QTest::newRow("line after a one-byte block") << false << QStringList{"+", "OK hallo\r\n"} << "nc"
                                                 << "+OK hallo\r\n" << 0;
    QTest::newRow("CR and LF apart") << false << QStringList{"-ERR x\r", "\n"} << "nc" << "-ERR x\r\n" << 0;
    // Only the pair CR LF ends a line; a CR or LF standing alone is part of the text, so the first
    // block still needs more.
    QTest::newRow("lone CR and LF are no line end")
        << false << QStringList{"+OK a\rb\nc", "\r\n"} << "nc" << "+OK a\rb\nc\r\n" << 0;
    // Only the first line is the reply; the second, "+OK b\r\n", is 7 characters and stays pending
    // for the next reply.
    QTest::newRow("two lines in one block") << false << QStringList{"+OK a\r\n+OK b\r\n"} << "c" << "+OK a\r\n" << 7;
    QTest::newRow("multi-line whole")
        << true << QStringList{"+OK\r\nSubject: x\r\n\r\n.\r\n"} << "c" << "+OK\r\nSubject: x\r\n\r\n.\r\n" << 0;
    QTest::newRow("multi-line empty") << true << QStringList{"+OK\r\n.\r\n"} << "c" << "+OK\r\n.\r\n" << 0;
    // A multi-line reply that starts with -ERR has no body, so its status line alone completes it.
    QTest::newRow("multi-line refused is one line")
        << true << QStringList{"-ERR no such message\r\n"} << "c" << "-ERR no such message\r\n" << 0;
    QTest::newRow("status line after a one-byte block")
        << true << QStringList{"+", "OK\r\nA: b\r\n.\r\n"} << "nc" << "+OK\r\nA: b\r\n.\r\n" << 0;
    // The terminator CR LF dot CR LF is split over five blocks, so Complete may come only with the
    // very last LF.
    QTest::newRow("final dot cut in every place")
        << true << QStringList{"+OK\r\nA\r", "\n", ".", "\r", "\n"} << "nnnnc" << "+OK\r\nA\r\n.\r\n" << 0;
    // A line of two dots is a dot-stuffed data line, not the terminator, so the reply ends only at
    // the lone dot in the second block.
    QTest::newRow("stuffed dot is no end")
        << true << QStringList{"+OK\r\n..\r\n", "..x\r\n.\r\n"} << "nc" << "+OK\r\n..\r\n..x\r\n.\r\n" << 0;
    // A dot between bare line feeds is no terminator; only the CR LF framed dot in the second
    // block ends the reply.
    QTest::newRow("dot with bare line feeds is no end")
        << true << QStringList{"+OK\n.\n", "\r\n.\r\n"} << "nc" << "+OK\n.\n\r\n.\r\n" << 0;
    QTest::newRow("dot inside a line is no end")
        << true << QStringList{"+OK\r\nx.\r\n", ".\r\n"} << "nc" << "+OK\r\nx.\r\n.\r\n" << 0;
    // The 9 characters of "+OK 2 5\r\n" after the terminator belong to the next reply and stay
    // pending.
    QTest::newRow("next reply after the dot stays pending")
        << true << QStringList{"+OK\r\nA\r\n.\r\n+OK 2 5\r\n"} << "c" << "+OK\r\nA\r\n.\r\n" << 9;
    // Leading blanks before +OK still make this an OK status line, so the body and dot follow.
    QTest::newRow("blanks before +OK") << true << QStringList{"  +OK\r\n.\r\n"} << "c" << "  +OK\r\n.\r\n" << 0;
}

void TestReplyReader::framing()
{
    QFETCH(bool, multiLine);
    QFETCH(QStringList, blocks);
    QFETCH(QString, results);
    QFETCH(QString, reply);
    QFETCH(int, leftover);
    ReplyReader reader;
    reader.Expect(multiLine ? Shape::MultiLine : Shape::Line, ReplyReader::HeaderLimit);
    QString got;
    for (const QString& b : blocks) {
        const Result r = reader.Feed(b);
        // None of these rows comes near HeaderLimit, so TooLong here would mean a framing error.
        QVERIFY(r != Result::TooLong);
        got += r == Result::Complete ? u'c' : u'n';
    }
    QCOMPARE(got, results);
    QCOMPARE(reader.TakeReply(), reply);
    QCOMPARE(reader.PendingSize(), qsizetype(leftover));
    // Once the reply is taken, the reader waits for nothing, even with bytes left pending.
    QVERIFY(!reader.Waiting());
}

void TestReplyReader::limits_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("tooLong");

    // With limit L = LineLimit, L-2 characters plus CR LF make a line of exactly L, which passes;
    // L-1 plus CR LF makes L+1, which is too long.
    const int line = int(ReplyReader::LineLimit);
    QTest::newRow("line of the limit with its CR LF")
        << false << line << QString(line - 2, u'x') + "\r\n" << false;
    QTest::newRow("line one over") << false << line << QString(line - 1, u'x') + "\r\n" << true;
    // L+1 characters with no line end at all must be refused before any CR LF arrives.
    QTest::newRow("endless line") << false << line << QString(line + 1, u'x') << true;
    // The status line of a multi-line reply is refused at L+1 characters without a line end, even
    // though the reply as a whole is allowed HeaderLimit.
    QTest::newRow("status line of a multi-line reply")
        << true << int(ReplyReader::HeaderLimit) << QString(line + 1, u'x') << true;
    // "+OK\r\n" (5) plus "0123456789\r\n" (12) plus ".\r\n" (3) is exactly 20, the limit; one more
    // digit in the next row makes 21.
    QTest::newRow("multi-line reply at the limit") << true << 20 << "+OK\r\n0123456789\r\n.\r\n" << false;
    QTest::newRow("multi-line reply one over") << true << 20 << "+OK\r\n01234567890\r\n.\r\n" << true;
    // 5 + 12 + 7 = 24 characters without a terminator pass the limit of 20, so the reply is
    // refused while still open.
    QTest::newRow("endless multi-line reply") << true << 20 << "+OK\r\n0123456789\r\n0123456" << true;
}

void TestReplyReader::limits()
{
    QFETCH(bool, multiLine);
    QFETCH(int, limit);
    QFETCH(QString, data);
    QFETCH(bool, tooLong);
    ReplyReader reader;
    reader.Expect(multiLine ? Shape::MultiLine : Shape::Line, limit);
    // Fed in small blocks: the limit must hold however the bytes arrive.
    Result r = Result::NeedMore;
    // Feeding stops at the first result other than NeedMore, so nothing is fed after Complete or
    // TooLong.
    for (qsizetype i = 0; i < data.size() && r == Result::NeedMore; i += 7)
        r = reader.Feed(QStringView(data).mid(i, 7));
    QCOMPARE(r == Result::TooLong, tooLong);
    if (!tooLong)
        QCOMPARE(r, Result::Complete);
    // Pending data may pass the limit by at most the one 7-character block that tipped it over.
    QVERIFY(reader.PendingSize() <= limit + 7);
}

void TestReplyReader::leftoverForTheNextReply()
{
    ReplyReader reader;
    reader.Expect(Shape::Line, ReplyReader::LineLimit);
    // One block holds a whole single-line reply, a whole multi-line reply and the first two bytes
    // of a third.
    QCOMPARE(reader.Feed(u"+OK 1 10\r\n+OK\r\nA\r\n.\r\n+O"), Result::Complete);
    QCOMPARE(reader.TakeReply(), "+OK 1 10\r\n");
    // In step with the server the rest belongs to no command and goes ...
    ReplyReader lockStep = reader;
    lockStep.Expect(Shape::MultiLine, ReplyReader::HeaderLimit);
    QCOMPARE(lockStep.PendingSize(), 0);
    // ... while a reader told so keeps it for the next reply.
    reader.Expect(Shape::MultiLine, ReplyReader::HeaderLimit, true);
    QCOMPARE(reader.Feed(u""), Result::Complete);
    QCOMPARE(reader.TakeReply(), "+OK\r\nA\r\n.\r\n");
    reader.Expect(Shape::Line, ReplyReader::LineLimit, true);
    // The kept "+O" and the new "K\r\n" join into the line "+OK\r\n".
    QCOMPARE(reader.Feed(u"K\r\n"), Result::Complete);
    QCOMPARE(reader.TakeReply(), "+OK\r\n");
}

void TestReplyReader::messageText_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("header and body") << "+OK\r\nA: b\r\n\r\nText\r\n.\r\n" << "A: b\r\n\r\nText\r\n";
    // One leading dot goes from each stuffed line: "..x" gives ".x" and "..." gives "..", while
    // the status line and the terminator are dropped.
    QTest::newRow("stuffed dots taken away") << "+OK\r\n..x\r\n...\r\n.\r\n" << ".x\r\n..\r\n";
    QTest::newRow("empty") << "+OK\r\n.\r\n" << "";
    // Text that stops before the terminator is still returned, with the dot-stuffing undone as far
    // as it goes.
    QTest::newRow("cut off before the dot") << "+OK\r\nA\r\n..b" << "A\r\n.b";
}

void TestReplyReader::messageText()
{
    QFETCH(QString, reply);
    QFETCH(QString, text);
    QCOMPARE(ReplyReader::MessageText(reply), text);
}

void TestReplyReader::statusLineHelpers()
{
    // Blanks before "+OK" are allowed, trailing text is not looked at, the match is
    // case-sensitive, and a line break before it or an empty string gives false.
    QVERIFY(IsOkReply(u"+OK"));
    QVERIFY(IsOkReply(u"   +OK fine \r\n"));
    QVERIFY(!IsOkReply(u"+ok"));
    QVERIFY(!IsOkReply(u"\r\n+OK"));
    QVERIFY(!IsOkReply(u"-ERR"));
    QVERIFY(!IsOkReply(u""));
    // Only one trailing CR LF is taken off, and a bare LF is not treated as a line end.
    QCOMPARE(StripTrailingCrLf(QStringLiteral("a\r\n\r\n")), QStringLiteral("a\r\n"));
    QCOMPARE(StripTrailingCrLf(QStringLiteral("a\n")), QStringLiteral("a\n"));
}

QTEST_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
