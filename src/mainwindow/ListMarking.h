#pragma once

#include "MarkRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class MessageFilter;
class MessageListModel;
class Prompter;

// Marking the list by what its rows are: the marking rules after each listing, and
// "all from this sender, this domain, with this subject" from the right-click menu.
// Remembers per message which rule marked or protected it, for the tooltips, for the
// question before deleting and for the question when the user marks a protected row.
class ListMarking : public QObject
{
    Q_OBJECT

public:
    // Neither is owned; both must outlive this object.
    ListMarking(MessageListModel* list, const MessageFilter* filter, QObject* parent = nullptr);

    const MarkRuleSet& Rules() const { return RuleSet; }
    // Takes a new rule set; the list keeps the header fields it names from the next
    // listing on. Apply() puts it to work on the rows there are.
    void SetRules(const MarkRuleSet& rules);

    struct Outcome
    {
        int Marked = 0;    // rows the rules mark
        int Protected = 0; // rows a rule protects
    };
    // Applies the rules to every row: marks what they mark and takes back the marks
    // they made before and no longer make. A protected row is never marked by them.
    // `now` (seconds since the epoch) is what ages count from.
    Outcome Apply(qint64 now);
    bool RulesActive() const { return RuleSet.Enabled && !RuleSet.Rules.isEmpty(); }

    enum class Likeness { Sender, Domain, Subject };
    // The rows (1-based positions) that are like the row at `position`: from the same
    // sender address, from its domain, or with the same subject as shown; every row of
    // the list, shown or not. `what` receives the address, domain or subject.
    QList<int> RowsLike(int position, Likeness likeness, QString* what = nullptr) const;

    // Of these positions, those that a rule protects.
    QList<int> ProtectedAmong(const QList<int>& positions) const;
    // Before the user marks rows by hand: asks once when some of them are protected,
    // lifting their protection when the answer is yes. Returns the rows to mark.
    QList<int> ConfirmMarking(const QList<int>& positions, Prompter& prompter);

    // What the tooltip of a row adds: the rule that protects it, or the one that
    // marked it while the mark is there.
    QString Note(int position) const;
    // The question before deleting: how many, their size, how many the rules marked
    // and how many the filter hides.
    QString DeleteQuestion() const;

private:
    RuleVerdict VerdictOf(int position) const;
    void Forget();

    MessageListModel* List;
    const MessageFilter* Filter;
    MarkRuleSet RuleSet;
    // By message number, which stays with its row when the list is sorted.
    QHash<qint32, RuleVerdict> Verdicts;
};

// A size for people: "812 Bytes", "45,2 KB", "3,1 MB".
QString ReadableSize(qint64 bytes);
