// The readable display: header values as real mail carries them, checked on what the
// list shows and on the order it sorts them in, and preview bodies made readable.
// Runs with TZ=Europe/Berlin (set by the test's CMake entry), so local times are fixed.

#include "HeaderFields.h"
#include "MessageListModel.h"
#include "Mime.h"
#include "MimeHeaderDecoder.h"

#include <QTest>

namespace {

// Latin-1 maps each byte to one code point, so 8-bit header bytes reach the parser as they were
// sent.
QString Raw(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// Gives the base64 form of the text's UTF-8 bytes, for building B encoded words in the tables.
QByteArray Base64(const QString& text)
{
    return text.toUtf8().toBase64();
}

// A list with one row per header block, numbered 1..n in the given order.
struct List
{
    // Rows are numbered 1..n as both message number and position, with sizes 100 + i bytes; no
    // extra header names are parsed.
    explicit List(const QList<QByteArray>& headers)
    {
        model.SetDecoder(&decoder);
        for (int i = 0; i < headers.size(); ++i) {
            model.AddRow(i + 1, i + 1, 100 + i);
            model.SetHeader(i + 1, ParseHeaderFields(Raw(headers[i] + "\r\n")));
        }
        model.AnnounceRows();
    }
    // Positions are 1-based while model rows start at 0; the display role gives the decoded view
    // while a decoder is set and raw headers are off.
    QString Shown(int position, int cell) const
    {
        return model.data(model.index(position - 1, cell)).toString();
    }
    // Gives message numbers in display order, which is how the sort tests read a sorted list.
    QList<int> Numbers() const
    {
        QList<int> out;
        for (int pos = 1; pos <= model.RowCount(); ++pos)
            out << model.CellText(pos, MessageListModel::CellNr).toInt();
        return out;
    }

    MimeHeaderDecoder decoder;
    MessageListModel model;
};

// "+OK", the message with its lines dot-stuffed, and the final dot, cut after
// `bodyLines` body lines the way TOP n bodyLines cuts it.
QString TopReply(const QByteArray& message, int bodyLines = 200)
{
    QByteArray reply = "+OK\r\n";
    // The message is split on LF and any trailing CR is removed, so CRLF and bare-LF input both
    // come out as CRLF lines.
    const QList<QByteArray> lines = message.split('\n');
    bool inBody = false;
    int body = 0;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The blank line that ends the header turns on body counting only after this check, so it
        // is not counted: with 200, that blank and 200 body lines are kept and the 201st body line
        // ends the reply.
        if (inBody && ++body > bodyLines)
            break;
        if (!inBody && line.isEmpty())
            inBody = true;
        // Dot-stuffing as a POP3 server does it: a line that starts with "." gets a second dot,
        // which the reader must remove again.
        if (line.startsWith('.'))
            line.prepend('.');
        reply += line + "\r\n";
    }
    // A message that ends in CRLF leaves an empty last element, so the reply has one more empty
    // line before the final dot.
    return Raw(reply + ".\r\n");
}

} // namespace

class TestMime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listShowsDecodedHeaders_data();
    void listShowsDecodedHeaders();
    void adjacentEncodedWords_data();
    void adjacentEncodedWords();
    void tooltipHasDecodedAndRaw();
    void sortFollowsWhatIsShown_data();
    void sortFollowsWhatIsShown();
    void rawSwitchShowsAndSortsAsReceived();
    void fieldsWithoutBlankAfterColon_data();
    void fieldsWithoutBlankAfterColon();
    void decodingWaitsForQuiet();
    void preview_data();
    void preview();
};

// All expected dates are local times; a winter UTC time must come out one hour later, otherwise
// the table rows cannot match.
void TestMime::initTestCase()
{
    // The dates below are checked in German local time.
    QCOMPARE(QDateTime(QDate(2024, 12, 2), QTime(8, 15), Qt::UTC).toLocalTime().time(), QTime(9, 15));
}

