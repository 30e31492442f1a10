// The filter and the marking rules without a window: the filter against decoded rows,
// each rule field and condition from a table, what the rules refuse, the further
// header fields a row keeps, and marking by sender, domain and subject.
// Runs with TZ=Europe/Berlin like the other display tests.

#include "HeaderFields.h"
#include "ListMarking.h"
#include "MarkRules.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "MimeHeaderDecoder.h"
#include "Settings.h"

#include <QDateTime>
#include <QSettings>
#include <QTest>

// Registering MarkRule as a metatype lets QTest data columns hold whole rules, so
// addColumn<MarkRule> and QFETCH(MarkRule, ...) work in the tables below.
Q_DECLARE_METATYPE(MarkRule)

namespace {

// Latin-1 maps each byte to exactly one code point, so raw 8-bit and UTF-8 header bytes reach the
// parser unchanged, the way they come off the wire, rather than being decoded by the test.
QString Raw(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// Rows 1..n from header blocks, decoded for display as the window shows them, with
// the extra header names the rules need.
struct List
{
    // Message number and position are both i + 1 and the size is 1000 * (i + 1) bytes. The extra
    // names must be set before SetHeader, because ParseHeaderFields is handed ExtraHeaderNames()
    // and only pulls out the fields named at that moment.
    explicit List(const QList<QByteArray>& headers, const QStringList& extraNames = {})
    {
        model.SetDecoder(&decoder);
        model.SetExtraHeaderNames(extraNames);
        for (int i = 0; i < headers.size(); ++i) {
            model.AddRow(i + 1, i + 1, 1000 * (i + 1));
            model.SetHeader(i + 1, ParseHeaderFields(Raw(headers[i] + "\r\n"), model.ExtraHeaderNames()));
        }
        // AnnounceRows comes after all rows have their headers, so views and proxies see finished
        // rows.
        model.AnnounceRows();
    }
    // The model drops its decoder pointer before the members are destroyed.
    ~List() { model.SetDecoder(nullptr); }
    // Returns the checked rows as 1-based display positions in ascending order, which after a sort
    // are not message numbers.
    QList<int> Checked() const
    {
        QList<int> out;
        for (int pos = 1; pos <= model.RowCount(); ++pos)
            if (model.IsChecked(pos))
                out << pos;
        return out;
    }

    MimeHeaderDecoder decoder;
    MessageListModel model;
};

// Row 2 carries its sender name as raw 8-bit UTF-8 rather than an encoded word, and row 4 has no
// Subject, so it can only be found by sender or recipient text.
const QList<QByteArray> FilterRows = {
    // Jürgen Müller, with "Ölwechsel für MÜLLER" in ISO-8859-1.
    "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j.mueller@example.org>\r\nTo: anna@example.net\r\n"
    "Subject: =?ISO-8859-1?Q?=D6lwechsel_f=FCr_M=DCLLER?=\r\nDate: Sun, 1 Dec 2024 10:00:00 +0100",
    "From: \"Zo\xc3\xab Sch\xc3\xa4" "fer\" <zoe@shop.example>\r\nTo: anna@example.net\r\n"
    "Subject: Newsletter Ausgabe 7\r\nDate: Sun, 1 Dec 2024 11:00:00 +0100",
    // "Grüße aus Köln" in UTF-8 Q form, to a team with a display name.
    "From: news@reisen.example\r\nTo: Team Keller <team@example.net>\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\nDate: Sun, 1 Dec 2024 12:00:00 +0100",
    "From: b@example.org\r\nTo: anna@example.net\r\nDate: Sun, 1 Dec 2024 13:00:00 +0100",
};

} // namespace

class TestMarkRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterTexts_data();
    void filterTexts();
    void headerExtras_data();
    void headerExtras();
    void conditions_data();
    void conditions();
    void protectionWins();
    void missingValuesNeverMatch();
    void refusedRules_data();
    void refusedRules();
    void storedRules();
    void rulesTakeBackOnlyTheirOwnMarks();
    void rowsLike_data();
    void rowsLike();
};

