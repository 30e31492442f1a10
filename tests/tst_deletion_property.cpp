// The promise the whole program stands on: a deletion pass deletes exactly the messages
// whose rows the user sees checked, whatever the mailbox, the marks and the sort order.
// Checked with random mailboxes from fixed seeds, through the real main window (header
// clicks, selections, the Enter key, the buttons, the confirmation box) against the
// scripted server, which deletes on QUIT as a real one does.

#include "FakePop3Server.h"
#include "FilterBar.h"
#include "ListMarking.h"
#include "MarkRules.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "ScriptedNet.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <QTreeView>

namespace {

// A mailbox whose columns tie often (few senders, recipients, dates and sizes), since
// rows that compare equal are where a sort can lose track of a message. Each subject
// ends with a token of its own, so a row names its message.
QList<QByteArray> RandomMailbox(QRandomGenerator& random, QList<QByteArray>* tokens)
{
    const int count = 1 + int(random.bounded(60));
    QList<QByteArray> messages;
    for (int i = 0; i < count; ++i) {
        const QByteArray token = "m" + QByteArray::number(i) + "-" + QByteArray::number(random.bounded(100000));
        const QByteArray subject = QByteArray(1, char('A' + random.bounded(4))) + " Betreff " + token;
        const int sizes[] = {0, 10, 10, 200, 1500, int(random.bounded(4000))};
        QByteArray header = "From: Absender <a" + QByteArray::number(random.bounded(3)) + "@example.org>\r\n"
                            "To: e" + QByteArray::number(random.bounded(3)) + "@example.org\r\n"
                            "Subject: " + subject + "\r\n"
                            "Date: " + QByteArray::number(1 + random.bounded(3)) + " Dec 2026 10:00:00 +0100\r\n";
        messages << FakePop3Server::MakeMessage(header, QByteArray(sizes[random.bounded(6)], 'x') + "\r\n");
        tokens->append(subject);
    }
    return messages;
}

// Runs the event loop until `done` holds. QTest::qWaitFor sleeps 10 ms between rounds,
// which costs more than a whole command and reply over loopback; a real event loop
// handles the socket at once.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

} // namespace

class TestDeletionProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane")).clear(); }
    void deletesExactlyTheCheckedRows_data();
    void deletesExactlyTheCheckedRows();

private:
    bool WaitIdle(MainWindow& form) const
    {
        return WaitFor([&] { return form.Engine->ListComplete() && !form.Engine->AwaitingReply(); }, 10000);
    }
    void Trial(MainWindow& form, FakePop3Server& server, quint32 seed, bool warm);
};

void TestDeletionProperty::deletesExactlyTheCheckedRows_data()
{
    QTest::addColumn<quint32>("firstSeed");
    QTest::addColumn<int>("trials");
    QTest::addColumn<bool>("warm");
    for (quint32 first = 1; first <= 300; first += 50)
        QTest::addRow("seeds %u-%u", first, first + 49) << first << 50 << false;
    // Read fast with ids and remembered headers, after another client moved the numbers.
    for (quint32 first = 1001; first <= 1100; first += 50)
        QTest::addRow("warm cache, seeds %u-%u", first, first + 49) << first << 50 << true;
}

