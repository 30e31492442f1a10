// Times the list tools of the real main window on a long list: typing into the
// filter one key at a time, marking everything from one domain, and applying 20
// marking rules, two of which look at further header fields every row then keeps.
// Each figure includes the view's own work: pending events are processed and the
// list is repainted before the clock stops.
//
//   bench_marking [--rows N]
//   bench_marking --screenshot FILE   the window with a filter and the rules applied, as a PNG

#include "ProcessStatus.h"
#include "FilterBar.h"
#include "ListMarking.h"
#include "MainWindow.h"
#include "MarkRules.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double KeystrokeTargetMs = 50;
constexpr double MarkTargetMs = 100;
constexpr double RulesTargetMs = 200;
constexpr double MemoryTargetMb = 250;

// SplitMix64: the same mailbox on every run.
quint64 Next(quint64& state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

template <size_t N>
const char* Pick(quint64& state, const char* const (&items)[N])
{
    return items[Next(state) % N];
}

// One header as the engine hands it to the list: bytes one to one as characters,
// with the fields the rules look at among the usual others.
QString Header(quint64& state, int n)
{
    static const char* const names[] = {"Anna Keller", "Jonas Brandt", "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?=",
                                        "Marie Vogel", "=?ISO-8859-1?Q?Sch=E4fer?=", "Lea Hofmann"};
    static const char* const locals[] = {"anna", "info", "newsletter", "noreply", "rechnung", "service", "jonas"};
    static const char* const subjects[] = {"Ihre Bestellung", "Rechnung", "Newsletter Ausgabe", "Gewinnspiel",
                                           "WICHTIG: Passwort", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
                                           "Re: Termin", "Angebot !!!", "Protokoll"};
    const QByteArray domain = "firma" + QByteArray::number(Next(state) % 400) + ".example";
    QByteArray h = "Return-Path: <bounce@mail.example>\r\nFrom: " + QByteArray(Pick(state, names)) + " <"
                   + Pick(state, locals) + '@' + domain + ">\r\nTo: postfach@mailvane-test.example\r\nSubject: "
                   + Pick(state, subjects) + ' ' + QByteArray::number(n) + "\r\nDate: "
                   + QByteArray::number(1 + n % 28) + " Mar 20" + QByteArray::number(15 + n % 10)
                   + " 10:00:00 +0100\r\nMessage-ID: <" + QByteArray::number(n) + "@mail.example>\r\n";
    if (Next(state) % 5 == 0)
        h += "X-Spam-Flag: YES\r\n";
    if (Next(state) % 3 == 0)
        h += "List-Id: Neuigkeiten <newsletter." + domain + ">\r\n";
    return QString::fromLatin1(h);
}

QList<MarkRule> TwentyRules()
{
    const auto rule = [](RuleField field, RuleCondition condition, const char* value, RuleAction action,
                         const char* header = "") {
        return MarkRule{field, QString::fromUtf8(header), condition, QString::fromUtf8(value), action};
    };
    using F = RuleField;
    using C = RuleCondition;
    const RuleAction mark = RuleAction::Mark, protect = RuleAction::Protect;
    return {
        rule(F::From, C::EndsWith, "@firma7.example", protect),
        rule(F::From, C::Contains, "jonas", protect),
        rule(F::Header, C::Is, "YES", mark, "X-Spam-Flag"),
        rule(F::Header, C::Contains, "newsletter", mark, "List-Id"),
        rule(F::Subject, C::Contains, "Gewinnspiel", mark),
        rule(F::Subject, C::StartsWith, "WICHTIG", mark),
        rule(F::Subject, C::EndsWith, "!!! 1", mark),
        rule(F::Subject, C::Is, "Protokoll 4711", mark),
        rule(F::From, C::StartsWith, "noreply@", mark),
        rule(F::From, C::Is, "rechnung@firma3.example", mark),
        rule(F::From, C::Contains, "müller", mark),
        rule(F::To, C::Contains, "verein", mark),
        rule(F::To, C::Is, "anna@example.org", mark),
        rule(F::Size, C::LargerThan, "20000", mark),
        rule(F::Size, C::SmallerThan, "1", mark),
        rule(F::Age, C::OlderThan, "3650", mark),
        rule(F::Subject, C::Contains, "grüße", mark),
        rule(F::Header, C::EndsWith, "firma9.example>", protect, "List-Id"),
        rule(F::Subject, C::Contains, "Mahnung", mark),
        rule(F::From, C::EndsWith, "@spam.example", mark),
    };
}

struct Bench
{
    MainWindow& Form;
    QTreeView* View;

    // Processes events until a pass finds nothing left, then repaints the list.
    void Settle()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int passes = 0; passes < 1000; ++passes) {
            QCoreApplication::sendPostedEvents();
            if (!dispatcher->processEvents(QEventLoop::AllEvents))
                break;
        }
        View->viewport()->repaint();
    }
    double TimeMs(const std::function<void()>& action)
    {
        Settle();
        QElapsedTimer clock;
        clock.start();
        action();
        Settle();
        return clock.nsecsElapsed() / 1e6;
    }
};