// Each row gives the filter text and the positions expected to stay visible, in list order.
void TestMarkRules::filterTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("shown");
    // Empty or blank-only text shows every row and leaves the filter inactive.
    QTest::newRow("empty text shows all") << "" << QList<int>{1, 2, 3, 4};
    QTest::newRow("blanks only show all") << "   " << QList<int>{1, 2, 3, 4};
    // Matching ignores case on the decoded text: "müller" and "MÜLLER" both find the sender name
    // that row 1 encodes in base64.
    QTest::newRow("umlaut, lower case") << "müller" << QList<int>{1};
    QTest::newRow("umlaut, upper case") << "MÜLLER" << QList<int>{1};
    QTest::newRow("encoded subject, decoded") << "ölwechsel" << QList<int>{1};
    QTest::newRow("encoded subject, sharp s") << "grüße aus" << QList<int>{3};
    QTest::newRow("8-bit sender name") << "schäfer" << QList<int>{2};
    QTest::newRow("recipient's display name") << "keller" << QList<int>{3};
    QTest::newRow("blanks around the text") << "  newsletter  " << QList<int>{2};
    // Row 4's sender has no display name, so the address is what the list shows, and that is what
    // gets matched.
    QTest::newRow("address where it is what is shown") << "b@example.org" << QList<int>{4};
    // Only decoded text is searched, so a fragment of the raw encoded-word syntax finds no row.
    QTest::newRow("the encoded form is not what is shown") << "=?UTF-8?" << QList<int>{};
    QTest::newRow("matches nothing") << "Steuerbescheid" << QList<int>{};
}

void TestMarkRules::filterTexts()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, shown);
    // The filter is built directly on the model, so its rows map back to model positions through
    // PositionOf.
    List list(FilterRows);
    MessageFilter filter(&list.model);
    filter.SetText(QStringLiteral("etwas anderes")); // a change from one filter to the next
    filter.SetText(text);
    QList<int> positions;
    // Walking the proxy rows in order gives the visible positions in the order the list shows
    // them.
    for (int row = 0; row < filter.rowCount(); ++row)
        positions << filter.PositionOf(filter.index(row, 0));
    QCOMPARE(positions, shown);
    // Shows(pos) must agree with the proxy's contents for each of the four positions, including
    // the hidden ones.
    for (int pos = 1; pos <= 4; ++pos)
        QCOMPARE(filter.Shows(pos), shown.contains(pos));
    // Active depends on the trimmed text, so "   " leaves it false while "  newsletter  " sets it
    // true.
    QCOMPARE(filter.Active(), !text.trimmed().isEmpty());
}

// Columns: the header block, the extra names asked for, and the expected Extra values in the same
// order as the names.
void TestMarkRules::headerExtras_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values"); // "<null>" for a missing field

    const QByteArray spam = "From: a@example.org\r\nX-Spam-Flag: YES\r\nSubject: Hallo\r\n";
    QTest::newRow("none asked") << spam << QStringList{} << QStringList{};
    // The name is matched without regard to case; the value keeps the case it was sent in.
    QTest::newRow("name in any case") << spam << QStringList{"x-spam-FLAG"} << QStringList{"YES"};
    QTest::newRow("missing") << spam << QStringList{"X-Spam-Flag", "List-Id"} << QStringList{"YES", "<null>"};
    // A field that is present but empty gives an empty, non-null string, and trailing blanks such
    // as those after "List-Id:" are dropped.
    QTest::newRow("there but empty") << QByteArray("X-Spam-Flag:\r\nList-Id:   \r\n")
                                     << QStringList{"X-Spam-Flag", "List-Id"} << QStringList{"", ""};
    // A folded value is unfolded: the line break and indentation become one blank between the two
    // parts.
    QTest::newRow("folded") << QByteArray("List-Id: Neuigkeiten\r\n <news.example.org>\r\nTo: b@example.org\r\n")
                            << QStringList{"List-Id"} << QStringList{"Neuigkeiten <news.example.org>"};
    // When a field occurs twice, the later occurrence gives the value.
    QTest::newRow("later one wins") << QByteArray("X-Spam-Flag: NO\r\nX-Spam-Flag: YES\r\n")
                                    << QStringList{"X-Spam-Flag"} << QStringList{"YES"};
    // An extra name may also be one of the four list fields; it is still reported in Extra.
    QTest::newRow("a name that is one of the four") << spam << QStringList{"Subject"} << QStringList{"Hallo"};
    // Names are compared whole, so a field whose name only begins with the asked name does not
    // count.
    QTest::newRow("prefix of a longer name") << QByteArray("X-Spam-Flagged: YES\r\n") << QStringList{"X-Spam-Flag"}
                                             << QStringList{"<null>"};
}