void TestMime::listShowsDecodedHeaders_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("shown");

    // The cell constants are ints so they fit the int column and index cells[] in the test.
    const int from = MessageListModel::CellFrom, to = MessageListModel::CellTo;
    const int subject = MessageListModel::CellSubject, date = MessageListModel::CellDate;
    QTest::newRow("Q word, UTF-8") << QByteArray("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=") << subject
                                   << QStringLiteral("Grüße aus Köln");
    QTest::newRow("B word, UTF-8") << "Subject: =?utf-8?B?" + Base64(QStringLiteral("Grüße aus Köln")) + "?="
                                   << subject << QStringLiteral("Grüße aus Köln");
    QTest::newRow("Q word, ISO-8859-1") << QByteArray("Subject: =?ISO-8859-1?Q?Sch=F6ne_Gr=FC=DFe?=") << subject
                                        << QStringLiteral("Schöne Grüße");
    // The single 8-bit byte decodes to the euro sign only if the ISO-8859-15 label is honoured
    // rather than read as Latin-1.
    QTest::newRow("B word, ISO-8859-15 (euro sign)")
        << "Subject: =?ISO-8859-15?B?" + QByteArray("Preis: 5 \xa4").toBase64() + "?=" << subject
        << QStringLiteral("Preis: 5 €");
    QTest::newRow("Q word, Windows-1252 (quotes)")
        << QByteArray("Subject: =?windows-1252?Q?=84Angebot=93_f=FCr_Sie?=") << subject
        << QStringLiteral("„Angebot“ für Sie");
    // The whitespace between two adjacent encoded words is dropped; the blank comes from the
    // underscore inside the second word.
    QTest::newRow("two adjacent words")
        << QByteArray("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?UTF-8?Q?_aus_K=C3=B6ln?=") << subject
        << QStringLiteral("Grüße aus Köln");
    // Unfolding joins the three lines, and the tab of the last continuation becomes one blank.
    QTest::newRow("encoded word in a folded subject")
        << QByteArray("Subject: Re: =?ISO-8859-1?Q?Sch=F6ne_Gr=FC=DFe?=\r\n =?ISO-8859-1?Q?_aus_K=F6ln?=\r\n\tund mehr")
        << subject << QStringLiteral("Re: Schöne Grüße aus Köln und mehr");
    // Raw 8-bit bytes are read as UTF-8 when they form valid UTF-8; the next row shows that
    // Latin-1 bytes come out the same.
    QTest::newRow("raw UTF-8") << QByteArray("Subject: Gr\xc3\xbc\xc3\x9f" "e vom See") << subject
                               << QStringLiteral("Grüße vom See");
    QTest::newRow("raw Latin-1") << QByteArray("Subject: Gr\xfc\xdf" "e vom See") << subject
                                 << QStringLiteral("Grüße vom See");
    // An encoded word without its closing "?=" is shown verbatim.
    QTest::newRow("broken encoded word") << QByteArray("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe ohne Ende") << subject
                                         << QStringLiteral("=?UTF-8?Q?Gr=C3=BC=C3=9Fe ohne Ende");
    QTest::newRow("no subject") << QByteArray("From: a@example.org") << subject << QString();

    QTest::newRow("encoded display name") << QByteArray("From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@example.org>")
                                          << from << QStringLiteral("Jürgen Müller");
    // Quotes and backslash escapes are removed from the quoted name, the comma inside it is kept,
    // and its raw Latin-1 byte is decoded.
    QTest::newRow("quoted name with comma and quote")
        << QByteArray("From: \"M\xfcller, Hans \\\"Hansi\\\"\" <hans@example.org>") << from
        << QStringLiteral("Müller, Hans \"Hansi\"");
    // With no name before the address, the comment after it is used as the name.
    QTest::newRow("name in a comment") << QByteArray("From: hans@example.org (Hans M\xc3\xbcller)") << from
                                       << QStringLiteral("Hans Müller");
    QTest::newRow("bare address") << QByteArray("From: <post@example.org>") << from
                                  << QStringLiteral("post@example.org");
    // The first recipient's name is followed by the count of the others: three recipients give
    // "(+2)", even across a folded line.
    QTest::newRow("several recipients")
        << QByteArray("To: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>, b@example.org,\r\n \"Cem\" <c@example.org>") << to
        << QStringLiteral("Jörg (+2)");
    // The group name is dropped and its members are counted: two members give the first address
    // plus "(+1)".
    QTest::newRow("group") << QByteArray("To: Vorstand: anna@example.org, \"Bea\" <b@example.org>;") << to
                           << QStringLiteral("anna@example.org (+1)");
    // A group without members shows the group name.
    QTest::newRow("empty group") << QByteArray("To: undisclosed-recipients:;") << to
                                 << QStringLiteral("undisclosed-recipients");

    // Dates are converted to local time and shown as German weekday, day.month.year and
    // hours:minutes: 08:15 at +0000 becomes 09:15 in winter.
    QTest::newRow("RFC 5322 date") << QByteArray("Date: Mon, 2 Dec 2024 08:15:00 +0000") << date
                                   << QStringLiteral("Mo 02.12.2024 09:15");
    // The named zone EST is read as -0500: 10:00 EST is 15:00 UTC, 16:00 local.
    QTest::newRow("date with a named zone") << QByteArray("Date: Tue, 14 Nov 2023 10:00:00 EST") << date
                                            << QStringLiteral("Di 14.11.2023 16:00");
    // The two-digit year is widened to four digits; +0100 equals local winter time, so the hour
    // stays.
    QTest::newRow("two-digit year") << QByteArray("Date: 14 Nov 23 10:00:00 +0100") << date
                                    << QStringLiteral("Di 14.11.2023 10:00");
    // 23:30 at -0200 is 01:30 UTC the next day, 03:30 in local summer time, so day and weekday
    // both move forward.
    QTest::newRow("summer time") << QByteArray("Date: Sat, 1 Jun 2024 23:30:00 -0200") << date
                                 << QStringLiteral("So 02.06.2024 03:30");
    QTest::newRow("missing date") << QByteArray("Subject: x") << date << QString();
    // A date that cannot be read is shown as its text, with its raw UTF-8 decoded.
    QTest::newRow("garbage date") << QByteArray("Date: irgendwann n\xc3\xa4" "chste Woche") << date
                                  << QStringLiteral("irgendwann nächste Woche");
}

