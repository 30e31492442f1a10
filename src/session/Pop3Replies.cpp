/*
 * Reads the parts of POP3 server replies that the session acts on: numbers and sizes from LIST
 * lines, capability names, the whole scan listing, and the bracketed response code of a status
 * line. It also builds the pipelined TOP commands, each followed at intervals by a LIST checkpoint
 * that must confirm the listing, and it checks the listing that remains after deletions. Problems
 * are returned as German texts, and an unusable size is returned as -1.
 */
#include "Pop3Replies.h"

#include "ReplyReader.h"
#include "TextUtil.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <limits>

// Reads ASCII digits from the start and stops at the first other character, so "12a" gives 12 and
// an empty text gives 0. A value past the qint32 range saturates, so "99999999999" gives
// 2147483647.
qint32 LeadingDigits(QStringView text)
{
    qint64 value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return qint32(value);
}

// Takes the field after the last blank. A line with no blank gives nullopt, and a negative, NaN or
// oversized value gives -1.
std::optional<qint64> ListedSize(const QString& line)
{
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    if (lastBlank < 0)
        return std::nullopt;
    const double value = LeadingNumber(line.mid(lastBlank + 1));
    // Beyond what a double holds exactly nothing is a real message size.
    if (!(value >= 0) || value > 9.0e15)
        return -1;
    return RoundHalfEven(value);
}