void TestMarkRules::headerExtras()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    // The block is wrapped in "+OK" and the final dot the way a server reply arrives, so the
    // parser must skip both.
    const HeaderFields h = ParseHeaderFields(Raw("+OK\r\n" + header + "\r\n.\r\n"), names);
    // Extra has one entry per asked name, present or not; a missing field takes its slot as a null
    // string.
    QCOMPARE(h.Extra.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The "<null>" marker separates a missing field (a null QString) from one that is present
        // but empty, which isEmpty alone cannot tell apart.
        if (values[i] == QStringLiteral("<null>")) {
            QVERIFY2(h.Extra[i].isNull(), qPrintable(h.Extra[i]));
        } else {
            QVERIFY(!h.Extra[i].isNull());
            QCOMPARE(h.Extra[i], values[i]);
        }
    }
    // The four fields come out as they do without extra names.
    const HeaderFields plain = ParseHeaderFields(Raw("+OK\r\n" + header + "\r\n.\r\n"));
    // Asking for extra names must not change how the From and Subject cells are read.
    QCOMPARE(h.CellFrom, plain.CellFrom);
    QCOMPARE(h.Subject, plain.Subject);
}

// Each row is one Mark rule tested against the single fixed input built in conditions(); "meets"
// says whether that rule marks it.
void TestMarkRules::conditions_data()
{
    QTest::addColumn<MarkRule>("rule");
    QTest::addColumn<bool>("meets");
    // The helper leaves the header name empty unless given and always builds a Mark rule.
    const auto rule = [](RuleField field, RuleCondition condition, const char* value, const char* header = "") {
        return MarkRule{field, QString::fromUtf8(header), condition, QString::fromUtf8(value), RuleAction::Mark};
    };
    using F = RuleField;
    using C = RuleCondition;
    // Contains on From looks at the decoded name shown, ignoring case.
    QTest::newRow("Von enthält, the name shown, any case") << rule(F::From, C::Contains, "MÜLLER") << true;
    // Is on From compares with the address taken from FromRaw, ignoring case: the raw address is
    // mixed case and still matches.
    QTest::newRow("Von ist, the address") << rule(F::From, C::Is, "j.mueller@EXAMPLE.org") << true;
    // Is needs the whole value to match; the first name alone is not enough.
    QTest::newRow("Von ist, part of the name") << rule(F::From, C::Is, "Jürgen") << false;
    QTest::newRow("Von beginnt mit") << rule(F::From, C::StartsWith, "jürgen") << true;
    QTest::newRow("Von endet mit, the domain") << rule(F::From, C::EndsWith, "@example.org") << true;
    QTest::newRow("Von enthält, elsewhere") << rule(F::From, C::Contains, "shop") << false;
    // To is read from ToRaw with both addresses, although the shown text names only the first
    // recipient.
    QTest::newRow("An enthält, the second address") << rule(F::To, C::Contains, "bob@") << true;
    // Is on To may match the shown text including its "(+1)" count.
    QTest::newRow("An ist, the name shown") << rule(F::To, C::Is, "anna (+1)") << true;
    QTest::newRow("An beginnt mit, not there") << rule(F::To, C::StartsWith, "bob (") << false;
    QTest::newRow("Betreff enthält") << rule(F::Subject, C::Contains, "ausgabe") << true;
    QTest::newRow("Betreff ist, whole only") << rule(F::Subject, C::Is, "Newsletter") << false;
    QTest::newRow("Betreff beginnt mit") << rule(F::Subject, C::StartsWith, "NEWSLETTER") << true;
    QTest::newRow("Betreff endet mit") << rule(F::Subject, C::EndsWith, " 7") << true;
    // Sizes are in KB against 600 * 1024 = 614400 bytes: 500 KB is 512000, below it, so LargerThan
    // holds.
    QTest::newRow("Größe größer als, below") << rule(F::Size, C::LargerThan, "500") << true;
    // 600 KB equals the input exactly, and LargerThan is strict, so it fails.
    QTest::newRow("Größe größer als, equal") << rule(F::Size, C::LargerThan, "600") << false;
    // 601 KB is 615424 bytes, above the input, so SmallerThan holds; at 600 the strict comparison
    // fails again.
    QTest::newRow("Größe kleiner als, above") << rule(F::Size, C::SmallerThan, "601") << true;
    QTest::newRow("Größe kleiner als, equal") << rule(F::Size, C::SmallerThan, "600") << false;
    // The input is exactly 40 days old: older than 30 days holds, older than 40 does not, because
    // the comparison is strict.
    QTest::newRow("Alter älter als, fewer days") << rule(F::Age, C::OlderThan, "30") << true;
    QTest::newRow("Alter älter als, the same days") << rule(F::Age, C::OlderThan, "40") << false;
    // Header values are compared ignoring case, so "yes" matches the "YES" that conditions()
    // supplies.
    QTest::newRow("Kopfzeile ist, any case") << rule(F::Header, C::Is, "yes", "X-Spam-Flag") << true;
    // The rule's header name is lower case; conditions() therefore matches X-Spam-Flag against
    // engine.HeaderNames() without regard to case.
    QTest::newRow("Kopfzeile named in lower case") << rule(F::Header, C::Contains, "E", "x-spam-flag") << true;
    QTest::newRow("Kopfzeile ist, another value") << rule(F::Header, C::Is, "NO", "X-Spam-Flag") << false;
    QTest::newRow("Kopfzeile endet mit") << rule(F::Header, C::EndsWith, "example.org>", "List-Id") << true;
}

