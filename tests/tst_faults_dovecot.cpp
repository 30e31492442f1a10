// A connection to a real Dovecot server that breaks in the middle of a deletion pass:
// a loopback proxy cuts both sides at a chosen command. Whatever the moment, the user
// is told in plain German, nothing crashes, and the next login through the same window
// shows what the server really holds: everything, unless the QUIT reached it.

#include "DovecotServer.h"
#include "FaultProxy.h"
#include "MainWindow.h"
#include "LoginForm.h"
#include "MaildirWriter.h"
#include "ModalDriver.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeView>

namespace {

constexpr int MessageCount = 8;

int MaildirCount(const QString& maildir)
{
    return int(QDir(maildir + QStringLiteral("/cur")).entryList(QDir::Files).size()
               + QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size());
}

// The subjects' numbers ("Testnachricht 7") of the messages in the Maildir, sorted.
QList<int> MaildirSubjects(const QString& maildir)
{
    QList<int> numbers;
    for (const QString& sub : {QStringLiteral("/cur"), QStringLiteral("/new")}) {
        QDir dir(maildir + sub);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = file.readAll();
            const qsizetype at = text.indexOf("Subject: Testnachricht ");
            numbers << text.mid(at + 23, text.indexOf('\r', at) - at - 23).toInt();
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Logs in through the window's dialog, as a user would: plain POP3 through the proxy,
// which has to read the commands to know where to cut.
void LogIn(MainWindow& form, ModalDriver& boxes, const FaultProxy& proxy, const DovecotServer& dovecot)
{
    boxes.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<LoginForm*>(modal);
        QVERIFY(dialog);
        dialog->ServerNameBox->setText(QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
        dialog->MailboxNameBox->setText(dovecot.User());
        dialog->PasswordBox->setText(dovecot.Password());
        dialog->SetChosenSecurity(ConnectionSecurity::None);
        QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
    });
    QTest::mouseClick(form.Button(MainButton::Login), Qt::LeftButton);
}

int SubjectNumber(const MessageListModel* list, int pos)
{
    return list->CellText(pos, MessageListModel::CellSubject).mid(14).toInt();
}

} // namespace

class TestFaultsDovecot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane")).clear(); }
    void cutDuringDeletion_data();
    void cutDuringDeletion();
    void idleDropThenDeleteByIds();
};

void TestFaultsDovecot::cutDuringDeletion_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<FaultProxy::Cut>("how");
    QTest::addColumn<bool>("committed"); // whether Dovecot has deleted the marked messages
    QTest::addColumn<QString>("message");

    const QString ended = QStringLiteral("Der Server 127.0.0.1 hat die Verbindung unerwartet beendet.");
    QTest::newRow("after NOOP") << QByteArray("NOOP") << 1 << FaultProxy::Cut::AfterReply << false << ended;
    QTest::newRow("after the 1st DELE") << QByteArray("DELE") << 1 << FaultProxy::Cut::AfterReply << false << ended;
    QTest::newRow("after the 3rd DELE") << QByteArray("DELE") << 3 << FaultProxy::Cut::AfterReply << false << ended;
    // Whether the deletions were taken over is not known without the QUIT reply.
    const QString unconfirmed = QStringLiteral("Der Server 127.0.0.1 hat die Verbindung beendet, ohne QUIT zu "
                                               "bestätigen. Ob die Löschungen übernommen wurden, zeigt erst das "
                                               "erneute Einlesen des Kontos.");
    QTest::newRow("QUIT never arrives") << QByteArray("QUIT") << 1 << FaultProxy::Cut::BeforeCommand << false
                                        << unconfirmed;
    // The server has done its part; only its answer is lost on the way.
    QTest::newRow("QUIT reply lost") << QByteArray("QUIT") << 1 << FaultProxy::Cut::SwallowReply << true
                                     << unconfirmed;
}

