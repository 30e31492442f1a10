// The filter, marking by what a row is and the marking rules in the real main window:
// offscreen widgets, the scripted server over loopback, what reaches the wire and
// what the user reads.

#include "FakePop3Server.h"
#include "FilterBar.h"
#include "MainWindow.h"
#include "MarkRulesDialog.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "ModalDriver.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

namespace {

QByteArray Message(const QByteArray& from, const QByteArray& subject, const QByteArray& extra = {})
{
    return "From: " + from + "\r\nTo: anna@example.net\r\nSubject: " + subject
           + "\r\nDate: Sun, 1 Dec 2024 10:00:00 +0100\r\n" + extra + "\r\nText\r\n";
}

// The mailbox of these tests: numbers 1..6.
const QList<QByteArray> Mailbox = {
    Message("Shop <angebote@shop.example>", "Angebote der Woche"),
    Message("=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j.mueller@example.org>", "Termin am Donnerstag"),
    Message("newsletter@SHOP.example", "Newsletter 12", "X-Spam-Flag: YES\r\n"),
    Message("Chef <chef@firma.example>", "Newsletter intern", "X-Spam-Flag: YES\r\n"),
    Message("Bert <bert@news.shop.example>", "=?UTF-8?Q?M=C3=BCller_l=C3=A4dt_ein?="),
    Message("Shop Service <service@shop.example>", "Ihre Bestellung"),
};

// The main window on a scripted server; widgets found the way a user finds them.
struct Window
{
    Window()
    {
        server.Listen();
        form.Load(QString());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        view = form.findChild<QTreeView*>();
        filterEdit = form.findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
    }
    bool Read(const QList<QByteArray>& messages)
    {
        server.SetMessages(messages);
        LoginData login;
        login.Server = QStringLiteral("127.0.0.1");
        login.Port = server.Port();
        login.Mailbox = QStringLiteral("anna");
        login.Password = QStringLiteral("pw");
        form.Engine->StartSession(login);
        return WaitIdle();
    }
    // "Neu einlesen": QUIT and a new session with the same login.
    bool ReadAgain()
    {
        const int before = server.ConnectionCount();
        form.ReReadAction->trigger();
        return QTest::qWaitFor([&] { return server.ConnectionCount() == before + 1; }, 5000) && WaitIdle();
    }
    bool WaitIdle(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return form.Engine->IsIdle(); }, ms);
    }
    MessageListModel* List() const { return form.Engine->List(); }
    // Message numbers of the rows the view shows, top to bottom.
    QStringList Shown() const
    {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out << view->model()->index(row, 0).data().toString();
        return out;
    }
    QStringList Checked() const
    {
        QStringList out;
        for (int pos = 1; pos <= List()->RowCount(); ++pos)
            if (List()->IsChecked(pos))
                out << List()->CellText(pos, MessageListModel::CellNr);
        return out;
    }
    // The view row that shows message `number`.
    QModelIndex RowOf(const QString& number, int column = 1) const
    {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, 0).data().toString() == number)
                return view->model()->index(row, column);
        return {};
    }
    QPoint PointOf(const QString& number) const
    {
        const QModelIndex index = RowOf(number);
        view->scrollTo(index);
        return view->visualRect(index).center();
    }
    // A right-click on the row of message `number`, then the menu entry.
    void MenuOn(const QString& number, QAction* action)
    {
        const QPoint at = PointOf(number);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &rightClick);
        QVERIFY(QTest::qWaitFor([&] { return form.ListMenu->isVisible(); }, 2000));
        QVERIFY(action->isEnabled());
        action->trigger();
        form.ListMenu->close();
    }
    QString Status() const { return form.findChild<QStatusBar*>()->findChild<QLabel*>()->text(); }
    QString Title() const { return view->parentWidget()->property("title").toString(); }
    void ClickButton(const QString& text)
    {
        for (QPushButton* b : form.findChildren<QPushButton*>()) {
            if (b->text().remove(u'&') == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    }

    FakeNet net;
    FakePop3Server server;
    MainWindow form{&net};
    QTreeView* view = nullptr;
    QLineEdit* filterEdit = nullptr;
};

// What a user does in the rules dialog: two rules it must refuse, one it takes.
void EditRules(MarkRulesDialog* dialog, QStringList& problems)
{
    // A size that is no number: not taken, and the dialog says why.
    dialog->FieldBox->setCurrentIndex(dialog->FieldBox->findText("Größe"));
    QCOMPARE(dialog->ConditionBox->currentText(), "größer als");
    QCOMPARE(dialog->UnitLabel->text(), "KB");
    QTest::keyClicks(dialog->ValueEdit, "12a");
    QTest::mouseClick(dialog->AddButton, Qt::LeftButton);
    problems << dialog->ProblemLabel->text();
    // Nor with OK: the dialog stays and still says why.
    QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    problems << dialog->ProblemLabel->text();
    // An empty text is no rule either.
    dialog->FieldBox->setCurrentIndex(dialog->FieldBox->findText("Betreff"));
    dialog->ValueEdit->clear();
    QTest::mouseClick(dialog->AddButton, Qt::LeftButton);
    problems << dialog->ProblemLabel->text();
    QCOMPARE(dialog->RuleList->count(), 0);
    // A header rule that can be kept; OK takes it.
    dialog->FieldBox->setCurrentIndex(dialog->FieldBox->findText("Kopfzeile"));
    QTest::keyClicks(dialog->HeaderNameEdit, "X-Spam-Flag");
    QCOMPARE(dialog->ConditionBox->currentText(), "enthält");
    QTest::keyClicks(dialog->ValueEdit, "yes");
    QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
}

} // namespace

class TestMarkingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings("Orbeck Software", "Mailvane").clear(); }

    void filterMarkByDomainDeleteAndReadAgain();
    void rulesAfterEveryListing();
    void rulesDialogRefusesWhatItCannotKeep();
    void marksSurviveReadingAgainAndARestart();
};

void TestMarkingWindow::filterMarkByDomainDeleteAndReadAgain()
{
    Window w;
    QVERIFY(w.view && w.filterEdit);
    QVERIFY(w.Read(Mailbox));
    QCOMPARE(w.Title(), "Nachrichtenübersicht (6)");

    // Ctrl+F from the list puts the typing into the filter.
    w.view->setFocus();
    QTest::keyClick(&w.form, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.filterEdit->hasFocus());
    QTest::keyClicks(w.filterEdit, "MÜLLER");
    // The sender's decoded name and an encoded subject, in any case.
    QCOMPARE(w.Shown(), (QStringList{"2", "5"}));
    QCOMPARE(w.Title(), "Nachrichtenübersicht (2 von 6)");

    // The buttons reach the shown rows only.
    w.List()->SetChecked(1, true);
    w.ClickButton("Alle auswählen");
    w.ClickButton("Auswahl der Markierung hinzufügen");
    QCOMPARE(w.Checked(), (QStringList{"1", "2", "5"}));
    w.ClickButton("Markierung löschen");
    QCOMPARE(w.Checked(), QStringList{"1"});
    // A check box clicked in the filtered view marks its own message.
    QTest::keyClicks(w.filterEdit, "X"); // "MÜLLERX" matches nothing
    QCOMPARE(w.Shown(), QStringList{});
    QCOMPARE(w.Title(), "Nachrichtenübersicht (0 von 6)");
    w.filterEdit->clear();
    QCOMPARE(w.Title(), "Nachrichtenübersicht (6)");
    QTest::keyClicks(w.filterEdit, "bestellung");
    QCOMPARE(w.Shown(), QStringList{"6"});
    QVERIFY(w.view->model()->setData(w.RowOf("6", 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(w.Checked(), (QStringList{"1", "6"}));

    // Marking by domain reaches every row of the domain, shown or not, in any case,
    // and not the subdomain.
    w.MenuOn("6", w.form.MarkDomainAction);
    QCOMPARE(w.Checked(), (QStringList{"1", "3", "6"}));
    QCOMPARE(w.Status(), " 3 Nachrichten von der Domain shop.example markiert");
    w.filterEdit->clear();
    w.MenuOn("5", w.form.MarkSenderAction);
    QCOMPARE(w.Status(), " 1 Nachricht von bert@news.shop.example markiert");
    QTest::keyClicks(w.filterEdit, "newsletter");
    QCOMPARE(w.Shown(), (QStringList{"3", "4"}));

    // The question names the count, the size, and the marked rows the filter hides.
    qint64 bytes = 0;
    for (int n : {1, 3, 5, 6})
        bytes += Mailbox[n - 1].size();
    QVERIFY(bytes < 1000); // no thousands separator in the expected text
    ModalDriver boxes;
    boxes.Answer("Nein");
    w.ClickButton("Markierte Mails löschen");
    QVERIFY(boxes.Finished());
    QCOMPARE(boxes.Texts, QStringList{QString("Alle markierten Nachrichten löschen?\n\n4 Nachrichten, zusammen %1 Bytes\n"
                                              "davon durch Markierregeln markiert: 0\n"
                                              "davon vom Filter ausgeblendet: 3").arg(bytes)});
    w.server.ClearCommands();
    boxes.Answer("Ja");
    w.ClickButton("Markierte Mails löschen");
    QVERIFY(QTest::qWaitFor([&] { return w.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(w.WaitIdle());
    // Every marked message went, shown or not, and nothing else; then the mailbox was
    // read again.
    const QStringList sent = w.server.Commands();
    QCOMPARE(sent.mid(0, 6), (QStringList{"NOOP", "DELE 1", "DELE 3", "DELE 5", "DELE 6", "QUIT"}));
    QCOMPARE(sent.filter("DELE").size(), 4);
    QCOMPARE(w.List()->RowCount(), 2);
    QCOMPARE(w.Checked(), QStringList{});
    // The filter stays: of the two left, the one it matches.
    QCOMPARE(w.Shown(), QStringList{"2"});
    QCOMPARE(w.List()->CellText(2, MessageListModel::CellSubject), "Newsletter intern");
    QCOMPARE(w.Title(), "Nachrichtenübersicht (1 von 2)");
    QVERIFY2(boxes.Unexpected.isEmpty(), qPrintable(boxes.Unexpected.join('|')));
}

void TestMarkingWindow::rulesAfterEveryListing()
{
    const QList<MarkRule> rules = {
        {RuleField::Header, QStringLiteral("X-Spam-Flag"), RuleCondition::Is, QStringLiteral("YES"), RuleAction::Mark},
        {RuleField::From, {}, RuleCondition::EndsWith, QStringLiteral("@firma.example"), RuleAction::Protect},
    };
    SaveMarkRules(MarkRulesToText(rules), true);
    Window w;
    QVERIFY(w.Read(Mailbox));
    // Message 3 is spam; 4 as well, but from the boss and so protected.
    QCOMPARE(w.Checked(), QStringList{"3"});
    QCOMPARE(w.Status(), " Konto komplett eingelesen – Markierregeln: 1 Nachricht markiert, 1 geschützt");
    QVERIFY(w.RowOf("3").data(Qt::ToolTipRole).toString().endsWith(
        "\nMarkiert durch Markierregel 1: X-Spam-Flag ist „YES“"));
    QVERIFY(w.RowOf("4").data(Qt::ToolTipRole).toString().endsWith(
        "\nGeschützt durch Markierregel 2: Von endet mit „@firma.example“"));
    QVERIFY(!w.RowOf("2").data(Qt::ToolTipRole).toString().contains("Markierregel"));

    // Marking the protected row by hand asks; "Nein" leaves it, "Ja" marks it, and
    // after that it is asked no more.
    ModalDriver boxes;
    const QString question =
        "Diese Nachricht ist durch die Markierregel 2 geschützt (Von endet mit „@firma.example“).\n\nTrotzdem markieren?";
    boxes.Answer("Nein");
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.PointOf("4"));
    QTest::keyClick(w.view, Qt::Key_Return);
    QVERIFY(boxes.Finished());
    QCOMPARE(w.Checked(), QStringList{"3"});
    boxes.Answer("Ja");
    QTest::keyClick(w.view, Qt::Key_Return);
    QVERIFY(boxes.Finished());
    QCOMPARE(w.Checked(), (QStringList{"3", "4"}));
    QCOMPARE(boxes.Texts, (QStringList{question, question}));
    QTest::keyClick(w.view, Qt::Key_Return);
    QTest::keyClick(w.view, Qt::Key_Return);
    QCOMPARE(w.Checked(), (QStringList{"3", "4"}));
    QCOMPARE(boxes.Texts.size(), 2);

    boxes.Answer("Nein");
    w.ClickButton("Markierte Mails löschen");
    QVERIFY(boxes.Finished());
    QVERIFY(boxes.Texts.last().contains("\ndavon durch Markierregeln markiert: 1\n"));

    // Reading again: the rules apply afresh, the protection with them.
    QVERIFY(w.ReadAgain());
    QCOMPARE(w.Checked(), QStringList{"3"});
    QVERIFY(boxes.Unexpected.isEmpty());
}

void TestMarkingWindow::rulesDialogRefusesWhatItCannotKeep()
{
    Window w;
    QVERIFY(w.Read(Mailbox));
    QCOMPARE(w.Checked(), QStringList{});
    QStringList problems;
    ModalDriver modals;
    modals.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<MarkRulesDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // A failed check leaves the steps early; the dialog must not stay open then.
        EditRules(dialog, problems);
        if (dialog->isVisible())
            dialog->reject();
    });

    w.form.MarkRulesAction->trigger();
    QVERIFY(modals.Finished());
    QCOMPARE(problems, (QStringList{
                           "„12a“ ist keine ganze Zahl. Bitte geben Sie die Größe in KB als ganze Zahl ein, zum Beispiel 500.",
                           "„12a“ ist keine ganze Zahl. Bitte geben Sie die Größe in KB als ganze Zahl ein, zum Beispiel 500.",
                           "Bitte geben Sie den Text ein, nach dem die Regel sucht."}));
    const QList<MarkRule> kept = {
        {RuleField::Header, QStringLiteral("X-Spam-Flag"), RuleCondition::Contains, QStringLiteral("yes"), RuleAction::Mark}};
    QCOMPARE(MarkRulesFromText(LoadMarkRulesText()), kept);
    QVERIFY(LoadMarkRulesEnabled());
    // The list read before the rule named the header has no such field yet; the next
    // listing keeps it and the rule marks.
    QCOMPARE(w.Checked(), QStringList{});
    QVERIFY(w.ReadAgain());
    QCOMPARE(w.Checked(), (QStringList{"3", "4"}));
    QVERIFY(modals.Unexpected.isEmpty());
}

void TestMarkingWindow::marksSurviveReadingAgainAndARestart()
{
    // The marks and the headers live in the cache folder of this test's own.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    ScriptedNet net;
    LoginData login;
    login.Server = QStringLiteral("127.0.0.1");
    login.Mailbox = QStringLiteral("anna");
    login.Password = QStringLiteral("pw");
    login.FastReading = true;
    const QList<QByteArray> ids = {"id-1", "id-2", "id-3", "id-4", "id-5", "id-6"};
    const auto subjectsChecked = [](const MessageListModel* list) {
        QStringList out;
        for (int pos = 1; pos <= list->RowCount(); ++pos)
            if (list->IsChecked(pos))
                out << list->CellText(pos, MessageListModel::CellSubject);
        return out;
    };
    QStringList marked;
    {
        Window w;
        w.server.SetMessages(Mailbox);
        w.server.UniqueIds = ids;
        login.Port = w.server.Port();
        w.form.Engine->StartSession(login);
        QVERIFY(w.WaitIdle());
        // A first start lets go of the mailbox once it is read.
        QVERIFY(w.form.ReleaseMailboxAction->isChecked());
        QCOMPARE(w.server.Commands().last(), "QUIT");
        QVERIFY(w.Status().endsWith("Abgemeldet, Markierungen bleiben erhalten"));
        // Two marks by the check boxes.
        for (const QString& number : {QStringLiteral("2"), QStringLiteral("5")})
            QVERIFY(w.view->model()->setData(w.RowOf(number, 0), Qt::Checked, Qt::CheckStateRole));
        marked = subjectsChecked(w.List());
        QCOMPARE(marked.size(), 2);

        // Another client took message 1: F5 shows every other one a number lower, and
        // the marks on the same messages.
        w.server.SetMessages(Mailbox.mid(1));
        w.server.UniqueIds = ids.mid(1);
        QVERIFY(w.ReadAgain());
        QCOMPARE(w.List()->RowCount(), 5);
        QCOMPARE(w.Checked(), (QStringList{"1", "4"}));
        QCOMPARE(subjectsChecked(w.List()), marked);

        // A change just before the window closes is kept as well.
        QVERIFY(w.view->model()->setData(w.RowOf("1", 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(w.view->model()->setData(w.RowOf("3", 0), Qt::Checked, Qt::CheckStateRole));
        marked = subjectsChecked(w.List());
        QCOMPARE(marked.size(), 2);
        // The window closes (the server goes on for the restart).
        w.form.close();
        QVERIFY(w.form.Unloaded());
        // The program starts again, on the same server and mailbox.
        MainWindow again(&net);
        again.Load(QString());
        again.Engine->StartSession(login);
        QVERIFY(QTest::qWaitFor([&] { return again.Engine->IsIdle() && again.Engine->List()->RowCount() == 5; }, 5000));
        QCOMPARE(subjectsChecked(again.Engine->List()), marked);
    }
}

QTEST_MAIN(TestMarkingWindow)
#include "tst_marking_window.moc"