void TestMarkRules::conditions()
{
    QFETCH(MarkRule, rule);
    QFETCH(bool, meets);
    // Every row must first pass RuleProblem, so a failing row is about the condition and not a
    // refused rule.
    QVERIFY2(RuleProblem(rule).isEmpty(), qPrintable(RuleProblem(rule)));
    // A fixed "now" keeps the age rows deterministic: the input time is set relative to it.
    const qint64 now = 1'750'000'000;
    // The first member of MarkRuleSet is the on/off switch; the rule set here is on with one rule.
    const MarkRuleEngine engine(MarkRuleSet{true, {rule}}, now);
    RuleInput input;
    // FromRaw holds the encoded name with a mixed-case address while From holds the decoded name,
    // so each condition can be checked against the form it reads.
    const QString fromRaw = QStringLiteral("=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <J.Mueller@Example.org>");
    const QString toRaw = QStringLiteral("Anna <anna@example.net>, bob@example.net");
    input.From = u"Jürgen Müller";
    input.FromRaw = fromRaw;
    input.To = u"Anna (+1)";
    input.ToRaw = toRaw;
    input.Subject = u"Newsletter Ausgabe 7";
    // Exactly 600 KB, the boundary used by the size rows.
    input.SizeBytes = 600 * 1024;
    input.HasTime = true;
    // 40 days of 86400 seconds before now, the boundary used by the age rows.
    input.Time = now - 40 * 86400;
    // Headers is filled parallel to engine.HeaderNames(): the i-th value belongs to the i-th name,
    // and a null string stands for a field the message lacks.
    for (const QString& name : engine.HeaderNames()) {
        // Only X-Spam-Flag is matched without regard to case, because one rule names it in lower
        // case; List-Id is named exactly.
        if (name.compare(QStringLiteral("X-Spam-Flag"), Qt::CaseInsensitive) == 0)
            input.Headers.append(QStringLiteral("YES"));
        else if (name == QStringLiteral("List-Id"))
            input.Headers.append(QStringLiteral("Neuigkeiten <news.example.org>"));
        else
            input.Headers.append(QString());
    }
    const RuleVerdict verdict = engine.Evaluate(input);
    // MarkedBy is the index of the marking rule, 0 for the single rule here, and -1 when nothing
    // marks.
    QCOMPARE(verdict.Marks(), meets);
    QCOMPARE(verdict.MarkedBy, meets ? 0 : -1);
}