void TestFaultsDovecot::cutDuringDeletion()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, occurrence);
    QFETCH(FaultProxy::Cut, how);
    QFETCH(bool, committed);
    QFETCH(QString, message);

    DovecotServer dovecot;
    QString error;
    QVERIFY2(dovecot.Start(&error), qPrintable(error));
    QVERIFY2(dovecot.Mailbox().Write(GenerateVariedMessages(MessageCount, 11), &error), qPrintable(error));
    FaultProxy proxy(dovecot.Host(), dovecot.Port());
    QVERIFY(proxy.Listen());
    proxy.CutAt(verb, occurrence, how);

    ScriptedNet net;
    MainWindow form(&net);
    form.Load(QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The session is held while the user decides, so that the pass runs on the
    // connection of the listing (letting go has a test of its own).
    form.ReleaseMailboxAction->setChecked(false);
    Pop3Session* engine = form.Engine;
    MessageListModel* list = engine->List();
    const auto idle = [&] { return engine->ListComplete() && !engine->AwaitingReply(); };
    ModalDriver boxes;
    const auto login = [&] { LogIn(form, boxes, proxy, dovecot); };

    login();
    QVERIFY(QTest::qWaitFor([&] { return list->RowCount() == MessageCount && idle(); }, 20000));

    // Mark four messages and delete them; the proxy cuts somewhere in the pass.
    QStringList subjects, marked;
    for (int pos = 1; pos <= MessageCount; ++pos)
        subjects << list->CellText(pos, MessageListModel::CellSubject);
    for (int pos : {2, 3, 5, 8}) {
        list->SetChecked(pos, true);
        marked << subjects[pos - 1];
    }
    boxes.Answer(QStringLiteral("Ja"));
    boxes.Answer(QStringLiteral("OK"));
    QTest::mouseClick(form.Button(MainButton::Delete), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 20000));
    QVERIFY(proxy.HasCut());
    QCOMPARE(boxes.Texts.value(1), message);
    QCOMPARE(boxes.Icons.value(1), QMessageBox::Critical);
    QVERIFY(idle());
    // The window offers a new login; with Dovecot's unique ids the marked messages can
    // be deleted again, by a session of its own.
    QVERIFY(form.Button(MainButton::Login)->isEnabled());
    QVERIFY(form.Button(MainButton::Delete)->isEnabled());
    QCOMPARE(proxy.ConnectionCount(), 1);
    if (!committed) // Dovecot rolls back the DELEs of a session that ends without QUIT
        QCOMPARE(MaildirCount(dovecot.MaildirPath()), MessageCount);

    // Log in again through the same window: the list shows what the server holds.
    const int expected = committed ? MessageCount - 4 : MessageCount;
    login();
    QVERIFY(QTest::qWaitFor([&] { return proxy.ConnectionCount() == 2 && idle() && list->RowCount() > 0; }, 20000));
    QCOMPARE(list->RowCount(), expected);
    QCOMPARE(MaildirCount(dovecot.MaildirPath()), expected);
    QStringList listed, kept = subjects;
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        listed << list->CellText(pos, MessageListModel::CellSubject);
    if (committed)
        for (const QString& gone : marked)
            kept.removeOne(gone);
    listed.sort();
    kept.sort();
    QCOMPARE(listed, kept);
    // The marks went with the messages: checked again where they are still there.
    QStringList checked;
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        if (list->IsChecked(pos))
            checked << list->CellText(pos, MessageListModel::CellSubject);
    checked.sort();
    marked.sort();
    QCOMPARE(checked, committed ? QStringList() : marked);
    QTest::mouseClick(form.Button(MainButton::ClearMarks), Qt::LeftButton);

    // And a deletion now goes through: the window has come through the fault whole.
    list->SetChecked(1, true);
    boxes.Answer(QStringLiteral("Ja"));
    QTest::mouseClick(form.Button(MainButton::Delete), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return proxy.ConnectionCount() == 3 && idle() && list->RowCount() > 0; }, 20000));
    QCOMPARE(list->RowCount(), expected - 1);
    QVERIFY2(boxes.Unexpected.isEmpty(), qPrintable(boxes.Unexpected.join(u'|')));
    QVERIFY(QTest::qWaitFor([&] { return MaildirCount(dovecot.MaildirPath()) == expected - 1; }, 5000));
}