void TestMime::listShowsDecodedHeaders()
{
    QFETCH(QByteArray, header);
    QFETCH(int, cell);
    QFETCH(QString, shown);
    List list({header});
    QCOMPARE(list.Shown(1, cell), shown);
    // The cells the engine works with stay as received.
    const HeaderFields f = ParseHeaderFields(Raw(header + "\r\n"));
    // The array is indexed by cell number, so From through Date must be cells 1 to 4; slot 0 is
    // never compared here.
    const QString cells[] = {QString(), f.CellFrom, f.CellTo, f.CellSubject, f.CellDate};
    // CellText stays the field as received, whatever the display role shows.
    QCOMPARE(list.model.CellText(1, cell), cells[cell]);
}

// "shown" is the list text, "full" the first tooltip line and the preview line, which for From
// adds the address.
void TestMime::adjacentEncodedWords_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("shown"); // in the list
    QTest::addColumn<QString>("full");  // in the tooltip and the preview

    const int from = MessageListModel::CellFrom, subject = MessageListModel::CellSubject;
    const QString gruesse = QStringLiteral("Grüße");
    // Each word is decoded with its own padding, and the fold between them adds nothing to the
    // text.
    QTest::newRow("padded base64, folded")
        << QByteArray("Subject: =?UTF-8?B?U2VociBsYW5nZSBCZXRyZWZmemVpbGUgbWl0IFVtbGF1dGVuOiA=?=\r\n"
                      " =?UTF-8?B?w6TDtsO8IMOEw5bDnCDDnw==?=")
        << subject << QStringLiteral("Sehr lange Betreffzeile mit Umlauten: äöü ÄÖÜ ß")
        << QStringLiteral("Sehr lange Betreffzeile mit Umlauten: äöü ÄÖÜ ß");
    QTest::newRow("padded base64, display name")
        << QByteArray("From: =?UTF-8?B?SsO8cmdlbiA=?= =?UTF-8?B?TcO8bGxlcg==?= <j@example.org>") << from
        << QStringLiteral("Jürgen Müller") << QStringLiteral("Jürgen Müller <j@example.org>");
    // The two words split one multibyte character, so their bytes must be joined before the
    // charset is applied.
    QTest::newRow("base64 splitting a character, no padding needed")
        << QByteArray("Subject: =?UTF-8?B?R3LD?= =?UTF-8?B?vMOfZQ==?=") << subject << gruesse << gruesse;
    // Base64 without its closing padding is still decoded.
    QTest::newRow("base64 splitting a character, padding left off")
        << QByteArray("Subject: =?UTF-8?B?R3LD?= =?UTF-8?B?vMOfZQ?=") << subject << gruesse << gruesse;
    QTest::newRow("padded base64 splitting a character")
        << QByteArray("Subject: =?UTF-8?B?R3LDvMM=?= =?UTF-8?B?n2U=?=") << subject << gruesse << gruesse;
    // Words are joined even when the charset labels differ only in case.
    QTest::newRow("Q splitting a character, charset in other case")
        << QByteArray("Subject: =?UTF-8?Q?Gr=C3?= =?utf-8?Q?=BC=C3=9Fe?=") << subject << gruesse << gruesse;
    // A Q word and a B word with a lower-case "b", across a tab fold, still join their bytes.
    QTest::newRow("Q then base64 splitting a character")
        << QByteArray("Subject: =?UTF-8?Q?Gr=C3?=\r\n\t=?UTF-8?b?vMOfZQ==?=") << subject << gruesse << gruesse;
    // Words in different charsets are decoded each with its own charset and then put together.
    QTest::newRow("mixed charsets, padded base64 first")
        << QByteArray("Subject: =?ISO-8859-1?B?U2No9m4=?= =?ISO-8859-1?B?ZSBHcvzfZQ==?= =?UTF-8?Q?_aus_K=C3=B6ln?=")
        << subject << QStringLiteral("Schöne Grüße aus Köln") << QStringLiteral("Schöne Grüße aus Köln");
    // Plain text between encoded words stays, together with the blanks around it.
    QTest::newRow("text between words kept")
        << QByteArray("Subject: =?UTF-8?B?w4RwZmVs?= und =?UTF-8?B?QmlybmVu?=") << subject
        << QStringLiteral("Äpfel und Birnen") << QStringLiteral("Äpfel und Birnen");
}

