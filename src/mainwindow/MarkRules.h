#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QStringView>
#include <QVarLengthArray>

#include <vector>

// Marking rules: each one looks at one field of a message's header (or its size or
// age) and either marks the message for deletion or protects it from being marked.
// Plain Qt Core, so that the rules can be tried from tables without a window.

enum class RuleField { From, To, Subject, Size, Age, Header };
enum class RuleCondition { Contains, Is, StartsWith, EndsWith, LargerThan, SmallerThan, OlderThan };
enum class RuleAction { Mark, Protect };

struct MarkRule
{
    RuleField Field = RuleField::Subject;
    // The header field's name, for RuleField::Header only (any letter case).
    QString HeaderName;
    RuleCondition Condition = RuleCondition::Contains;
    // A text for the text conditions; a whole number for the others (KB for the size,
    // days for the age).
    QString Value;
    RuleAction Action = RuleAction::Mark;

    bool operator==(const MarkRule&) const = default;
};

struct MarkRuleSet
{
    // Switched off, the rules are kept but apply to nothing.
    bool Enabled = true;
    QList<MarkRule> Rules;

    // The header fields the rules name, each once (names compare without regard to
    // case), in the order they first appear.
    QStringList HeaderNames() const;

    bool operator==(const MarkRuleSet&) const = default;
};

// The German words the rules are shown with.
QString FieldName(RuleField field);
QString ConditionName(RuleCondition condition);
QString ActionName(RuleAction action);
// The conditions that make sense for a field, in the order they are offered.
QList<RuleCondition> ConditionsFor(RuleField field);
// What the number of a numeric condition counts ("KB", "Tage"); empty for a text.
QString ValueUnit(RuleCondition condition);
// "Betreff enthält „Newsletter“", "X-Spam-Flag ist „YES“", "Größe größer als 500 KB".
QString DescribeRule(const MarkRule& rule);
// Why the rule cannot be kept, in words for the user; empty when it can.
QString RuleProblem(const MarkRule& rule);

// The rules as the settings keep them (JSON), and back. Rules that cannot be read or
// would not pass RuleProblem are left out rather than guessed at.
QString MarkRulesToText(const QList<MarkRule>& rules);
QList<MarkRule> MarkRulesFromText(const QString& text);

// The mail addresses in a header value such as From or To (as received): those in
// angle brackets, or else the words that hold an "@". Lower case, since that is how
// addresses are compared here.
QStringList AddressesIn(QStringView value);
// The first of them as it stands in the value (letter case untouched), without
// making a list; empty when there is none.
QStringView FirstAddressIn(QStringView value);
// The part of an address after its last "@"; empty when there is none.
QStringView DomainOf(QStringView address);

// What a rule looks at in one message.
struct RuleInput
{
    // As the list shows them (decoded), and the whole values as received, from which
    // the addresses come.
    QStringView From;
    QStringView To;
    QStringView Subject;
    QStringView FromRaw;
    QStringView ToRaw;
    qint64 SizeBytes = -1;
    bool HasTime = false;
    qint64 Time = 0; // seconds since the epoch
    // The values of MarkRuleEngine::HeaderNames(), in that order; null where the
    // message has no such field.
    QVarLengthArray<QString, 4> Headers;
};

// Which rules (0-based) a message meets: the first marking one and the first
// protecting one, -1 for none. Protection wins, wherever it stands in the list.
struct RuleVerdict
{
    int MarkedBy = -1;
    int ProtectedBy = -1;
    bool Marks() const { return MarkedBy >= 0 && ProtectedBy < 0; }
};

// A rule set prepared for many messages: texts folded and numbers read once.
class MarkRuleEngine
{
public:
    // `now` (seconds since the epoch) is the moment ages are counted from.
    MarkRuleEngine(const MarkRuleSet& set, qint64 now);

    bool Active() const { return !Rules.empty(); }
    const QStringList& HeaderNames() const { return Names; }
    // Whether a rule looks at the age, which needs the date read.
    bool NeedsTime() const { return UsesAge; }
    RuleVerdict Evaluate(const RuleInput& input) const;

private:
    struct Compiled
    {
        RuleField Field;
        RuleCondition Condition;
        RuleAction Action;
        QString Text;
        QStringMatcher Matcher;
        qint64 Number = 0;
        int HeaderIndex = -1;
    };
    bool Meets(const Compiled& rule, const RuleInput& input, const QStringList& fromAddresses,
               const QStringList& toAddresses) const;

    std::vector<Compiled> Rules;
    // Each prepared rule's place in the whole list, as the verdict names it.
    std::vector<int> Places;
    QStringList Names;
    qint64 Now;
    bool UsesFrom = false;
    bool UsesTo = false;
    bool UsesAge = false;
};