void TestMarkRules::protectionWins()
{
    // Both rules meet the same input: the subject contains the marked word and the raw sender
    // holds the protected domain.
    const MarkRule mark{RuleField::Subject, {}, RuleCondition::Contains, QStringLiteral("Newsletter"), RuleAction::Mark};
    const MarkRule protect{RuleField::From, {}, RuleCondition::Contains, QStringLiteral("shop.example"),
                           RuleAction::Protect};
    RuleInput input;
    const QString fromRaw = QStringLiteral("Zoë <zoe@shop.example>");
    input.From = u"Zoë";
    input.FromRaw = fromRaw;
    input.Subject = u"Newsletter Ausgabe 7";
    // Wherever the protecting rule stands, it names the verdict and nothing is marked.
    const RuleVerdict after = MarkRuleEngine(MarkRuleSet{true, {mark, protect}}, 0).Evaluate(input);
    QVERIFY(!after.Marks());
    QCOMPARE(after.ProtectedBy, 1);
    const RuleVerdict before = MarkRuleEngine(MarkRuleSet{true, {protect, mark}}, 0).Evaluate(input);
    QVERIFY(!before.Marks());
    QCOMPARE(before.ProtectedBy, 0);
    // On a list: the protected row stays unmarked, its tooltip note names the rule.
    List list({"From: Zoe <zoe@shop.example>\r\nSubject: Newsletter 1", "From: x@news.example\r\nSubject: Newsletter 2"});
    MessageFilter filter(&list.model);
    ListMarking marking(&list.model, &filter);
    marking.SetRules(MarkRuleSet{true, {mark, protect}});
    // Apply is handed the time as 0; no Age rule is involved, so it does not change the outcome.
    const ListMarking::Outcome outcome = marking.Apply(0);
    QCOMPARE(list.Checked(), QList<int>{2});
    // The outcome counts rows, one marked and one protected.
    QCOMPARE(outcome.Marked, 1);
    QCOMPARE(outcome.Protected, 1);
    // Notes number the rules from 1 (index + 1) and spell out field, condition and the value in „“
    // quotes.
    QCOMPARE(marking.Note(1), QStringLiteral("Geschützt durch Markierregel 2: Von enthält „shop.example“"));
    QCOMPARE(marking.Note(2), QStringLiteral("Markiert durch Markierregel 1: Betreff enthält „Newsletter“"));
    // A rule set switched off marks nothing and takes its marks back.
    marking.SetRules(MarkRuleSet{false, {mark, protect}});
    QCOMPARE(marking.Apply(0).Marked, 0);
    QCOMPARE(list.Checked(), QList<int>{});
    QCOMPARE(marking.Note(1), QString());
}

