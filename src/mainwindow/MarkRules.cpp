/*
 * Converts marking rules between the JSON text kept in the settings and MarkRule values, checks
 * each rule, describes it in German, and applies prepared rules to messages. Three tables pair
 * every field, condition and action with a JSON key and a German word, and FindIn looks entries up
 * in them both ways. MarkRulesFromText keeps only entries whose keys are known and that pass
 * RuleProblem. MarkRuleEngine prepares a set once: it drops rules with problems, builds
 * case-insensitive matchers, reads numbers and ties header rules to their place in HeaderNames.
 * Evaluate then asks Meets rule by rule, splitting the From and To values into addresses with
 * ScanAddresses and EntryAddress, but only when some rule needs them.
 */
#include "MarkRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The names the settings keep; they never change with the German words.
struct FieldInfo { RuleField Field; const char* Key; const char* German; };
// The Key column is what the JSON stores and the German column is what the dialog and DescribeRule
// show.
constexpr FieldInfo Fields[] = {
    {RuleField::From, "from", "Von"},           {RuleField::To, "to", "An"},
    {RuleField::Subject, "subject", "Betreff"}, {RuleField::Size, "size", "Größe"},
    {RuleField::Age, "age", "Alter"},           {RuleField::Header, "header", "Kopfzeile"},
};
struct ConditionInfo { RuleCondition Condition; const char* Key; const char* German; };
constexpr ConditionInfo Conditions[] = {
    {RuleCondition::Contains, "contains", "enthält"},
    {RuleCondition::Is, "is", "ist"},
    {RuleCondition::StartsWith, "startsWith", "beginnt mit"},
    {RuleCondition::EndsWith, "endsWith", "endet mit"},
    {RuleCondition::LargerThan, "largerThan", "größer als"},
    {RuleCondition::SmallerThan, "smallerThan", "kleiner als"},
    {RuleCondition::OlderThan, "olderThan", "älter als"},
};
struct ActionInfo { RuleAction Action; const char* Key; const char* German; };
constexpr ActionInfo Actions[] = {
    {RuleAction::Mark, "mark", "markieren"},
    {RuleAction::Protect, "protect", "schützen"},
};

// Linear search that returns a pointer to the first table entry the predicate accepts, or nullptr
// when none does.
template <typename Table, typename Pred>
auto FindIn(const Table& table, Pred pred) -> decltype(&table[0])
{
    for (const auto& entry : table)
        if (pred(entry))
            return &entry;
    return nullptr;
}

// These three conditions read their Value as a whole number instead of matching it as text.
bool IsNumeric(RuleCondition c)
{
    return c == RuleCondition::LargerThan || c == RuleCondition::SmallerThan || c == RuleCondition::OlderThan;
}

// A whole number of at most nine digits, so that KB times 1024 and days times a day's
// seconds stay far inside 64 bits; nothing else, not even a sign.
bool ReadNumber(QStringView text, qint64* number)
{
    // Blanks around the number are allowed: "  042 " reads as 42. The nine-digit limit keeps the
    // largest value at 999999999, and times 86400 that is about 8.6e13.
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 9)
        return false;
    qint64 n = 0;
    for (QChar c : text) {
        // Any character that is not a digit fails the whole text, including "+", "-", "." and ",".
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
    }
    *number = n;
    return true;
}

// A header field's name: printable ASCII without blanks and without the colon that
// ends it (RFC 5322, 2.2).
bool IsFieldName(QStringView name)
{
    // Codes 33 to 126 exclude the space, the control characters and DEL. So "X-Spam-Flag" passes,
    // while "X Spam" and "X-Spam:" fail.
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (c.unicode() < 33 || c.unicode() > 126 || c == u':')
            return false;
    return true;
}

// Contains uses the matcher prepared case-insensitively from the rule's text. Is, StartsWith and
// EndsWith compare against the untrimmed text without regard to case. Numeric conditions never
// match here.
bool MeetsText(const QStringMatcher& matcher, RuleCondition condition, const QString& text, QStringView value)
{
    switch (condition) {
    case RuleCondition::Contains:
        return matcher.indexIn(value) >= 0;
    case RuleCondition::Is:
        return value.compare(text, Qt::CaseInsensitive) == 0;
    case RuleCondition::StartsWith:
        return value.startsWith(text, Qt::CaseInsensitive);
    case RuleCondition::EndsWith:
        return value.endsWith(text, Qt::CaseInsensitive);
    default:
        return false;
    }
}

} // namespace