void TestMime::adjacentEncodedWords()
{
    QFETCH(QByteArray, header);
    QFETCH(int, cell);
    QFETCH(QString, shown);
    QFETCH(QString, full);
    List list({header});
    QCOMPARE(list.Shown(1, cell), shown);
    // The tooltip's first line is the full decoded value; the raw value follows on later lines.
    const QString tip = list.model.data(list.model.index(0, cell), Qt::ToolTipRole).toString();
    QCOMPARE(tip.section(u'\n', 0, 0), full);
    const QString label = cell == MessageListModel::CellFrom ? QStringLiteral("Von: ") : QStringLiteral("Betreff: ");
    // The same header with a short body, wrapped as a TOP reply, must give a preview line with the
    // German label and the same full value.
    const QString preview = Mime::ReadablePreview(TopReply(header + "\r\nMIME-Version: 1.0\r\n\r\nText\r\n"), 200);
    QVERIFY2(preview.contains(label + full + u'\n'), qPrintable(preview));
}

void TestMime::tooltipHasDecodedAndRaw()
{
    // One sender with an encoded name, two recipients and a date with seconds, so each tooltip
    // shows a different kind of decoding.
    List list({"From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nTo: a@example.org, B <b@example.org>\r\n"
               "Date: Mon, 2 Dec 2024 08:15:07 +0000"});
    const auto tip = [&](int cell) { return list.model.data(list.model.index(0, cell), Qt::ToolTipRole).toString(); };
    // Each tooltip is the decoded value, a line break, then "Wie empfangen: " and the field as
    // received.
    QCOMPARE(tip(MessageListModel::CellFrom),
             QStringLiteral("Jürgen <j@example.org>\nWie empfangen: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>"));
    QCOMPARE(tip(MessageListModel::CellTo),
             QStringLiteral("a@example.org, B <b@example.org>\nWie empfangen: a@example.org, B <b@example.org>"));
    // The date tooltip adds seconds and the local offset, which the list cell leaves out.
    QCOMPARE(tip(MessageListModel::CellDate),
             QStringLiteral("Mo 02.12.2024 09:15:07 (+0100)\nWie empfangen: Mon, 2 Dec 2024 08:15:07 +0000"));
}

