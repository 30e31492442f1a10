/*
 * Runs the marking rules over every row of the message list: it checks the rows they mark and
 * unchecks the marks they made in an earlier pass and no longer make. The per-row verdicts are
 * kept by message number and replaced on each Apply. They are dropped when the list is reset, and
 * read back by Note, ConfirmMarking and DeleteQuestion. RowsLike groups rows by sender, by domain
 * or by the shown subject. All numbers are formatted the German way.
 */
#include "ListMarking.h"

#include "MessageFilter.h"
#include "MessageListModel.h"
#include "Mime.h"
#include "SessionView.h"

#include <QLocale>

namespace {

QLocale German()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

// Singular only for exactly 1. For example, 1234 gives "1.234 Nachrichten" and 0 gives "0
// Nachrichten".
QString Messages(int count)
{
    return German().toString(count) + (count == 1 ? QStringLiteral(" Nachricht") : QStringLiteral(" Nachrichten"));
}

// Verdicts are keyed by this number rather than by position, so sorting the list does not separate
// a row from its verdict.
qint32 NumberOf(const MessageRow& row)
{
    return row.Cells[MessageListModel::CellNr].toInt();
}

} // namespace

// 812 gives "812 Bytes", 1024 gives "1,0 KB" and 46285 gives "45,2 KB". Anything from 1048576 up
// stays in MB.
QString ReadableSize(qint64 bytes)
{
    const QLocale german = German();
    if (bytes < 1024)
        return german.toString(bytes) + QStringLiteral(" Bytes");
    if (bytes < 1024 * 1024)
        return german.toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return german.toString(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

ListMarking::ListMarking(MessageListModel* list, const MessageFilter* filter, QObject* parent)
    : QObject(parent)
    , List(list)
    , Filter(filter)
{
    // A new listing numbers its rows afresh: what the rules said of the old ones is gone.
    connect(List, &QAbstractItemModel::modelReset, this, &ListMarking::Forget);
}

void ListMarking::Forget()
{
    Verdicts.clear();
}

void ListMarking::SetRules(const MarkRuleSet& rules)
{
    RuleSet = rules;
    List->SetExtraHeaderNames(RuleSet.HeaderNames());
}

ListMarking::Outcome ListMarking::Apply(qint64 now)
{
    Outcome outcome;
    List->AnnounceRows();
    const MarkRuleEngine engine(RuleSet, now);
    const bool readable = List->Readable();
    // Decoding every row is only worth it when the rules will run on the readable display. Rows
    // still not decoded fall back to their cell texts below.
    if (engine.Active() && readable)
        List->DecodeAll();

    // Where the list keeps each header the rules look at.
    const QStringList& kept = List->ExtraHeaderNames();
    // For each header the rules need, this holds its index among the list's kept headers, matched
    // without regard to case, or -1 when the list keeps no such header. For example, a need for
    // "X-Spam" with kept headers ["List-Id", "x-spam"] gives 1. A header at -1 reaches the rules
    // as an empty text.
    QList<int> keptAt;
    for (const QString& name : engine.HeaderNames()) {
        int at = -1;
        for (qsizetype i = 0; i < kept.size() && at < 0; ++i)
            if (kept[i].compare(name, Qt::CaseInsensitive) == 0)
                at = int(i);
        keptAt.append(at);
    }

    QHash<qint32, RuleVerdict> verdicts;
    QList<int> mark, unmark;
    const int n = List->RowCount();
    // One input is reused for every row. Each field the rules read is set afresh per row, and
    // HasTime is set on both paths.
    RuleInput input;
    input.Headers.resize(keptAt.size());
    for (int pos = 1; pos <= n; ++pos) {
        const MessageRow& row = *List->Row(pos);
        const qint32 number = NumberOf(row);
        RuleVerdict verdict;
        if (engine.Active()) {
            // The texts as the list shows them; in the raw display those are the cells.
            QString from, to, subject;
            if (readable && row.Decoded) {
                input.From = row.Readable.From;
                input.To = row.Readable.To;
                input.Subject = row.Readable.Subject;
                input.HasTime = row.Readable.HasTime;
                input.Time = row.Readable.Time;
            } else {
                from = MessageListModel::DisplayText(row.Cells[MessageListModel::CellFrom]);
                to = MessageListModel::DisplayText(row.Cells[MessageListModel::CellTo]);
                subject = MessageListModel::DisplayText(row.Cells[MessageListModel::CellSubject]);
                input.From = from;
                input.To = to;
                input.Subject = subject;
                input.HasTime = false;
                // The date is decoded only when a rule needs a time. If it cannot be decoded,
                // HasTime stays false.
                if (engine.NeedsTime()) {
                    if (const std::optional<QDateTime> moment = Mime::DecodeDate(row.Date)) {
                        input.HasTime = true;
                        input.Time = moment->toSecsSinceEpoch();
                    }
                }
            }
            input.FromRaw = row.From;
            input.ToRaw = row.To;
            input.SizeBytes = row.Cells[MessageListModel::CellSize].toLongLong();
            for (qsizetype i = 0; i < keptAt.size(); ++i)
                input.Headers[i] = keptAt[i] >= 0 ? MessageListModel::DisplayText(row.Extra.value(keptAt[i]))
                                                  : QString();
            verdict = engine.Evaluate(input);
        }
        // Marked counts every row the rules mark, even one that is already checked. Only unchecked
        // rows are added to the rows to check.
        if (verdict.Marks()) {
            ++outcome.Marked;
            if (!row.Checked)
                mark.append(pos);
        } else if (row.Checked && Verdicts.value(number).Marks()) {
            // A mark the rules made and no longer make; marks set by hand stay.
            unmark.append(pos);
        }
        if (verdict.ProtectedBy >= 0)
            ++outcome.Protected;
        // Only rows that a rule marks or protects are stored. Every other row reads back as a
        // default RuleVerdict.
        if (verdict.MarkedBy >= 0 || verdict.ProtectedBy >= 0)
            verdicts.insert(number, verdict);
    }
    // The whole map is replaced, so a row that no rule touches any more loses its old verdict.
    Verdicts = std::move(verdicts);
    List->SetCheckedRange(mark, true);
    List->SetCheckedRange(unmark, false);
    return outcome;
}

QList<int> ListMarking::RowsLike(int position, Likeness likeness, QString* what) const
{
    // Positions are 1-based. For a position without a row, the result is empty.
    const MessageRow* like = List->Row(position);
    if (!like)
        return {};
    List->AnnounceRows();
    QList<int> rows;
    const int n = List->RowCount();
    if (likeness == Likeness::Subject) {
        // The subject is compared as the model shows it (DisplayRole), so every row is decoded
        // first. The row itself is among the matches.
        List->DecodeAll();
        const auto subjectOf = [this](int pos) {
            return List->data(List->index(pos - 1, MessageListModel::CellSubject), Qt::DisplayRole).toString();
        };
        const QString subject = subjectOf(position);
        if (what)
            *what = subject;
        for (int pos = 1; pos <= n; ++pos)
            if (subjectOf(pos).compare(subject, Qt::CaseInsensitive) == 0)
                rows.append(pos);
        return rows;
    }
    const QStringView address = FirstAddressIn(like->From);
    const QStringView key = likeness == Likeness::Sender ? address : DomainOf(address);
    // With no address, or an address without a domain, the key is empty. Returning nothing here
    // keeps rows without an address from all matching one another.
    if (key.isEmpty())
        return {};
    if (what)
        *what = key.toString().toLower();
    for (int pos = 1; pos <= n; ++pos) {
        const QStringView other = FirstAddressIn(List->Row(pos)->From);
        const QStringView otherKey = likeness == Likeness::Sender ? other : DomainOf(other);
        if (otherKey.compare(key, Qt::CaseInsensitive) == 0)
            rows.append(pos);
    }
    return rows;
}

RuleVerdict ListMarking::VerdictOf(int position) const
{
    const MessageRow* row = List->Row(position);
    return row ? Verdicts.value(NumberOf(*row)) : RuleVerdict();
}

QList<int> ListMarking::ProtectedAmong(const QList<int>& positions) const
{
    QList<int> out;
    for (int p : positions)
        if (VerdictOf(p).ProtectedBy >= 0)
            out.append(p);
    return out;
}

QList<int> ListMarking::ConfirmMarking(const QList<int>& positions, Prompter& prompter)
{
    // With no stored verdicts no row is protected, so the rows pass unchanged and nothing is
    // asked.
    if (Verdicts.isEmpty())
        return positions;
    // A protected row that is already checked needs no question, since marking it changes nothing.
    QList<int> guarded;
    for (int p : ProtectedAmong(positions))
        if (!List->IsChecked(p))
            guarded.append(p);
    if (guarded.isEmpty())
        return positions;
    QString text;
    // The rule is shown 1-based, so index 0 appears as rule 1. For several rows the text reads,
    // for example, "2 von 5 Nachrichten sind durch Markierregeln geschützt."
    if (positions.size() == 1) {
        const int rule = VerdictOf(guarded.first()).ProtectedBy;
        text = QStringLiteral("Diese Nachricht ist durch die Markierregel %1 geschützt (%2).")
                   .arg(rule + 1)
                   .arg(DescribeRule(RuleSet.Rules.value(rule)));
    } else {
        text = QStringLiteral("%1 von %2 %3 durch Markierregeln geschützt.")
                   .arg(German().toString(guarded.size()), Messages(int(positions.size())),
                        guarded.size() == 1 ? QStringLiteral("ist") : QStringLiteral("sind"));
    }
    // Removing the verdicts means the tooltip and any later question treat these rows as
    // unprotected, until the next Apply works out the verdicts again.
    if (prompter.AskYesNo(text + QStringLiteral("\n\nTrotzdem markieren?"))) {
        // Asked once: the user has overruled the rule for these rows.
        for (int p : guarded)
            Verdicts.remove(NumberOf(*List->Row(p)));
        return positions;
    }
    // On "no", the protected unchecked rows are left out and the rest keep their order.
    QList<int> allowed;
    for (int p : positions)
        if (!guarded.contains(p))
            allowed.append(p);
    return allowed;
}

QString ListMarking::Note(int position) const
{
    const RuleVerdict verdict = VerdictOf(position);
    const auto described = [this](int rule) {
        return QString::number(rule + 1) + QStringLiteral(": ") + DescribeRule(RuleSet.Rules.value(rule));
    };
    // After SetRules, the verdicts can refer to a rule set that has since become shorter, until
    // the next Apply runs. The size checks keep such an index from naming a rule.
    if (verdict.ProtectedBy >= 0 && verdict.ProtectedBy < RuleSet.Rules.size())
        return QStringLiteral("Geschützt durch Markierregel ") + described(verdict.ProtectedBy);
    // The marking note shows only while the row is still checked, so a mark taken off by hand
    // takes its note with it.
    if (verdict.Marks() && verdict.MarkedBy < RuleSet.Rules.size() && List->IsChecked(position))
        return QStringLiteral("Markiert durch Markierregel ") + described(verdict.MarkedBy);
    return {};
}

QString ListMarking::DeleteQuestion() const
{
    int count = 0, byRules = 0, hidden = 0;
    qint64 bytes = 0;
    // Every row of the list is counted, shown by the filter or not. Hidden counts the checked rows
    // the filter does not show.
    for (int pos = 1; pos <= List->RowCount(); ++pos) {
        const MessageRow& row = *List->Row(pos);
        if (!row.Checked)
            continue;
        ++count;
        bytes += row.Cells[MessageListModel::CellSize].toLongLong();
        if (Verdicts.value(NumberOf(row)).Marks())
            ++byRules;
        if (!Filter->Shows(pos))
            ++hidden;
    }
    const QLocale german = German();
    return QStringLiteral("Alle markierten Nachrichten löschen?\n\n") + Messages(count) + QStringLiteral(", zusammen ")
           + ReadableSize(bytes) + QStringLiteral("\ndavon durch Markierregeln markiert: ") + german.toString(byRules)
           + QStringLiteral("\ndavon vom Filter ausgeblendet: ") + german.toString(hidden);
}