void TestFaultsDovecot::idleDropThenDeleteByIds()
{
    // The session is held after the listing; the line goes quiet and the proxy closes
    // it, as a server's idle limit or a NAT box would. Meanwhile another client deletes
    // messages before the marked ones and new mail arrives: the deletion, from a session
    // of its own, takes exactly the marked messages by their new numbers.
    DovecotServer dovecot;
    QString error;
    QVERIFY2(dovecot.Start(&error), qPrintable(error));
    QList<QByteArray> mails;
    for (int i = 1; i <= MessageCount; ++i)
        mails << MaildirWriter::PlainMessage(i);
    QVERIFY2(dovecot.Mailbox().Write(mails, &error), qPrintable(error));
    FaultProxy proxy(dovecot.Host(), dovecot.Port());
    QVERIFY(proxy.Listen());

    ScriptedNet net;
    MainWindow form(&net);
    form.Load(QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ReleaseMailboxAction->setChecked(false);
    MessageListModel* list = form.Engine->List();
    ModalDriver boxes;
    LogIn(form, boxes, proxy, dovecot);
    QVERIFY(QTest::qWaitFor([&] { return list->RowCount() == MessageCount && form.Engine->IsIdle(); }, 20000));
    QVERIFY(form.Engine->IsConnected());
    for (int pos = 1; pos <= MessageCount; ++pos)
        list->SetChecked(pos, QList<int>{3, 5, 7}.contains(SubjectNumber(list, pos)));

    proxy.CloseAll();
    QVERIFY(QTest::qWaitFor([&] { return form.Button(MainButton::Login)->isEnabled(); }, 5000));
    QVERIFY(form.StatusText->text().contains(QStringLiteral("Der Server hat die Verbindung beendet")));
    QVERIFY(form.Button(MainButton::Delete)->isEnabled());
    QVERIFY(boxes.Unexpected.isEmpty());
    int checked = 0;
    for (int pos = 1; pos <= MessageCount; ++pos)
        checked += list->IsChecked(pos) ? 1 : 0;
    QCOMPARE(checked, 3);

    // Another client: 1 and 4 are gone, two new messages came.
    const QString maildir = dovecot.MaildirPath();
    for (int gone : {0, 3})
        QVERIFY(QFile::remove(maildir + QStringLiteral("/cur/") + dovecot.Mailbox().FileNames().at(gone)));
    QVERIFY2(dovecot.Mailbox().Write({MaildirWriter::PlainMessage(21), MaildirWriter::PlainMessage(22)}, &error),
             qPrintable(error));

    boxes.Answer(QStringLiteral("Ja"));
    QTest::mouseClick(form.Button(MainButton::Delete), Qt::LeftButton);
    // The deletion's session, then the listing after it.
    QVERIFY(QTest::qWaitFor([&] { return proxy.ConnectionCount() == 3 && form.Engine->IsIdle() && list->RowCount() == 5; },
                            20000));
    QVERIFY2(boxes.Unexpected.isEmpty(), qPrintable(boxes.Unexpected.join(u'|')));
    QVERIFY(boxes.Finished());
    QCOMPARE(proxy.Commands().filter(QStringLiteral("DELE")),
             (QStringList{QStringLiteral("DELE 2"), QStringLiteral("DELE 3"), QStringLiteral("DELE 5")}));
    QVERIFY(QTest::qWaitFor([&] { return MaildirSubjects(maildir) == QList<int>{2, 6, 8, 21, 22}; }, 5000));
    for (int pos = 1; pos <= list->RowCount(); ++pos)
        QVERIFY(!list->IsChecked(pos));
}

QTEST_MAIN(TestFaultsDovecot)
#include "tst_faults_dovecot.moc"