void TestMime::sortFollowsWhatIsShown_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<int>>("numbers");

    // Sorting uses the decoded text, ignores case and sorts umlauts with their base letters: apfel
    // (3), Äpfel (2), Birne (5), Öl (4), Zebra (1). Raw encoded subjects would all start with
    // "=?".
    const QList<QByteArray> subjects = {
        "Subject: Zebra",
        "Subject: =?UTF-8?Q?=C3=84pfel?=",
        "Subject: apfel",
        "Subject: =?ISO-8859-1?Q?=D6l?=",
        "Subject: Birne",
    };
    QTest::newRow("subject, ascending") << subjects << int(MessageListModel::CellSubject) << 0
                                        << QList<int>{3, 2, 5, 4, 1};
    // Descending is the exact reverse of ascending.
    QTest::newRow("subject, descending") << subjects << int(MessageListModel::CellSubject) << 1
                                         << QList<int>{1, 4, 5, 2, 3};
    const QList<QByteArray> senders = {
        "From: zora@example.org",
        "From: =?UTF-8?Q?=C3=9Cbel?= <a@example.org>",
        "From: \"bernd\" <b@example.org>",
    };
    // Shown names sort as bernd (3), Übel (2), zora (1), with Ü placed among the U's.
    QTest::newRow("sender by shown name") << senders << int(MessageListModel::CellFrom) << 0 << QList<int>{3, 2, 1};
    // Row 3's 07:30 at -0500 is 12:30 UTC, later than row 1's 10:00 at +0100, which is 09:00 UTC.
    const QList<QByteArray> dates = {
        "Date: Tue, 3 Dec 2024 10:00:00 +0100",
        "Date: kaputt",
        "Date: Tue, 3 Dec 2024 07:30:00 -0500", // later than the first one
        "Date: Sun, 1 Dec 2024 10:00:00 +0100",
        "Subject: ohne Datum",
    };
    // Readable dates sort by time; the unreadable date (2) and the missing one (5) follow, in
    // message order.
    QTest::newRow("date, ascending, unreadable last") << dates << int(MessageListModel::CellDate) << 0
                                                      << QList<int>{4, 1, 3, 2, 5};
    // In descending order the readable dates reverse, but rows 2 and 5 still stay last.
    QTest::newRow("date, descending, unreadable last") << dates << int(MessageListModel::CellDate) << 1
                                                       << QList<int>{3, 1, 4, 2, 5};
}

void TestMime::sortFollowsWhatIsShown()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(int, cell);
    QFETCH(int, order);
    QFETCH(QList<int>, numbers);
    List list(headers);
    // Order 0 is ascending and 1 descending; SetSorted(true) sorts the rows.
    list.model.SetSortKey(cell);
    list.model.SetSortOrder(order);
    list.model.SetSorted(true);
    QCOMPARE(list.Numbers(), numbers);
}

void TestMime::rawSwitchShowsAndSortsAsReceived()
{
    const QList<QByteArray> headers = {
        "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nSubject: =?UTF-8?Q?=C3=84pfel?=\r\nDate: Tue, 3 Dec 2024 10:00:00 +0100",
        "From: Zora <z@example.org>\r\nSubject: Birne\r\nDate: Mon, 2 Dec 2024 10:00:00 +0100",
        "From: anna@example.org\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e\r\nDate: Wed, 4 Dec 2024 10:00:00 +0100",
        "From: Bernd <b@example.org>\r\nSubject: apfel\r\nDate: Sun, 1 Dec 2024 10:00:00 +0100",
    };
    List readable(headers);
    // With raw headers on, the model must behave in every respect like a model that never had a
    // decoder.
    readable.model.SetRawHeaders(true);
    // The same list as a model that never had a decoder: what the list showed before.
    MessageListModel plain;
    for (int i = 0; i < headers.size(); ++i) {
        plain.AddRow(i + 1, i + 1, 100 + i);
        plain.SetHeader(i + 1, ParseHeaderFields(Raw(headers[i] + "\r\n")));
    }
    plain.AnnounceRows();
    // For each sort key both models sort the same way, and every cell is compared in the display
    // and tooltip roles, so both content and order must match.
    for (int cell : {int(MessageListModel::CellFrom), int(MessageListModel::CellSubject), int(MessageListModel::CellDate)}) {
        for (MessageListModel* m : {&readable.model, &plain}) {
            m->SetSortKey(cell);
            m->SetSorted(true);
        }
        for (int row = 0; row < headers.size(); ++row) {
            for (int column = 0; column < MessageListModel::CellCount; ++column) {
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                    QCOMPARE(readable.model.data(readable.model.index(row, column), role),
                             plain.data(plain.index(row, column), role));
            }
        }
    }
    // The date sorts as text again: "Mon" < "Sun" < "Tue" < "Wed".
    QCOMPARE(readable.Numbers(), (QList<int>{2, 4, 1, 3}));
    // And back: the decoded view and its order by time return.
    readable.model.SetRawHeaders(false);
    // The loop left the sort key on the date, so turning raw headers off sorts by time again: 4,
    // 2, 1, 3.
    QCOMPARE(readable.Numbers(), (QList<int>{4, 2, 1, 3}));
    // Position 3 now holds message 1, whose sender is shown decoded again.
    QCOMPARE(readable.Shown(3, MessageListModel::CellFrom), QStringLiteral("Jürgen"));
}