// Only a +OK reply counts. The first word of each line is compared case-insensitively, so the name
// "SASL" matches the line "SASL PLAIN".
bool OffersCapability(const QString& reply, QStringView name)
{
    if (!IsOkReply(reply))
        return false;
    const QString text = ReplyReader::MessageText(reply);
    for (QStringView line : QStringView(text).split(QStringLiteral("\r\n"))) {
        if (TrimBlanks(line).split(u' ').front().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Unlike ListedSize, the field must start with an ASCII digit, so "" or "-5" gives -1.
qint64 ListedSize64(QStringView field)
{
    const QString text = field.toString();
    if (text.isEmpty() || !text.front().isDigit() || text.front().unicode() > 0x7F)
        return -1;
    const double value = LeadingNumber(text);
    // Beyond what a double holds exactly nothing is a real message size.
    if (!(value >= 0) || value > 9.0e15)
        return -1;
    return RoundHalfEven(value);
}

// Needs exactly three fields split at single blanks after trimming, so "+OK 2 320" gives {2, 320},
// while "+OK 2  320" has four fields and gives nullopt.
std::optional<ListedMessage> ListedPair(const QString& statusLine)
{
    const QList<QStringView> fields = TrimBlanks(QStringView(statusLine)).split(u' ');
    if (fields.size() != 3 || fields.at(1).isEmpty() || !fields.at(1).front().isDigit())
        return std::nullopt;
    return ListedMessage{LeadingDigits(fields.at(1)), ListedSize64(fields.at(2))};
}

// Empty parts are skipped here. If the second field is not a number, the result is 0.
std::optional<qint32> ListedNumber(const QString& statusLine)
{
    const QList<QStringView> fields = TrimBlanks(QStringView(statusLine)).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return std::nullopt;
    return LeadingDigits(fields.at(1));
}

// A status line without CR LF gives an empty text here, so no count is announced.
ScanListing ReadScanListing(const QString& reply)
{
    ScanListing listing;
    const QString crlf = QStringLiteral("\r\n");
    const qsizetype statusEnd = reply.indexOf(crlf);
    const QList<QStringView> statusFields =
        TrimBlanks(QStringView(reply).left(std::max<qsizetype>(statusEnd, 0))).split(u' ', Qt::SkipEmptyParts);
    // "+OK 6 messages (1234 octets)": the count is announced by most servers, not all.
    std::optional<qint32> announced;
    if (statusFields.size() >= 2 && !statusFields.at(1).isEmpty() && statusFields.at(1).front().isDigit())
        announced = LeadingDigits(statusFields.at(1));
    const QString text = ReplyReader::MessageText(reply);
    // Each row must be "n size" with n equal to its position, starting at 1. At the first bad row,
    // the rows read so far are kept and the Problem is set.
    for (QStringView line : QStringView(text).split(crlf, Qt::SkipEmptyParts)) {
        const qint32 expected = qint32(listing.Messages.size()) + 1;
        const QList<QStringView> fields = line.split(u' ');
        if (fields.size() != 2 || fields.at(0).isEmpty() || !fields.at(0).front().isDigit()) {
            listing.Problem = QStringLiteral("Zeile ") + QString::number(expected)
                              + QStringLiteral(" der Nachrichtenliste ist nicht lesbar");
            return listing;
        }
        const qint32 number = LeadingDigits(fields.at(0));
        if (number != expected) {
            // For rows "1 300" and "1 50", the second row names an earlier number and gets
            // "doppelt". For rows "1 300" and "3 50", the text is "3 statt 2".
            const bool seen = number >= 1 && number < expected;
            const QString what = seen ? QStringLiteral(" doppelt oder außer der Reihe")
                                      : QStringLiteral(" statt ") + QString::number(expected);
            listing.Problem = QStringLiteral("Die Nachrichtenliste nennt Nachricht ") + QString::number(number) + what;
            return listing;
        }
        listing.Messages.append({number, ListedSize64(fields.at(1))});
    }
    // Extra rows are reported but stay in Messages, whereas fewer rows than announced pass.
    if (announced && listing.Messages.size() > *announced)
        listing.Problem = QStringLiteral("Die Nachrichtenliste hat mehr Zeilen (")
                          + QString::number(listing.Messages.size()) + QStringLiteral(") als angekündigt (")
                          + QString::number(*announced) + u')';
    return listing;
}

// Each message gets "TOP n 0". A "LIST n" checkpoint follows every number divisible by interval
// and the last message, so with interval 10 and messages 1 to 25 the checkpoints come after 10, 20
// and 25.
QList<CommandWindow::Command> FastListingCommands(const QList<ListedMessage>& messages, int interval,
                                                  qint32 topStep, qint32 checkpointStep)
{
    QList<CommandWindow::Command> commands;
    for (const ListedMessage& m : messages) {
        const QString number = QString::number(m.Number);
        commands.append({QStringLiteral("TOP ") + number + QStringLiteral(" 0") + CrLf, topStep, m.Number, m.Size});
        if (m.Number % interval == 0 || &m == &messages.back())
            commands.append({QStringLiteral("LIST ") + number + CrLf, checkpointStep, m.Number, m.Size});
    }
    return commands;
}

// The reply must be +OK and name the same number and size as the original listing.
bool CheckpointConfirms(const QString& reply, qint32 number, qint64 size)
{
    const std::optional<ListedMessage> named = ListedPair(StripTrailingCrLf(reply));
    return IsOkReply(reply) && named && named->Number == number && named->Size == size;
}

QString RemainingMismatch(const QString& listReply, const QList<ListedMessage>& listed, const QList<qint32>& deleted)
{
    // RFC 1939: messages marked as deleted are not listed. So exactly the rows that
    // were not marked must be there, with the sizes they had.
    // With messages marked deleted the numbers have gaps, but they still rise.
    QString failure = IsOkReply(listReply) ? QString() : QStringLiteral("LIST wurde abgelehnt");
    QHash<qint32, qint64> kept;
    qint32 previous = 0;
    const QString text = ReplyReader::MessageText(listReply);
    // Numbers must strictly rise, so a repeated or falling number makes the listing unreadable.
    for (const QStringView line : QStringView(text).split(CrLf, Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = line.split(u' ');
        const qint32 number = LeadingDigits(line);
        if (!failure.isEmpty() || fields.size() != 2 || number <= previous) {
            failure = QStringLiteral("die Liste der verbliebenen Nachrichten ist nicht lesbar");
            break;
        }
        previous = number;
        kept.insert(number, ListedSize64(fields.at(1)));
    }
    // For listed 1 to 4 with 2 deleted, the rows "1 300", "3 50" and "4 80" pass when the sizes
    // match the original listing.
    for (qsizetype i = 0; failure.isEmpty() && i < listed.size(); ++i) {
        const qint32 number = listed.at(i).Number;
        const bool marked = deleted.contains(number);
        if (marked && kept.contains(number))
            failure = QStringLiteral("Nachricht ") + QString::number(number) + QStringLiteral(" ist noch da");
        else if (!marked && !kept.contains(number))
            failure = QStringLiteral("Nachricht ") + QString::number(number) + QStringLiteral(" fehlt");
        else if (!marked && kept.value(number) != listed.at(i).Size)
            failure = QStringLiteral("Nachricht ") + QString::number(number)
                      + QStringLiteral(" hat jetzt eine andere Größe");
    }
    // The count check relies on the deleted numbers being distinct and taken from listed.
    if (failure.isEmpty() && kept.size() != listed.size() - deleted.size())
        failure = QStringLiteral("der Server nennt Nachrichten, die nicht in der Liste stehen");
    return failure;
}

// Only the first line counts, and its first word is skipped. "-ERR [sys/temp] busy" gives Code
// "SYS/TEMP" and Text "busy". "[]" has close == 1, so it stays in Text.
StatusWords ReadStatusWords(const QString& reply)
{
    QStringView line = QStringView(reply);
    if (const qsizetype end = line.indexOf(u'\n'); end >= 0)
        line = line.left(end);
    line = TrimBlanks(line.trimmed());
    // The indicator is the first word, whatever follows it.
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0)
        return {};
    QStringView rest = TrimBlanks(line.mid(blank + 1));
    StatusWords words;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close > 1) {
            words.Code = rest.mid(1, close - 1).toString().toUpper();
            rest = TrimBlanks(rest.mid(close + 1));
        }
    }
    words.Text = rest.toString();
    return words;
}