void TestMarkRules::missingValuesNeverMatch()
{
    // Read from the wire as the engine reads it: message 1 has the field, 2 has it
    // empty, 3 has none at all and no readable date.
    const MarkRuleSet rules{true,
                            {{RuleField::Header, QStringLiteral("X-Spam-Flag"), RuleCondition::StartsWith,
                              QStringLiteral("Y"), RuleAction::Mark},
                             {RuleField::Header, QStringLiteral("X-Spam-Flag"), RuleCondition::Contains,
                              QStringLiteral(" "), RuleAction::Mark},
                             {RuleField::Header, QStringLiteral("X-Other"), RuleCondition::Contains,
                              QStringLiteral("a"), RuleAction::Protect},
                             {RuleField::Age, {}, RuleCondition::OlderThan, QStringLiteral("0"), RuleAction::Mark}}};
    // rules.HeaderNames() is handed over as extra names, so the parse keeps exactly the fields the
    // rules read.
    List list({"From: a@example.org\r\nX-Spam-Flag: YES\r\nDate: Sun, 1 Dec 2024 10:00:00 +0100",
               "From: b@example.org\r\nX-Spam-Flag:\r\nDate: irgendwann",
               "From: c@example.org\r\nSubject: ohne"},
              rules.HeaderNames());
    // Each header name appears once in the order first used, though two rules name X-Spam-Flag.
    QCOMPARE(list.model.ExtraHeaderNames(), (QStringList{"X-Spam-Flag", "X-Other"}));
    // Row 2's empty field is present, so it is not null; row 3 has none, so its value is null.
    QVERIFY(!list.model.Row(2)->Extra[0].isNull());
    QVERIFY(list.model.Row(3)->Extra[0].isNull());
    MessageFilter filter(&list.model);
    ListMarking marking(&list.model, &filter);
    marking.SetRules(rules);
    // The current time makes row 1's date older than zero days; rows 2 and 3 have no readable time
    // and cannot meet the Age rule.
    const ListMarking::Outcome outcome = marking.Apply(QDateTime::currentSecsSinceEpoch());
    // Row 1 starts with "Y"; row 2's empty value neither starts with "Y" nor contains a blank; row
    // 3 has no value for any rule, so only row 1 is marked.
    QCOMPARE(list.Checked(), QList<int>{1});
    // No row has X-Other, so the Protect rule never fires.
    QCOMPARE(outcome.Protected, 0);
    // A rule that newly names a header finds it missing until the next listing; the
    // rows keep what the old names and the new ones share.
    list.model.SetExtraHeaderNames({QStringLiteral("List-Id"), QStringLiteral("x-spam-flag")});
    QVERIFY(list.model.Row(1)->Extra[0].isNull());
    QCOMPARE(list.model.Row(1)->Extra[1], QStringLiteral("YES"));
}

// Each row pairs a rule with the exact message RuleProblem gives, or an empty string when it is
// accepted.
void TestMarkRules::refusedRules_data()
{
    QTest::addColumn<MarkRule>("rule");
    QTest::addColumn<QString>("problem");
    const auto rule = [](RuleField field, RuleCondition condition, const char* value, const char* header = "") {
        return MarkRule{field, QString::fromUtf8(header), condition, QString::fromUtf8(value), RuleAction::Mark};
    };
    using F = RuleField;
    using C = RuleCondition;
    // %1 is the value as entered; letters, a decimal comma, a minus sign and the ten-digit value
    // all get this same message.
    const QString sizeNumber = "„%1“ ist keine ganze Zahl. Bitte geben Sie die Größe in KB als ganze Zahl ein, "
                               "zum Beispiel 500.";
    QTest::newRow("size with letters") << rule(F::Size, C::LargerThan, "12a") << sizeNumber.arg("12a");
    QTest::newRow("size with a decimal comma") << rule(F::Size, C::SmallerThan, "1,5") << sizeNumber.arg("1,5");
    QTest::newRow("size below zero") << rule(F::Size, C::LargerThan, "-3") << sizeNumber.arg("-3");
    QTest::newRow("size too long") << rule(F::Size, C::LargerThan, "1234567890") << sizeNumber.arg("1234567890");
    // A value that is only blank gets the message without a quoted value, since there is nothing
    // to quote.
    QTest::newRow("size missing") << rule(F::Size, C::LargerThan, " ")
                                  << "Bitte geben Sie die Größe in KB als ganze Zahl ein, zum Beispiel 500.";
    QTest::newRow("age in words") << rule(F::Age, C::OlderThan, "zehn")
                                  << "„zehn“ ist keine ganze Zahl. Bitte geben Sie das Alter in Tagen als ganze Zahl "
                                     "ein, zum Beispiel 30.";
    // Blank-only text is refused for text conditions as well.
    QTest::newRow("empty text") << rule(F::Subject, C::Contains, "  ")
                                << "Bitte geben Sie den Text ein, nach dem die Regel sucht.";
    QTest::newRow("header without a name") << rule(F::Header, C::Is, "YES", " ")
                                           << "Bitte geben Sie den Namen der Kopfzeile ein, zum Beispiel X-Spam-Flag.";
    // A header name with a blank is refused, quoted as entered.
    QTest::newRow("header name with a blank")
        << rule(F::Header, C::Is, "YES", "X Spam")
        << "„X Spam“ ist kein Name einer Kopfzeile: Er besteht aus Buchstaben, Ziffern und Zeichen wie „-“, ohne "
           "Leerzeichen und ohne Doppelpunkt.";
    // Contains is a text condition and is refused for the Size field.
    QTest::newRow("condition for another field") << rule(F::Size, C::Contains, "5")
                                                 << "Die Bedingung „enthält“ passt nicht zum Feld „Größe“.";
    // Blanks around a number are accepted.
    QTest::newRow("a good number") << rule(F::Size, C::LargerThan, " 500 ") << "";
    QTest::newRow("a good header") << rule(F::Header, C::Is, "YES", "X-Spam-Flag") << "";
}