void TestMime::fieldsWithoutBlankAfterColon_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("blank after colon")
        << QByteArray("From: Anna <anna@example.org>\r\nTo: bert@example.org\r\nSubject: Hallo\r\n"
                      "Date: Tue, 3 Dec 2024 10:00:00 +0100");
    QTest::newRow("no blank after colon")
        << QByteArray("From:Anna <anna@example.org>\r\nTo:bert@example.org\r\nSubject:Hallo\r\n"
                      "Date:Tue, 3 Dec 2024 10:00:00 +0100");
}

void TestMime::fieldsWithoutBlankAfterColon()
{
    // The blank after the colon is optional; both views read the field without it.
    QFETCH(QByteArray, header);
    // The same list is read twice, first decoded and then raw, to show that both views handle the
    // missing blank.
    List list({header});
    const auto row = [&] {
        QStringList cells;
        for (int cell : {int(MessageListModel::CellFrom), int(MessageListModel::CellTo),
                         int(MessageListModel::CellSubject), int(MessageListModel::CellDate)})
            cells << list.Shown(1, cell);
        return cells;
    };
    QCOMPARE(row(), (QStringList{QStringLiteral("Anna"), QStringLiteral("bert@example.org"), QStringLiteral("Hallo"),
                                 QStringLiteral("Di 03.12.2024 10:00")}));
    // The raw view shows the engine's cells: the sender address without its name and the date as
    // sent.
    list.model.SetRawHeaders(true);
    QCOMPARE(row(), (QStringList{QStringLiteral("anna@example.org"), QStringLiteral("bert@example.org"),
                                 QStringLiteral("Hallo"), QStringLiteral("Tue, 3 Dec 2024 10:00:00 +0100")}));
}

void TestMime::decodingWaitsForQuiet()
{
    // While headers arrive, nothing is decoded that nobody looks at: a listing pays
    // nothing for the readable display.
    QList<QByteArray> headers;
    // Fifty rows, each with its own encoded subject, so each row's decoding can be checked by its
    // number.
    for (int i = 0; i < 50; ++i)
        headers << "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_" + QByteArray::number(i) + "?=";
    List list(headers);
    // Right after the rows are added, decoding is still pending and no row is decoded.
    QVERIFY(list.model.DecodingPending());
    QVERIFY(!list.model.Row(7)->Decoded);
    // A row on screen is decoded when it is shown.
    QCOMPARE(list.Shown(7, MessageListModel::CellSubject), QStringLiteral("Grüße 6"));
    QVERIFY(list.model.Row(7)->Decoded && !list.model.Row(8)->Decoded);
    // The rest once the headers have stopped for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!list.model.DecodingPending(), 5000);
    for (int pos = 1; pos <= 50; ++pos)
        QVERIFY(list.model.Row(pos)->Decoded);
    // Row 50 holds i = 49, the last subject added.
    QCOMPARE(list.model.Row(50)->Readable.Subject, QStringLiteral("Grüße 49"));
}