void TestDeletionProperty::deletesExactlyTheCheckedRows()
{
    QFETCH(quint32, firstSeed);
    QFETCH(int, trials);
    QFETCH(bool, warm);
    ScriptedNet net;
    FakePop3Server server;
    QVERIFY(server.Listen());
    MainWindow form(&net);
    form.Load(QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    EditLogin(*form.Engine, [&](LoginData& l) {
        l.Server = QStringLiteral("127.0.0.1");
        l.Port = server.Port();
        l.Mailbox = QStringLiteral("anna");
        l.Password = QStringLiteral("pw");
        l.FastReading = warm;
    });
    for (quint32 seed = firstSeed; seed < firstSeed + quint32(trials); ++seed) {
        Trial(form, server, seed, warm);
        if (QTest::currentTestFailed()) {
            qWarning("failed with seed %u", seed);
            return;
        }
    }
}

void TestDeletionProperty::Trial(MainWindow& form, FakePop3Server& server, quint32 seed, bool warm)
{
    QRandomGenerator random(seed);
    QList<QByteArray> subjects;
    QList<QByteArray> mailbox = RandomMailbox(random, &subjects);
    QList<QByteArray> ids;
    if (warm) {
        // The headers are remembered by a first look; then another client deletes one
        // message and one arrives, so that every number after it moves.
        for (const QByteArray& subject : std::as_const(subjects))
            ids << "id-" + subject.mid(subject.lastIndexOf(' ') + 1);
        server.SetMessages(mailbox);
        server.UniqueIds = ids;
        form.Engine->StartSession();
        QVERIFY(WaitIdle(form));
        const int gone = int(random.bounded(mailbox.size()));
        for (QList<QByteArray>* list : {&mailbox, &subjects, &ids})
            list->removeAt(gone);
        QList<QByteArray> arrived;
        mailbox << RandomMailbox(random, &arrived).first();
        subjects << arrived.first();
        ids << "id-new-" + QByteArray::number(seed);
        server.UniqueIds = ids;
    }
    server.SetMessages(mailbox);
    server.ClearCommands();
    form.Engine->StartSession();
    QVERIFY(WaitIdle(form));
    // Only the message that arrived needed its header.
    if (warm)
        QCOMPARE(server.Commands().filter(QStringLiteral("TOP ")), QStringList{QStringLiteral("TOP %1 0").arg(mailbox.size())});
    QAbstractItemModel* shown = form.MessageList->model();
    QCOMPARE(shown->rowCount(), mailbox.size());

    // Sort: one to three clicks on a random header (the same one again reverses).
    const int column = int(random.bounded(6));
    const int clicks = 1 + int(random.bounded(3));
    QHeaderView* header = form.MessageList->header();
    for (int c = 0; c < clicks; ++c)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 4, 4));

    // Mark: a few rounds of selecting random rows, then the Enter key (toggles the
    // marks of the selection) or the button that marks the selection; now and then
    // a button that selects all, inverts the selection or clears every mark.
    QItemSelectionModel* selection = form.MessageList->selectionModel();
    const int rounds = 1 + int(random.bounded(4));
    for (int r = 0; r < rounds; ++r) {
        selection->clearSelection();
        const int density = 1 + int(random.bounded(4)); // about 1 row in `density`
        for (int row = 0; row < shown->rowCount(); ++row)
            if (random.bounded(density) == 0)
                selection->select(shown->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        switch (random.bounded(8)) {
        case 0:
            QTest::mouseClick(form.Button(MainButton::InvertSelection), Qt::LeftButton); // invert the selection
            break;
        case 1:
            if (random.bounded(3) == 0)
                QTest::mouseClick(form.Button(MainButton::SelectAll), Qt::LeftButton); // select all
            break;
        case 2:
            if (random.bounded(4) == 0)
                QTest::mouseClick(form.Button(MainButton::ClearMarks), Qt::LeftButton); // clear every mark
            break;
        default:
            break;
        }
        if (random.bounded(2) == 0)
            QTest::keyClick(form.MessageList, Qt::Key_Return);
        else
            QTest::mouseClick(form.Button(MainButton::MarkSelection), Qt::LeftButton);
    }

    // Half the trials then let rules mark and protect by the subject's first letter,
    // and narrow the list with a filter: deleting takes every checked row, shown or not.
    MessageListModel* list = form.Engine->List();
    QSet<int> handMarked;
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        if (list->IsChecked(pos))
            handMarked.insert(list->CellText(pos, MessageListModel::CellNr).toInt());
    QSet<int> protectedNumbers;
    if (random.bounded(2) == 0) {
        const QString marked(QChar(u'A' + int(random.bounded(4))));
        const QString guarded(QChar(u'A' + int(random.bounded(4))));
        MarkRuleSet rules;
        rules.Rules = {MarkRule{RuleField::Subject, {}, RuleCondition::StartsWith, marked, RuleAction::Mark},
                       MarkRule{RuleField::Subject, {}, RuleCondition::StartsWith, guarded, RuleAction::Protect}};
        form.Marking->SetRules(rules);
        form.ApplyMarkRules();
        for (int pos = 1; pos <= list->RowCount(); ++pos)
            if (list->CellText(pos, MessageListModel::CellSubject).startsWith(guarded))
                protectedNumbers.insert(list->CellText(pos, MessageListModel::CellNr).toInt());
        form.ListFilterBar->Edit()->setText(QString(QChar(u'A' + int(random.bounded(4)))) + QStringLiteral(" Betreff"));
    }

    // What the user has marked: every checked row of the list, shown or hidden.
    QSet<int> checkedNumbers;
    QSet<QByteArray> keptSubjects;
    for (int pos = 1; pos <= list->RowCount(); ++pos) {
        const int number = list->CellText(pos, MessageListModel::CellNr).toInt();
        const QByteArray subject = list->CellText(pos, MessageListModel::CellSubject).toUtf8();
        if (list->IsChecked(pos))
            checkedNumbers.insert(number);
        else
            keptSubjects.insert(subject);
        // The number cell and the rest of the row belong to the same message.
        QVERIFY(number >= 1 && number <= mailbox.size());
        QCOMPARE(subject, subjects[number - 1]);
        // A protected row is checked only where the user marked it by hand.
        if (protectedNumbers.contains(number) && list->IsChecked(pos))
            QVERIFY(handMarked.contains(number));
    }

    // Reading with ids, a first start lets go of the mailbox after the listing; while
    // the user decides, another client deletes and adds messages at random. The
    // deletion then opens a session of its own and must take exactly the marked
    // messages still there, by the numbers they have now.
    QSet<QByteArray> markedIds, markedLeft;
    if (warm) {
        QVERIFY(!form.Engine->IsConnected());
        for (int n : std::as_const(checkedNumbers))
            markedIds.insert(ids[n - 1]);
        const int removals = int(random.bounded(3));
        for (int r = 0; r < removals && !mailbox.isEmpty(); ++r) {
            const int gone = int(random.bounded(mailbox.size()));
            for (QList<QByteArray>* list : {&mailbox, &subjects, &ids})
                list->removeAt(gone);
        }
        const int additions = int(random.bounded(3));
        for (int a = 0; a < additions; ++a) {
            QList<QByteArray> arrived;
            mailbox << RandomMailbox(random, &arrived).first();
            subjects << arrived.first();
            ids << "id-late-" + QByteArray::number(seed) + "-" + QByteArray::number(a);
        }
        server.SetMessages(mailbox);
        server.UniqueIds = ids;
        for (const QByteArray& id : std::as_const(ids))
            if (markedIds.contains(id))
                markedLeft.insert(id);
    }

    const int connections = server.ConnectionCount();
    ModalDriver boxes;
    // With nothing marked there is no question, only the notice. Marked messages that
    // are gone are named in a second question, or in a notice when none is left.
    boxes.Answer(checkedNumbers.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Ja"));
    if (warm && markedLeft.size() < markedIds.size())
        boxes.Answer(markedLeft.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Ja"));
    QTest::mouseClick(form.Button(MainButton::Delete), Qt::LeftButton);
    if (checkedNumbers.isEmpty()) {
        QVERIFY(WaitFor([&] { return boxes.Finished(); }, 5000));
        QCOMPARE(boxes.Texts.last(), QStringLiteral("Sie haben keine Nachrichten zum Löschen markiert ..."));
    } else {
        // Reading with ids: the deletion's own session, then the listing after it.
        QVERIFY(WaitFor([&] { return server.ConnectionCount() == connections + (warm ? 2 : 1); }, 10000));
        QVERIFY(WaitIdle(form));
        QVERIFY(boxes.Finished());
    }
    QVERIFY2(boxes.Unexpected.isEmpty(), qPrintable(boxes.Unexpected.join(u'|')));
    if (warm) {
        // Only the numbers of this moment mean anything on the wire: map them to ids.
        QSet<int> numbersNow;
        for (int n = 1; n <= ids.size(); ++n)
            if (markedLeft.contains(ids[n - 1]))
                numbersNow.insert(n);
        checkedNumbers = numbersNow;
        keptSubjects.clear();
        for (int n = 1; n <= ids.size(); ++n)
            if (!markedLeft.contains(ids[n - 1]))
                keptSubjects.insert(subjects[n - 1]);
    }

    // On the wire: NOOP, one DELE per checked row and none for any other, then QUIT.
    QStringList commands = server.Commands();
    const qsizetype noop = commands.indexOf(QStringLiteral("NOOP"));
    QList<int> deleted;
    if (!checkedNumbers.isEmpty()) {
        QVERIFY(noop >= 0 || (warm && markedLeft.isEmpty()));
        qsizetype i = noop + 1;
        for (; i < commands.size() && commands[i].startsWith(QStringLiteral("DELE ")); ++i)
            deleted << commands[i].mid(5).toInt();
        // Reading fast, the server lists what it keeps before QUIT.
        if (warm && commands.value(i) == QStringLiteral("LIST"))
            ++i;
        if (noop >= 0)
            QCOMPARE(commands.value(i), QStringLiteral("QUIT"));
    } else {
        QVERIFY(noop < 0);
    }
    QCOMPARE(deleted.size(), checkedNumbers.size()); // none twice
    QCOMPARE(QSet<int>(deleted.begin(), deleted.end()), checkedNumbers);

    // On the server: exactly the unchecked messages, in their order.
    QList<QByteArray> expected;
    for (int n = 1; n <= mailbox.size(); ++n)
        if (!checkedNumbers.contains(n))
            expected << mailbox[n - 1];
    QCOMPARE(server.Messages(), expected);
    // And the list read afresh shows them (with the filter cleared: it may hide rows).
    form.ListFilterBar->Edit()->clear();
    form.Marking->SetRules({});
    // With nothing marked nothing was read again; F5 shows what the other client did.
    if (warm && markedIds.isEmpty()) {
        const int before = server.ConnectionCount();
        form.ReReadAction->trigger();
        QVERIFY(WaitFor([&] { return server.ConnectionCount() == before + 1; }, 10000));
        QVERIFY(WaitIdle(form));
    }
    QCOMPARE(shown->rowCount(), expected.size());
    QSet<QByteArray> listed;
    for (int row = 0; row < shown->rowCount(); ++row)
        listed.insert(shown->index(row, 3).data().toString().toUtf8());
    QCOMPARE(listed, keptSubjects);
}

QTEST_MAIN(TestDeletionProperty)
#include "tst_deletion_property.moc"