void TestMarkRules::refusedRules()
{
    QFETCH(MarkRule, rule);
    QFETCH(QString, problem);
    QCOMPARE(RuleProblem(rule), problem);
    // The stored form never brings back what would be refused.
    QCOMPARE(MarkRulesFromText(MarkRulesToText({rule})).size(), problem.isEmpty() ? 1 : 0);
}

void TestMarkRules::storedRules()
{
    // Clearing the application's settings store first makes the test independent of what earlier
    // runs stored.
    QSettings("Orbeck Software", "Mailvane").clear();
    // No rules stored: none, and switched on for the first one written.
    QCOMPARE(MarkRulesFromText(LoadMarkRulesText()), QList<MarkRule>{});
    // With nothing stored, the switch reads as on.
    QVERIFY(LoadMarkRulesEnabled());
    // The rules cover five fields, both actions, and a value with typographic quotes and an
    // umlaut, so the text form must keep all of these.
    const QList<MarkRule> rules = {
        {RuleField::Header, QStringLiteral("X-Spam-Flag"), RuleCondition::Is, QStringLiteral("YES"), RuleAction::Mark},
        {RuleField::From, {}, RuleCondition::EndsWith, QStringLiteral("@bank.example"), RuleAction::Protect},
        {RuleField::Subject, {}, RuleCondition::StartsWith, QStringLiteral("„Angebot“ für Sie"), RuleAction::Mark},
        {RuleField::Size, {}, RuleCondition::LargerThan, QStringLiteral("5000"), RuleAction::Mark},
        {RuleField::Age, {}, RuleCondition::OlderThan, QStringLiteral("365"), RuleAction::Mark},
    };
    // The second argument stores the switch as off together with the rule text.
    SaveMarkRules(MarkRulesToText(rules), false);
    // The round trip gives back the same list, entry for entry.
    QCOMPARE(MarkRulesFromText(LoadMarkRulesText()), rules);
    QVERIFY(!LoadMarkRulesEnabled());
    // Under keys of their own, beside the others.
    const QSettings stored("Orbeck Software", "Mailvane");
    // The rules are kept under "MARKRULES", and the switch under "MARKRULES_ON" as the text "0"
    // when off.
    QVERIFY(stored.contains("MARKRULES"));
    QCOMPARE(stored.value("MARKRULES_ON").toString(), "0");
    // Text that is no rule list, or entries that are no rules, give none.
    QCOMPARE(MarkRulesFromText(QStringLiteral("kaputt")), QList<MarkRule>{});
    // Entries are dropped one by one: an unknown field, a condition that does not fit its field
    // and an unknown action are each skipped, while the valid entry is kept. A missing header key
    // gives an empty header name.
    QCOMPARE(MarkRulesFromText(QStringLiteral(R"([{"field":"color","condition":"is","value":"rot","action":"mark"},
        {"field":"subject","condition":"olderThan","value":"3","action":"mark"},
        {"field":"subject","condition":"is","value":"x","action":"delete"},
        {"field":"subject","condition":"is","value":"Hallo","action":"mark"}])")),
             (QList<MarkRule>{{RuleField::Subject, {}, RuleCondition::Is, QStringLiteral("Hallo"), RuleAction::Mark}}));
}

