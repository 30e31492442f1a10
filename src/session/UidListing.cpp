/*
 * Turns a UIDL reply into one id per message, checked line by line against the messages LIST
 * reported, in the same order. Each line must name the next listed message's number in plain
 * decimal form and carry an id of printable ASCII not seen before. Any deviation clears all ids
 * and returns a German problem text instead, so a caller gets either a complete id list aligned
 * with `listed` or none at all.
 */
#include "UidListing.h"

#include "ReplyReader.h"

#include <QSet>

namespace {
// An id must have 1 to UidMaxLength characters, each between 0x21 and 0x7E, which excludes blanks
// and control characters.
bool IsValidId(QStringView id)
{
    if (id.isEmpty() || id.size() > UidMaxLength)
        return false;
    for (QChar c : id) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}
} // namespace

UidListing ReadUidListing(const QString& reply, const QList<ListedMessage>& listed)
{
    UidListing result;
    // Clearing Ids on every failure means a caller never sees a partial list together with a
    // problem.
    const auto fail = [&result](const QString& problem) {
        result.Ids.clear();
        result.Problem = problem;
        return result;
    };
    if (!IsOkReply(reply))
        return fail(QStringLiteral("Der Server kennt UIDL nicht"));
    const QString text = ReplyReader::MessageText(reply);
    // The set holds views into `text`, which lives until the function returns, so the views stay
    // valid throughout.
    QSet<QStringView> seen;
    result.Ids.reserve(listed.size());
    for (QStringView line : QStringView(text).split(CrLf, Qt::SkipEmptyParts)) {
        // The number of ids accepted so far is also the index of the listed message this line must
        // describe.
        const qsizetype index = result.Ids.size();
        if (index >= listed.size())
            return fail(QStringLiteral("Die UIDL-Liste nennt mehr Nachrichten als LIST"));
        // Exactly one blank: an id with a blank in it would be two fields.
        const QList<QStringView> fields = line.split(u' ');
        if (fields.size() != 2 || fields.at(0).isEmpty() || !fields.at(0).front().isDigit())
            return fail(QStringLiteral("Zeile ") + QString::number(index + 1)
                        + QStringLiteral(" der UIDL-Liste ist nicht lesbar"));
        const qint32 number = LeadingDigits(fields.at(0));
        // Comparing the number written back out with the field rejects any form that is not plain
        // decimal. "007" reads as 7, which prints as "7", so it fails.
        if (number != listed.at(index).Number || QString::number(number) != fields.at(0))
            return fail(QStringLiteral("Die UIDL-Liste nennt Nachricht ") + fields.at(0).toString()
                        + QStringLiteral(" statt ") + QString::number(listed.at(index).Number));
        if (!IsValidId(fields.at(1)))
            return fail(QStringLiteral("Die UIDL-Liste nennt für Nachricht ") + QString::number(number)
                        + QStringLiteral(" keine gültige Kennung"));
        if (seen.contains(fields.at(1)))
            return fail(QStringLiteral("Die UIDL-Liste nennt eine Kennung doppelt (Nachricht ")
                        + QString::number(number) + u')');
        seen.insert(fields.at(1));
        result.Ids.append(fields.at(1).toString());
    }
    // Reached when the reply ends with fewer lines than LIST gave; a surplus was already caught
    // inside the loop.
    if (result.Ids.size() != listed.size())
        return fail(QStringLiteral("Die UIDL-Liste nennt weniger Nachrichten als LIST"));
    return result;
}