void TestMime::preview_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Every preview row shares this header: an encoded sender, one encoded recipient among two, an
    // encoded subject and a UTC date.
    const QByteArray head = "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@example.org>\r\n"
                            "To: anna@example.org, =?ISO-8859-1?Q?B=E4rbel?= <b@example.org>\r\n"
                            "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
                            "Date: Mon, 2 Dec 2024 08:15:00 +0000\r\n"
                            "MIME-Version: 1.0\r\n";
    // The preview starts with German labels in this order, decoded values, the local time with
    // seconds and offset, and a blank line.
    const QStringList headerBlock = {
        QStringLiteral("Von: Jürgen Müller <j@example.org>\n"
                       "An: anna@example.org, Bärbel <b@example.org>\n"
                       "Betreff: Grüße\n"
                       "Datum: Mo 02.12.2024 09:15:00 (+0100)\n\n"),
    };
    // The note that ends a preview whose reply was cut at the line limit; rows that are not cut
    // must not contain it.
    const QString continues = QStringLiteral(
        "… (Die Nachricht geht weiter; geholt wurden nur die ersten 200 Zeilen der Nachricht, wie sie gesendet wurde.)");

    // Only the plain part of the alternatives is shown: its quoted-printable soft break "=" at a
    // line end joins the sentence, dot-stuffing is undone, the HTML part, "+OK" and the note stay
    // out.
    QTest::newRow("multipart/alternative, quoted-printable UTF-8")
        << TopReply(head + "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                           "--b1\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                           "Liebe Gr=C3=BC=C3=9Fe aus K=C3=B6ln, und ein sehr langer Satz, der =\r\numbrochen ist.\r\n"
                           ".Punkt am Anfang\r\n"
                           "--b1\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<p>HTML-Fassung</p>\r\n--b1--\r\n")
        << headerBlock + QStringList{QStringLiteral("Liebe Grüße aus Köln, und ein sehr langer Satz, der umbrochen ist.\n"
                                                    ".Punkt am Anfang")}
        << QStringList{QStringLiteral("=C3"), QStringLiteral("HTML-Fassung"), QStringLiteral("+OK"), continues};
    // An HTML-only body is turned into text: the heading and paragraph end up on their own lines,
    // &nbsp; becomes a blank, and the image address is not shown.
    QTest::newRow("HTML only, base64")
        << TopReply(head + "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                    + QByteArray("<html><body><h1>Sch\xf6ne Tage</h1><p>Erster&nbsp;Absatz</p>"
                                 "<img src=\"http://bilder.example/x.png\"></body></html>")
                          .toBase64()
                    + "\r\n")
        << QStringList{QStringLiteral("Schöne Tage\nErster Absatz")}
        << QStringList{QStringLiteral("<p>"), QStringLiteral("bilder.example")};
    // The Latin-1 body follows the header block directly after its blank line.
    QTest::newRow("Latin-1 text")
        << TopReply(head + "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                           "Sch\xf6ne Gr\xfc\xdf" "e\r\n")
        << QStringList{QStringLiteral("(+0100)\n\nSchöne Grüße")} << QStringList{continues};
    // The attachment name comes out decoded, and the size counts decoded bytes: 3000 bytes, not
    // the 4000 base64 characters, give 3000 / 1024 ≈ 2,9 kB with a decimal comma.
    QTest::newRow("only an attachment")
        << TopReply(head + "Content-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n"
                           "--b2\r\nContent-Type: application/pdf; name=\"=?UTF-8?Q?Pr=C3=BCfbericht.pdf?=\"\r\n"
                           "Content-Disposition: attachment; filename*=UTF-8''Pr%C3%BCfbericht.pdf\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n"
                    + QByteArray(3000, 'x').toBase64() + "\r\n--b2--\r\n")
        << QStringList{QStringLiteral("Anhang: Prüfbericht.pdf (application/pdf, 2,9 kB)")}
        << QStringList{continues};
    QString longText;
    for (int i = 1; i <= 400; ++i)
        longText += QStringLiteral("Zeile %1 mit Umlauten: äöü\n").arg(i);
    // 400 text lines, base64-encoded and wrapped every 76 characters; each full line carries 57
    // bytes.
    QByteArray encoded = longText.toUtf8().toBase64();
    QByteArray wrapped;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.mid(i, 76) + "\r\n";
    QTest::newRow("base64 body cut by the line limit")
        << TopReply(head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped)
        << QStringList{QStringLiteral("Zeile 1 mit Umlauten: äöü\nZeile 2 "), QStringLiteral("Zeile 300 mit"), continues}
        << QStringList{QStringLiteral("Zeile 400")};
    // A text part, then an image part of 300 base64 lines, more than the 200-line cut leaves.
    QByteArray parts = head + "Content-Type: multipart/mixed; boundary=\"b3\"\r\n\r\n--b3\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\nSiehe Anhang.\r\n--b3\r\n"
                              "Content-Type: image/png; name=\"bild.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 300; ++i)
        parts += QByteArray(57, char(i)).toBase64() + "\r\n";
    // Replies no mail program would send still give a preview and no crash.
    QByteArray nested = head;
    // Three hundred multipart headers, each opening one part, nest the message 300 deep; the
    // preview must still show the header block.
    for (int i = 0; i < 300; ++i)
        nested += "Content-Type: multipart/mixed; boundary=\"n" + QByteArray::number(i) + "\"\r\n\r\n--n"
                  + QByteArray::number(i) + "\r\n";
    QTest::newRow("multipart nested 300 deep") << TopReply(nested + "\r\ntief unten\r\n")
                                               << QStringList{QStringLiteral("Betreff: Grüße")} << QStringList{};
    // A multipart type without a boundary still gives the header block.
    QTest::newRow("multipart without boundary")
        << TopReply(head + "Content-Type: multipart/mixed\r\n\r\nnur Text\r\n")
        << QStringList{QStringLiteral("Betreff: Grüße")} << QStringList{};
    // sizeof minus 1 drops only the terminator of the literal; the QByteArray keeps the embedded
    // zero bytes.
    static constexpr char controlBytes[] = "+OK\r\n\x01\x02\x00\xff: \x80\r\n\r\n\x00\x00Text\r\n.\r\n";
    QTest::newRow("no header, control bytes")
        << Raw(QByteArray(controlBytes, sizeof controlBytes - 1))
        << QStringList{} << QStringList{QStringLiteral("+OK")};
    // A cut attachment shows "nur der Anfang" in place of a size, followed by the note.
    QTest::newRow("attachment cut by the line limit")
        << TopReply(parts + "--b3--\r\n")
        << QStringList{QStringLiteral("Siehe Anhang.\n\nAnhang: bild.png (image/png, nur der Anfang)\n\n") + continues}
        << QStringList{};
    // Attached messages: the size where the reply holds all of it, as for any part.
    const auto withMessage = [&](const QByteArray& type, const QByteArray& message) {
        // A forwarded mail: a text part and then an attached message of the given type.
        return TopReply(head + "Content-Type: multipart/mixed; boundary=\"b4\"\r\n\r\n--b4\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\nWeitergeleitet.\r\n--b4\r\n"
                               "Content-Type: " + type + "\r\n\r\n" + message + "\r\n--b4--\r\n");
    };
    const QByteArray forwarded = "From: b@example.org\r\nSubject: =?UTF-8?Q?Weitergeleitet_aus_K=C3=B6ln?=\r\n\r\n"
                                 "Hallo\r\n"; // 81 bytes
    // The attached message is named by its decoded subject and shown with its full byte count.
    QTest::newRow("attached message")
        << withMessage("message/rfc822", forwarded)
        << QStringList{QStringLiteral("Anhang: Weitergeleitet aus Köln (message/rfc822, 81 Bytes)")}
        << QStringList{QStringLiteral("nur der Anfang"), continues};
    // The attached message's subject is raw UTF-8, and it is read as such.
    QTest::newRow("attached message, UTF-8 header")
        << withMessage("message/global", "From: b@example.org\r\nSubject: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\r\n\r\nHallo\r\n")
        << QStringList{QStringLiteral("Anhang: Grüße aus Köln (message/global, 58 Bytes)")}
        << QStringList{QStringLiteral("nur der Anfang"), continues};
    // 300 more lines push the attached message past the cut, so it shows "nur der Anfang" and the
    // note follows.
    QTest::newRow("attached message cut by the line limit")
        << withMessage("message/rfc822", forwarded + QByteArray("Noch eine Zeile\r\n").repeated(300))
        << QStringList{QStringLiteral("Anhang: Weitergeleitet aus Köln (message/rfc822, nur der Anfang)\n\n") + continues}
        << QStringList{};
}

void TestMime::preview()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // The 200 passed here matches the cut TopReply makes by default.
    const QString shown = Mime::ReadablePreview(reply, 200);
    for (const QString& s : present)
        QVERIFY2(shown.contains(s), qPrintable(QStringLiteral("missing: %1\n---\n%2").arg(s, shown)));
    for (const QString& s : absent)
        QVERIFY2(!shown.contains(s), qPrintable(QStringLiteral("unexpected: %1\n---\n%2").arg(s, shown)));
}

QTEST_MAIN(TestMime)
#include "tst_mime.moc"