// Names are trimmed, and the first spelling wins: rules on "X-Spam" and then "x-spam " give the
// single entry "X-Spam".
QStringList MarkRuleSet::HeaderNames() const
{
    QStringList names;
    for (const MarkRule& r : Rules) {
        if (r.Field != RuleField::Header)
            continue;
        const QString name = r.HeaderName.trimmed();
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

// Unknown values give an empty string here and in the two functions below.
QString FieldName(RuleField field)
{
    const FieldInfo* f = FindIn(Fields, [field](const FieldInfo& i) { return i.Field == field; });
    return f ? QString::fromUtf8(f->German) : QString();
}

QString ConditionName(RuleCondition condition)
{
    const ConditionInfo* c = FindIn(Conditions, [condition](const ConditionInfo& i) { return i.Condition == condition; });
    return c ? QString::fromUtf8(c->German) : QString();
}

QString ActionName(RuleAction action)
{
    const ActionInfo* a = FindIn(Actions, [action](const ActionInfo& i) { return i.Action == action; });
    return a ? QString::fromUtf8(a->German) : QString();
}

// From, To, Subject and Header take the four text conditions. RuleProblem rejects any other
// pairing, such as Subject with LargerThan.
QList<RuleCondition> ConditionsFor(RuleField field)
{
    switch (field) {
    case RuleField::Size:
        return {RuleCondition::LargerThan, RuleCondition::SmallerThan};
    case RuleField::Age:
        return {RuleCondition::OlderThan};
    default:
        return {RuleCondition::Contains, RuleCondition::Is, RuleCondition::StartsWith, RuleCondition::EndsWith};
    }
}

QString ValueUnit(RuleCondition condition)
{
    switch (condition) {
    case RuleCondition::LargerThan:
    case RuleCondition::SmallerThan:
        return QStringLiteral("KB");
    case RuleCondition::OlderThan:
        return QStringLiteral("Tage");
    default:
        return {};
    }
}

// A header rule shows its own trimmed name instead of the word for Header. Numbers are trimmed and
// followed by their unit, while texts are quoted as entered.
QString DescribeRule(const MarkRule& rule)
{
    const QString field = rule.Field == RuleField::Header ? rule.HeaderName.trimmed() : FieldName(rule.Field);
    const QString value = IsNumeric(rule.Condition)
                              ? rule.Value.trimmed() + u' ' + ValueUnit(rule.Condition)
                              : QStringLiteral("„") + rule.Value + QStringLiteral("“");
    return field + u' ' + ConditionName(rule.Condition) + u' ' + value;
}

// Checks run in order and the first failure is reported: condition against field, then header
// name, then number or text. For example, a size rule with "1.5" gets the message that it is no
// whole number, and so does one with ten digits.
QString RuleProblem(const MarkRule& rule)
{
    if (!ConditionsFor(rule.Field).contains(rule.Condition))
        return QStringLiteral("Die Bedingung „%1“ passt nicht zum Feld „%2“.")
            .arg(ConditionName(rule.Condition), FieldName(rule.Field));
    if (rule.Field == RuleField::Header) {
        const QString name = rule.HeaderName.trimmed();
        if (name.isEmpty())
            return QStringLiteral("Bitte geben Sie den Namen der Kopfzeile ein, zum Beispiel X-Spam-Flag.");
        if (!IsFieldName(name))
            return QStringLiteral("„%1“ ist kein Name einer Kopfzeile: Er besteht aus Buchstaben, Ziffern und "
                                  "Zeichen wie „-“, ohne Leerzeichen und ohne Doppelpunkt.")
                .arg(name);
    }
    if (IsNumeric(rule.Condition)) {
        // Of the three numeric conditions only OlderThan counts days; the other two are sizes.
        const bool size = rule.Condition != RuleCondition::OlderThan;
        const QString what = size ? QStringLiteral("die Größe in KB") : QStringLiteral("das Alter in Tagen");
        const QString example = size ? QStringLiteral("500") : QStringLiteral("30");
        qint64 n = 0;
        if (rule.Value.trimmed().isEmpty())
            return QStringLiteral("Bitte geben Sie %1 als ganze Zahl ein, zum Beispiel %2.").arg(what, example);
        if (!ReadNumber(rule.Value, &n))
            return QStringLiteral("„%1“ ist keine ganze Zahl. Bitte geben Sie %2 als ganze Zahl ein, zum Beispiel %3.")
                .arg(rule.Value.trimmed(), what, example);
        return {};
    }
    if (rule.Value.trimmed().isEmpty())
        return QStringLiteral("Bitte geben Sie den Text ein, nach dem die Regel sucht.");
    return {};
}

// Writes a compact JSON array with one object per rule, using the table keys rather than the
// German words. "header" is written only for header rules.
QString MarkRulesToText(const QList<MarkRule>& rules)
{
    QJsonArray list;
    for (const MarkRule& r : rules) {
        const FieldInfo* f = FindIn(Fields, [&r](const FieldInfo& i) { return i.Field == r.Field; });
        const ConditionInfo* c = FindIn(Conditions, [&r](const ConditionInfo& i) { return i.Condition == r.Condition; });
        const ActionInfo* a = FindIn(Actions, [&r](const ActionInfo& i) { return i.Action == r.Action; });
        QJsonObject o;
        o.insert(QStringLiteral("field"), QLatin1StringView(f->Key));
        if (r.Field == RuleField::Header)
            o.insert(QStringLiteral("header"), r.HeaderName);
        o.insert(QStringLiteral("condition"), QLatin1StringView(c->Key));
        o.insert(QStringLiteral("value"), r.Value);
        o.insert(QStringLiteral("action"), QLatin1StringView(a->Key));
        list.append(o);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list, since array() is then empty. Entries that are
// not objects, have unknown keys or fail RuleProblem are skipped, and the order of the rest is
// kept.
QList<MarkRule> MarkRulesFromText(const QString& text)
{
    QList<MarkRule> rules;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString field = o.value(QStringLiteral("field")).toString();
        const QString condition = o.value(QStringLiteral("condition")).toString();
        const QString action = o.value(QStringLiteral("action")).toString();
        const FieldInfo* f = FindIn(Fields, [&](const FieldInfo& i) { return field == QLatin1StringView(i.Key); });
        const ConditionInfo* c =
            FindIn(Conditions, [&](const ConditionInfo& i) { return condition == QLatin1StringView(i.Key); });
        const ActionInfo* a = FindIn(Actions, [&](const ActionInfo& i) { return action == QLatin1StringView(i.Key); });
        if (!f || !c || !a)
            continue;
        MarkRule r;
        r.Field = f->Field;
        r.Condition = c->Condition;
        r.Action = a->Action;
        r.Value = o.value(QStringLiteral("value")).toString();
        if (r.Field == RuleField::Header)
            r.HeaderName = o.value(QStringLiteral("header")).toString();
        if (RuleProblem(r).isEmpty())
            rules.append(r);
    }
    return rules;
}

namespace {

// The address of one entry of an address list: the one in angle brackets, since the
// display name before it may hold anything, even an "@"; else the word with an "@".
QStringView EntryAddress(QStringView entry)
{
    const qsizetype open = entry.lastIndexOf(u'<');
    if (open >= 0) {
        const qsizetype close = entry.indexOf(u'>', open + 1);
        const QStringView inner = entry.mid(open + 1, (close < 0 ? entry.size() : close) - open - 1).trimmed();
        if (inner.contains(u'@'))
            return inner;
    }
    const auto isSeparator = [](QChar c) { return c.isSpace() || c == u';' || c == u'"' || c == u'(' || c == u')'; };
    qsizetype start = 0;
    while (start < entry.size()) {
        while (start < entry.size() && isSeparator(entry[start]))
            ++start;
        qsizetype end = start;
        while (end < entry.size() && !isSeparator(entry[end]))
            ++end;
        const QStringView word = entry.mid(start, end - start);
        if (word.contains(u'@'))
            return word;
        start = end;
    }
    return {};
}

// Calls `take` with each address in a header value until it returns false. Entries
// end at commas outside quotes and angle brackets ("Müller, Anna" <a@example.org>).
template <typename Take>
void ScanAddresses(QStringView value, Take take)
{
    bool quoted = false, bracketed = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        const QChar c = i < value.size() ? value[i] : QChar(u',');
        if (c == u'"' && !bracketed)
            quoted = !quoted;
        else if (c == u'<' && !quoted)
            bracketed = true;
        else if (c == u'>' && !quoted)
            bracketed = false;
        else if (c == u',' && ((!quoted && !bracketed) || i == value.size())) {
            const QStringView address = EntryAddress(value.mid(start, i - start));
            // Entries without an address are skipped without stopping the scan; only a false from
            // `take` ends it.
            if (!address.isEmpty() && !take(address))
                return;
            start = i + 1;
        }
    }
}

} // namespace

QStringList AddressesIn(QStringView value)
{
    QStringList out;
    ScanAddresses(value, [&out](QStringView a) {
        // Lower-cased copies, so they outlive the value they came from.
        out.append(a.toString().toLower());
        return true;
    });
    return out;
}

// The result points into `value` and is valid only as long as that text is.
QStringView FirstAddressIn(QStringView value)
{
    QStringView first;
    ScanAddresses(value, [&first](QStringView a) {
        first = a;
        return false;
    });
    return first;
}

QStringView DomainOf(QStringView address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return at < 0 ? QStringView() : address.mid(at + 1);
}

MarkRuleEngine::MarkRuleEngine(const MarkRuleSet& set, qint64 now)
    : Now(now)
{
    // A switched-off set leaves Rules and Names empty, so Active() is false and Evaluate returns a
    // verdict with no rule.
    if (!set.Enabled)
        return;
    Names = set.HeaderNames();
    for (qsizetype i = 0; i < set.Rules.size(); ++i) {
        const MarkRule& r = set.Rules[i];
        // Kept rules have passed this already; one from elsewhere that has not
        // simply does nothing.
        if (!RuleProblem(r).isEmpty())
            continue;
        // Text keeps the value as entered, Number starts at 0 and HeaderIndex starts at -1
        // ("none").
        Compiled c{r.Field, r.Condition, r.Action, r.Value, {}, 0, -1};
        c.Matcher = QStringMatcher(r.Value, Qt::CaseInsensitive);
        // The result of ReadNumber needs no check, because the rule has just passed RuleProblem,
        // which reads the same number.
        if (IsNumeric(r.Condition))
            ReadNumber(r.Value, &c.Number);
        if (r.Field == RuleField::Header) {
            const QString name = r.HeaderName.trimmed();
            // Names holds each header once without regard to case and includes this rule's
            // trimmed, non-empty name, so the index is found. It matches the order of
            // RuleInput::Headers.
            for (qsizetype n = 0; n < Names.size(); ++n)
                if (Names[n].compare(name, Qt::CaseInsensitive) == 0)
                    c.HeaderIndex = int(n);
        }
        // These flags let Evaluate skip address parsing and let NeedsTime tell the caller whether
        // dates must be read.
        UsesFrom = UsesFrom || r.Field == RuleField::From;
        UsesTo = UsesTo || r.Field == RuleField::To;
        UsesAge = UsesAge || r.Field == RuleField::Age;
        Rules.push_back(std::move(c));
        // The verdict names rules by their place in the whole list.
        Places.push_back(int(i));
    }
}

// Tests one prepared rule against one message. Failing or unknown input makes the rule not met.
bool MarkRuleEngine::Meets(const Compiled& rule, const RuleInput& input, const QStringList& fromAddresses,
                           const QStringList& toAddresses) const
{
    switch (rule.Field) {
    case RuleField::From:
    case RuleField::To: {
        // The name as shown or any one address: "Von ist anna@example.org" and
        // "Von enthält Anna" both mean what they say.
        const QStringView shown = rule.Field == RuleField::From ? input.From : input.To;
        if (MeetsText(rule.Matcher, rule.Condition, rule.Text, shown))
            return true;
        // Addresses are in lower case, which makes no difference because every text condition
        // ignores case.
        for (const QString& a : rule.Field == RuleField::From ? fromAddresses : toAddresses)
            if (MeetsText(rule.Matcher, rule.Condition, rule.Text, a))
                return true;
        return false;
    }
    case RuleField::Subject:
        return MeetsText(rule.Matcher, rule.Condition, rule.Text, input.Subject);
    case RuleField::Header: {
        // An index outside the message's header values counts as not met.
        if (rule.HeaderIndex < 0 || rule.HeaderIndex >= input.Headers.size())
            return false;
        const QString& value = input.Headers[rule.HeaderIndex];
        // A message without the field meets no condition on it, not even "ist ''".
        return !value.isNull() && MeetsText(rule.Matcher, rule.Condition, rule.Text, value);
    }
    case RuleField::Size:
        // A negative size means unknown, and the rule is then not met.
        if (input.SizeBytes < 0)
            return false;
        // Sizes compare strictly in bytes: 500 KB means more than 512000 bytes for LargerThan.
        return rule.Condition == RuleCondition::LargerThan ? input.SizeBytes > rule.Number * 1024
                                                           : input.SizeBytes < rule.Number * 1024;
    case RuleField::Age:
        // Strictly older: 30 days means more than 2592000 seconds before Now. A message without a
        // time never meets this rule.
        return input.HasTime && Now - input.Time > rule.Number * 86400;
    }
    return false;
}

// Walks the rules in list order. The first protecting rule that is met ends the walk and keeps any
// earlier mark, so [Mark A, Protect B] with both met gives MarkedBy 0, ProtectedBy 1, and Marks()
// is false.
RuleVerdict MarkRuleEngine::Evaluate(const RuleInput& input) const
{
    RuleVerdict verdict;
    if (Rules.empty())
        return verdict;
    // Addresses are parsed once per message, and only when some rule looks at From or To.
    const QStringList fromAddresses = UsesFrom ? AddressesIn(input.FromRaw) : QStringList();
    const QStringList toAddresses = UsesTo ? AddressesIn(input.ToRaw) : QStringList();
    for (size_t i = 0; i < Rules.size(); ++i) {
        const Compiled& rule = Rules[i];
        // Once a rule has marked, only a protecting one can still change the verdict.
        if (rule.Action == RuleAction::Mark && verdict.MarkedBy >= 0)
            continue;
        if (!Meets(rule, input, fromAddresses, toAddresses))
            continue;
        if (rule.Action == RuleAction::Protect) {
            verdict.ProtectedBy = Places[i];
            return verdict;
        }
        verdict.MarkedBy = Places[i];
    }
    return verdict;
}