int CheckedCount(MessageListModel* list)
{
    int n = 0;
    for (int p = 1; p <= list->RowCount(); ++p)
        n += list->IsChecked(p) ? 1 : 0;
    return n;
}

void Report(const char* name, double ms, double target, const QString& note = {})
{
    printf("%-44s %9.1f ms   target < %.0f ms  %s %s\n", name, ms, target, ms < target ? "PASS" : "MISS",
           qPrintable(note));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads its settings; keep them away from the real user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    int rows = 50000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();

    ScriptedNet net;
    MainWindow form(&net);
    form.Load(QString());
    form.show();
    Bench bench{form, form.findChild<QTreeView*>()};
    bench.Settle();
    const long rssBeforeKb = StatusKb("VmRSS");
    MessageListModel* list = form.Engine->List();

    // The rules first, so that the rows keep the two header fields they name.
    const MarkRuleSet rules{true, TwentyRules()};
    form.Marking->SetRules(rules);
    printf("platform %s, %d rows, %lld rules naming %s\n", qPrintable(QGuiApplication::platformName()), rows,
           qlonglong(rules.Rules.size()), qPrintable(rules.HeaderNames().join(QStringLiteral(" and "))));

    QElapsedTimer fill;
    fill.start();
    quint64 state = 0x4D61726B696E67ull;
    for (int n = 1; n <= rows; ++n) {
        list->AddRow(n, n, qint64(500 + Next(state) % 40000));
        list->SetHeader(n, ParseHeaderFields(Header(state, n), list->ExtraHeaderNames()));
    }
    // No session read these rows; ending the (absent) one lets the window act on them.
    form.Engine->AbortSession(QString());
    bench.Settle();
    while (list->DecodingPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (const qsizetype shot = args.indexOf(QLatin1String("--screenshot")); shot >= 0) {
        // For the README: the rules applied, then the list narrowed to one word.
        form.SetStatusText(QStringLiteral(" Konto komplett eingelesen"));
        form.ApplyMarkRules();
        form.ListFilterBar->Edit()->setText(QStringLiteral("Gewinnspiel"));
        form.resize(form.width() * 5 / 4, form.height() * 5 / 4);
        bench.Settle();
        return form.grab().save(args.value(shot + 1)) ? 0 : 1;
    }
    printf("%-44s %9.1f ms (with the background decoding)\n", "filling the list", fill.nsecsElapsed() / 1e6);

    // Typing "newsletter" and taking it back again, one key at a time.
    QLineEdit* edit = form.ListFilterBar->Edit();
    edit->setFocus();
    std::vector<double> keys;
    const QString word = QStringLiteral("newsletter");
    int shownAfterWord = 0;
    for (QChar c : word)
        keys.push_back(bench.TimeMs([&] { QTest::keyClick(edit, c.toLatin1()); }));
    shownAfterWord = form.Filter->rowCount();
    for (qsizetype i = 0; i < word.size(); ++i)
        keys.push_back(bench.TimeMs([&] { QTest::keyClick(edit, Qt::Key_Backspace); }));
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        for (double k : keys)
            printf("  keystroke %.1f ms\n", k);
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    Report("filter keystroke, slowest of 20", sorted.back(), KeystrokeTargetMs,
           QStringLiteral("(median %1 ms; \"%2\" shows %3 rows)")
               .arg(sorted[sorted.size() / 2], 0, 'f', 1)
               .arg(word)
               .arg(shownAfterWord));
    if (form.Filter->rowCount() != rows)
        printf("  the cleared filter shows %d rows!\n", form.Filter->rowCount());

    // Marking by domain, through the same call as the right-click menu.
    int marked = 0;
    const double domainMs = bench.TimeMs([&] { form.MarkRowsLike(rows / 2, ListMarking::Likeness::Domain); });
    marked = CheckedCount(list);
    Report("mark all from one domain", domainMs, MarkTargetMs, QStringLiteral("(%1 rows marked)").arg(marked));
    form.ChangeSelection(MarkMode::ClearMarks);

    const double rulesMs = bench.TimeMs([&] { form.ApplyMarkRules(); });
    Report("20 rules on every row", rulesMs, RulesTargetMs,
           QStringLiteral("(%1 rows marked)").arg(CheckedCount(list)));
    const double againMs = bench.TimeMs([&] { form.ApplyMarkRules(); });
    Report("the same rules again (marks already set)", againMs, RulesTargetMs);

    const long peakKb = StatusKb("VmHWM");
    printf("%-44s %9.1f MB\n", "resident memory before filling", rssBeforeKb / 1024.0);
    printf("%-44s %9.1f MB   target < %.0f MB  %s\n", "peak resident memory (VmHWM)", peakKb / 1024.0, MemoryTargetMb,
           peakKb / 1024.0 < MemoryTargetMb ? "PASS" : "MISS");
    return 0;
}