void TestMarkRules::rulesTakeBackOnlyTheirOwnMarks()
{
    List list({"From: a@example.org\r\nSubject: Newsletter 1", "From: b@example.org\r\nSubject: Newsletter 2",
               "From: c@example.org\r\nSubject: Rechnung"});
    MessageFilter filter(&list.model);
    ListMarking marking(&list.model, &filter);
    marking.SetRules(
        MarkRuleSet{true, {{RuleField::Subject, {}, RuleCondition::Contains, QStringLiteral("Newsletter"), RuleAction::Mark}}});
    // A hand mark on row 3 that no rule set; applying the rules must leave it in place.
    list.model.SetChecked(3, true); // by hand
    marking.Apply(0);
    // The rule marks rows 1 and 2; the hand mark on row 3 stays.
    QCOMPARE(list.Checked(), (QList<int>{1, 2, 3}));
    // The list is sorted in between: the rules' marks stay with their messages.
    list.model.SetSortKey(MessageListModel::CellNrSortKey);
    list.model.SetSortOrder(1);
    list.model.SetSorted(true);
    // The new rule meets only the subject ending in "1": applying it must withdraw the earlier
    // rule mark on message 2, keep message 1 and leave the hand mark on message 3.
    marking.SetRules(
        MarkRuleSet{true, {{RuleField::Subject, {}, RuleCondition::EndsWith, QStringLiteral("1"), RuleAction::Mark}}});
    marking.Apply(0);
    QList<int> numbers;
    // Reading the number cell turns checked positions back into message numbers; in descending
    // order 3 comes before 1.
    for (int pos : list.Checked())
        numbers << list.model.CellText(pos, MessageListModel::CellNr).toInt();
    QCOMPARE(numbers, (QList<int>{3, 1}));
}

// Columns: the row picked, the kind of likeness, the positions expected and the text found as the
// key.
void TestMarkRules::rowsLike_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("likeness");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("what");
    const int sender = int(ListMarking::Likeness::Sender), domain = int(ListMarking::Likeness::Domain),
              subject = int(ListMarking::Likeness::Subject);
    // Sender compares addresses ignoring case and display names: rows 1 and 3 differ only in name
    // and case, and the key comes back lower case.
    QTest::newRow("sender, any case, any display name") << 1 << sender << QList<int>{1, 3} << "anna@shop.example";
    // Domain compares the domain ignoring case: row 2's upper-case domain counts, row 4's
    // subdomain does not.
    QTest::newRow("domain, not its subdomains") << 1 << domain << QList<int>{1, 2, 3} << "shop.example";
    // Subject compares the decoded subject shown: row 2's encoded word and row 4's raw UTF-8 give
    // the same text.
    QTest::newRow("subject as shown, decoded") << 2 << subject << QList<int>{2, 4} << "Grüße";
    // A sender with no address gives no rows and an empty key.
    QTest::newRow("a sender without an address") << 5 << sender << QList<int>{} << "";
}

void TestMarkRules::rowsLike()
{
    QFETCH(int, position);
    QFETCH(int, likeness);
    QFETCH(QList<int>, rows);
    QFETCH(QString, what);
    List list({"From: Anna <anna@shop.example>\r\nSubject: Angebot",
               "From: bert@SHOP.example\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=",
               "From: \"Anna K.\" <ANNA@shop.example>\r\nSubject: Angebot 2",
               "From: anna@news.shop.example\r\nSubject: Grüße",
               "From: Niemand\r\nSubject: ohne Adresse"});
    MessageFilter filter(&list.model);
    // The filter hides every row but row 2, yet RowsLike still looks at all rows.
    filter.SetText(QStringLiteral("bert")); // hidden rows count as well
    ListMarking marking(&list.model, &filter);
    QString found;
    // RowsLike returns positions and writes the key it compared into found.
    QCOMPARE(marking.RowsLike(position, ListMarking::Likeness(likeness), &found), rows);
    QCOMPARE(found, what);
}

QTEST_GUILESS_MAIN(TestMarkRules)
#include "tst_markrules.moc"
