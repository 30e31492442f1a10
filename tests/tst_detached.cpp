// Marks that belong to messages, and a list that outlives its session: marks kept by
// unique id across listings and restarts, a server that ends the idle session, the
// mailbox let go of after the listing, deleting and previewing by id from a session
// of their own, and a deletion the server confirmed and did not do. The engine
// against the scripted server over loopback TCP.

#include "HeaderCache.h"
#include "SessionRig.h"
#include "SessionTexts.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray Mail(int i)
{
    return FakePop3Server::MakeMessage("From: sender" + QByteArray::number(i) + "@example.org\r\nSubject: Nachricht "
                                           + QByteArray::number(i) + "\r\n",
                                       "text " + QByteArray::number(i));
}

// The scripted server with a cache folder of the test's own and "Schnell einlesen";
// the mailbox is a list of message indexes, each with subject "Nachricht i" and id "uid-i".
struct Rig : SessionRig
{
    explicit Rig(bool pipelining = true, bool withIds = true)
        : WithIds(withIds)
    {
        if (!pipelining)
            server.Capabilities = {"TOP", "USER", "UIDL"};
        SetFastReading(true);
        engine.SetHeaderCache(&cache);
    }
    void Serve(const QList<int>& indexes)
    {
        QList<QByteArray> mails, ids;
        for (int i : indexes) {
            mails << Mail(i);
            ids << "uid-" + QByteArray::number(i);
        }
        server.SetMessages(mails);
        server.UniqueIds = WithIds ? ids : QList<QByteArray>();
    }
    // The indexes of the messages the server holds now.
    QList<int> Held() const
    {
        QList<int> held;
        for (const QByteArray& m : server.Messages())
            held << m.mid(m.indexOf("Subject: Nachricht ") + 19).split('\r').value(0).toInt();
        return held;
    }
    // Subjects of the checked rows, as indexes, sorted.
    QList<int> Checked() const
    {
        QList<int> checked;
        for (int pos = 1; pos <= engine.List()->RowCount(); ++pos)
            if (engine.List()->IsChecked(pos))
                checked << Cell(pos, MessageListModel::CellSubject).mid(10).toInt();
        std::sort(checked.begin(), checked.end());
        return checked;
    }
    // Checks the rows of these messages (by index), and only those.
    void MarkIndexes(const QList<int>& indexes)
    {
        for (int pos = 1; pos <= engine.List()->RowCount(); ++pos)
            engine.List()->SetChecked(pos, indexes.contains(Cell(pos, MessageListModel::CellSubject).mid(10).toInt()));
    }
    QStringList Dele() const { return server.Commands().filter(QStringLiteral("DELE")); }

    bool WithIds;
    QTemporaryDir dir;
    HeaderCache cache{dir.path() + QStringLiteral("/cache")};
};
} // namespace

class TestDetached : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void marksFollowTheirMessages_data();
    void marksFollowTheirMessages();
    void marksSurviveARestart();
    void droppedWhileIdle_data();
    void droppedWhileIdle();
    void surplusWhileIdleIsNoDrop();
    void errandThatCannotStart();
    void letGoAfterListing();
    void goodbyeCutShort();
    void deleteWithoutSession_data();
    void deleteWithoutSession();
    void previewWithoutSession();
    void mailboxRewrittenMeanwhile();
    void inUseWhenLoggingInAgain();
    void confirmedButNotDeleted_data();
    void confirmedButNotDeleted();
    void withoutIdsNothingChanges();
};

void TestDetached::marksFollowTheirMessages_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("pipelined") << true;
    QTest::newRow("one at a time") << false;
}

void TestDetached::marksFollowTheirMessages()
{
    QFETCH(bool, pipelining);
    Rig rig(pipelining);
    rig.Serve({1, 2, 3, 4, 5, 6});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2, 5});
    // Another client deletes message 1 and one arrives: every number moves.
    rig.Serve({2, 3, 4, 5, 6, 7});
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Checked(), (QList<int>{2, 5}));
    QCOMPARE(rig.Cell(1, MessageListModel::CellNr), QStringLiteral("1"));
    QVERIFY(rig.engine.List()->IsChecked(1));

    // A failed pass (the server refuses a DELE) keeps them too, through the next listing.
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c.startsWith("DELE 4"))
            return QList<QByteArray>{"-ERR no such message\r\n"};
        return std::nullopt;
    });
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.prompter.Errors.size(), 1);
    rig.server.SetResponder({});
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Held(), (QList<int>{2, 3, 4, 5, 6, 7}));
    QCOMPARE(rig.Checked(), (QList<int>{2, 5}));

    // Unchecked rows lose their mark; a message that is gone takes its mark with it.
    rig.MarkIndexes({5});
    rig.Serve({3, 4, 5, 6, 7});
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Checked(), QList<int>{5});
    rig.Serve({3, 4, 6, 7});
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Checked(), QList<int>{});
    QVERIFY(rig.cache.LoadMarks(rig.engine.AccountKey()).isEmpty());

    // A server that gives a marked id to another message (of another size) after the
    // marked one went: that message is not checked.
    rig.MarkIndexes({6});
    QList<QByteArray> mails = {Mail(3), Mail(4), FakePop3Server::MakeMessage("Subject: Nachricht 8\r\n", "longer text")};
    rig.server.SetMessages(mails);
    rig.server.UniqueIds = {"uid-3", "uid-4", "uid-6"};
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Checked(), QList<int>{});
}

void TestDetached::marksSurviveARestart()
{
    Rig rig;
    rig.Serve({1, 2, 3, 4});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({1, 3});
    rig.engine.RememberMarks();
    const QString file = rig.cache.MarksFileOf(rig.engine.AccountKey());
    QVERIFY(QFile::exists(file));
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::permissions(file).testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(!(QFile::permissions(file) & others));

    // A new program: a new engine and cache on the same folder. Message 1 went meanwhile.
    rig.Serve({2, 3, 4});
    RecordingView view;
    RecordingPrompter prompter;
    HeaderCache cache(rig.cache.Folder());
    Pop3Session engine(&rig.net);
    engine.SetView(&view);
    engine.SetPrompter(&prompter);
    engine.SetLogin(rig.engine.Login());
    engine.SetHeaderCache(&cache);
    engine.StartSession();
    QVERIFY(QTest::qWaitFor([&] { return engine.IsIdle(); }, 5000));
    QCOMPARE(engine.List()->RowCount(), 3);
    for (int pos = 1; pos <= 3; ++pos)
        QCOMPARE(engine.List()->IsChecked(pos), engine.List()->CellText(pos, MessageListModel::CellSubject) == u"Nachricht 3");
    // The file keeps only what the server still lists; a damaged file gives no marks.
    QCOMPARE(cache.LoadMarks(engine.AccountKey()).keys(), QStringList{QStringLiteral("uid-3")});
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() - 2);
    damaged.write("xx");
    damaged.close();
    QVERIFY(cache.LoadMarks(engine.AccountKey()).isEmpty());
}

void TestDetached::droppedWhileIdle_data()
{
    QTest::addColumn<QByteArray>("lastWord");
    QTest::newRow("closed") << QByteArray();
    QTest::newRow("-ERR, then closed") << QByteArray("-ERR Session timed out\r\n");
}

void TestDetached::droppedWhileIdle()
{
    QFETCH(QByteArray, lastWord);
    Rig rig;
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2});
    if (!lastWord.isEmpty())
        rig.server.SendBlocks({lastWord}, 0);
    QTest::qWait(50);
    rig.server.DropConnection();
    // Said at once, without a box; the list and the marks stay, login and delete are
    // possible.
    QVERIFY(QTest::qWaitFor([&] { return rig.view.Buttons[SessionButton::Login]; }, 3000));
    QCOMPARE(rig.view.Status, u' ' + DroppedStatus(true));
    QVERIFY(rig.view.Buttons[SessionButton::Delete]);
    QVERIFY(rig.prompter.Errors.isEmpty());
    QVERIFY(rig.engine.ListingTrusted());
    QVERIFY(!rig.engine.IsConnected());
    QVERIFY(rig.engine.IsIdle());
    QCOMPARE(rig.Checked(), QList<int>{2});
    if (!lastWord.isEmpty())
        QVERIFY(rig.Log().contains(QStringLiteral("(\"-ERR Session timed out\")")));
}

void TestDetached::surplusWhileIdleIsNoDrop()
{
    // More than one line nobody asked for, after commands went out ahead of their
    // replies: not a goodbye but a pairing that slipped; nothing can be deleted until
    // the mailbox is read again.
    Rig rig;
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2});
    rig.server.SendBlocks({"+OK\r\n-ERR Session timed out\r\n"}, 0);
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty(); }, 3000));
    QVERIFY(!rig.engine.ListingTrusted());
    QVERIFY(!rig.view.Buttons[SessionButton::Delete]);
    QVERIFY(!rig.engine.DeletionRefusal().isEmpty());
    const int connections = rig.server.ConnectionCount();
    rig.engine.DeleteMarked();
    QCOMPARE(rig.server.ConnectionCount(), connections);
    QVERIFY(rig.Dele().isEmpty());
}

void TestDetached::errandThatCannotStart()
{
    // Deleting after the program let go, on a machine that has to dial and cannot: the
    // errand never starts, and nothing of it is left behind. The next F5 reads the
    // mailbox, with the marks unlocked and nothing deleted.
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2});
    rig.net.Online = false;
    rig.net.Modem = true;
    const int connections = rig.server.ConnectionCount();
    rig.engine.DeleteMarked();
    QCOMPARE(rig.prompter.Errors, QStringList{QStringLiteral("Keine Verbindung ins Internet!")});
    QCOMPARE(rig.server.ConnectionCount(), connections);
    QVERIFY(!rig.engine.List()->AreMarksLocked());
    QVERIFY(rig.engine.IsIdle());
    rig.net.Online = true;
    rig.net.Modem = false;
    rig.server.ClearCommands();
    QVERIFY(rig.ReadMailbox());
    QVERIFY(rig.Dele().isEmpty());
    QCOMPARE(rig.Held(), (QList<int>{1, 2, 3}));
    QCOMPARE(rig.Checked(), QList<int>{2});
}

void TestDetached::letGoAfterListing()
{
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    // QUIT right after the listing, with nothing marked on the server.
    QCOMPARE(rig.server.Commands().last(), QStringLiteral("QUIT"));
    QVERIFY(rig.Dele().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !rig.engine.IsConnected(); }, 2000));
    QCOMPARE(rig.view.Status, QStringLiteral(" 3 Nachrichten, 0 neu - Abgemeldet, Markierungen bleiben erhalten"));
    QVERIFY(rig.view.Buttons[SessionButton::Login]);
    QVERIFY(rig.view.Buttons[SessionButton::Delete]);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    QCOMPARE(rig.server.Messages().size(), 3);
}

void TestDetached::goodbyeCutShort()
{
    // A server that does not answer the QUIT of letting go: Esc (or the watchdog)
    // ends the wait, and the listing counts as complete (the rules run on it).
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c == "QUIT")
            return QList<QByteArray>{};
        return std::nullopt;
    });
    QSignalSpy finished(&rig.engine, &Pop3Session::ListingFinished);
    rig.engine.StartSession();
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Commands().contains(QStringLiteral("QUIT")); }, 5000));
    QVERIFY(!rig.engine.IsIdle());
    rig.engine.Cancel();
    QVERIFY(rig.engine.IsIdle());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.engine.IsConnected());
    QCOMPARE(rig.view.Status, QStringLiteral(" 3 Nachrichten, 0 neu - Abgemeldet, Markierungen bleiben erhalten"));
    QVERIFY(rig.prompter.Errors.isEmpty());
    QVERIFY(rig.view.Buttons[SessionButton::Delete]);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
}

void TestDetached::deleteWithoutSession_data()
{
    QTest::addColumn<bool>("letGo");
    QTest::addColumn<bool>("pipelining");
    QTest::addColumn<bool>("agree");
    QTest::newRow("let go, pipelined") << true << true << true;
    QTest::newRow("let go, one at a time") << true << false << true;
    QTest::newRow("dropped by the server") << false << true << true;
    QTest::newRow("let go, the user declines") << true << true << false;
}

void TestDetached::deleteWithoutSession()
{
    QFETCH(bool, letGo);
    QFETCH(bool, pipelining);
    QFETCH(bool, agree);
    Rig rig(pipelining);
    rig.engine.SetReleaseAfterListing(letGo);
    rig.Serve({1, 2, 3, 4, 5, 6});
    QVERIFY(rig.ReadMailbox());
    if (!letGo) {
        rig.server.DropConnection();
        QVERIFY(QTest::qWaitFor([&] { return !rig.engine.IsConnected() && rig.view.Buttons[SessionButton::Login]; }, 3000));
    }
    rig.MarkIndexes({2, 4, 5});
    // Meanwhile another client deletes 1 and the marked 4, and 7 arrives: the marked 2
    // and 5 are now numbers 1 and 3.
    rig.Serve({2, 3, 5, 6, 7});
    rig.server.ClearCommands();
    rig.prompter.Answer = agree;
    QVERIFY(rig.engine.DeletionRefusal().isEmpty());
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    // The question names what is gone, by sender and subject.
    QCOMPARE(rig.prompter.Questions.size(), 1);
    QCOMPARE(rig.prompter.Questions[0], QStringLiteral("1 der markierten Nachrichten ist nicht mehr auf dem Server:\n"
                                                       "- sender4@example.org - Nachricht 4\n\n"
                                                       "Die übrigen 2 markierten Nachrichten löschen?"));
    QVERIFY(rig.prompter.Errors.isEmpty());
    if (!agree) {
        QVERIFY(rig.Dele().isEmpty());
        QCOMPARE(rig.server.Commands().last(), QStringLiteral("QUIT"));
        QCOMPARE(rig.Held(), (QList<int>{2, 3, 5, 6, 7}));
        QCOMPARE(rig.Checked(), (QList<int>{2, 4, 5})); // the list on screen is untouched
        QVERIFY(rig.view.Buttons[SessionButton::Delete]);
        return;
    }
    QCOMPARE(rig.Dele(), (QStringList{QStringLiteral("DELE 1"), QStringLiteral("DELE 3")}));
    QCOMPARE(rig.Held(), (QList<int>{3, 6, 7}));
    // The mailbox was read again; nothing of the deleted is marked or remembered.
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    QCOMPARE(rig.Checked(), QList<int>{});
    QVERIFY(rig.cache.LoadMarks(rig.engine.AccountKey()).isEmpty());
}

void TestDetached::previewWithoutSession()
{
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    // Message 1 went: the row of message 3 is number 2 on the server now.
    rig.Serve({2, 3});
    rig.server.ClearCommands();
    rig.view.Selected = 3;
    rig.engine.RequestPreview();
    QVERIFY(QTest::qWaitFor([&] { return rig.view.PreviewCount == 1 && rig.engine.IsIdle(); }, 5000));
    QVERIFY(rig.view.PreviewText.contains("Subject: Nachricht 3"));
    const QStringList commands = rig.server.Commands();
    QCOMPARE(commands.mid(commands.size() - 2), (QStringList{QStringLiteral("TOP 2 200"), QStringLiteral("QUIT")}));
    // A row whose message is gone is said so; nothing else happens.
    rig.Serve({2});
    rig.engine.RequestPreview();
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Infos.isEmpty() && rig.engine.IsIdle(); }, 5000));
    QCOMPARE(rig.prompter.Infos.last(), QStringLiteral("Die Nachricht ist nicht mehr auf dem Server."));
    QCOMPARE(rig.view.PreviewCount, 1);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
}

void TestDetached::mailboxRewrittenMeanwhile()
{
    // GNU Mailutils writes header lines into every message of an mbox when another
    // client's deletions are written back: the ids stay, every size grows. Without
    // the header the program cannot tell that from a reused id, so it deletes nothing
    // and reads again; the marks come back on the same headers, and then it deletes.
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3, 4});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2, 3});
    QList<QByteArray> rewritten;
    for (int i : {2, 3, 4})
        rewritten << "Status: O\r\nX-UID: " + QByteArray::number(i) + "\r\n" + Mail(i);
    rig.server.SetMessages(rewritten);
    rig.server.UniqueIds = {"uid-2", "uid-3", "uid-4"};
    rig.server.ClearCommands();
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.engine.IsIdle() && rig.engine.List()->RowCount() == 3; }, 5000));
    QVERIFY(rig.Dele().isEmpty());
    QCOMPARE(rig.prompter.Infos.size(), 1);
    QVERIFY2(rig.prompter.Infos[0].startsWith(QStringLiteral("2 der markierten Nachrichten haben auf dem Server eine "
                                                             "andere Größe")),
             qPrintable(rig.prompter.Infos[0]));
    QCOMPARE(rig.Checked(), (QList<int>{2, 3}));
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.engine.IsIdle() && rig.server.Messages().size() == 1; }, 5000));
    QCOMPARE(rig.Dele(), (QStringList{QStringLiteral("DELE 1"), QStringLiteral("DELE 2")}));
    QCOMPARE(rig.Held(), QList<int>{4});
    QVERIFY(rig.prompter.Errors.isEmpty());
}

void TestDetached::inUseWhenLoggingInAgain()
{
    Rig rig;
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2});
    // Another mail program holds the mailbox now.
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c.startsWith("PASS"))
            return QList<QByteArray>{"-ERR [IN-USE] Mailbox is locked by another POP3 session\r\n"};
        return std::nullopt;
    });
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    QCOMPARE(rig.prompter.Errors.size(), 1);
    QVERIFY2(rig.prompter.Errors[0].contains(QStringLiteral("von einem anderen Programm benutzt")),
             qPrintable(rig.prompter.Errors[0]));
    QVERIFY(rig.Dele().isEmpty());
    QCOMPARE(rig.Checked(), QList<int>{2});
    QVERIFY(rig.view.Buttons[SessionButton::Delete]);
    // Once the other program is done, the same click deletes.
    rig.server.SetResponder({});
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return rig.server.Messages().size() == 2 && rig.engine.IsIdle(); }, 5000));
    QCOMPARE(rig.Held(), (QList<int>{1, 3}));
}

void TestDetached::confirmedButNotDeleted_data()
{
    QTest::addColumn<bool>("letGo");
    QTest::newRow("session held") << false;
    QTest::newRow("let go") << true;
}

void TestDetached::confirmedButNotDeleted()
{
    QFETCH(bool, letGo);
    Rig rig;
    rig.engine.SetReleaseAfterListing(letGo);
    rig.Serve({1, 2, 3, 4});
    QVERIFY(rig.ReadMailbox());
    rig.MarkIndexes({2, 3});
    // "+OK" to every DELE and to QUIT, as the check before QUIT expects, but message
    // 3 stays (another client had just read it).
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c == "QUIT" && !rig.Dele().isEmpty() && rig.server.Messages().size() == 4) {
            rig.Serve({1, 3, 4});
            rig.server.SetResponder({});
            return QList<QByteArray>{"+OK bye\r\n"};
        }
        return std::nullopt;
    });
    rig.engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return !rig.prompter.Errors.isEmpty() && rig.engine.IsIdle(); }, 5000));
    QCOMPARE(rig.prompter.Errors, QStringList{NotDeletedText({QStringLiteral("sender3@example.org - Nachricht 3")})});
    QVERIFY(rig.prompter.Errors[0].startsWith(
        QStringLiteral("Der Server hat 1 Nachricht trotz Bestätigung nicht gelöscht:\n- sender3@example.org - Nachricht 3")));
    QVERIFY(rig.Log().contains(QStringLiteral("Der Server hat 1 Nachricht trotz Bestätigung nicht gelöscht:")));
    // Its mark stays, so that deleting again is one click.
    QCOMPARE(rig.Checked(), QList<int>{3});
    QCOMPARE(rig.Held(), (QList<int>{1, 3, 4}));
}

void TestDetached::withoutIdsNothingChanges()
{
    // A server without UIDL: the session stays open after the listing whatever the
    // setting, and once it is gone, deleting asks for a new login instead.
    Rig rig(true, false);
    rig.engine.SetReleaseAfterListing(true);
    rig.Serve({1, 2, 3});
    QVERIFY(rig.ReadMailbox());
    QVERIFY(rig.engine.IsConnected());
    QVERIFY(!rig.server.Commands().contains(QStringLiteral("QUIT")));
    rig.MarkIndexes({2});
    rig.server.DropConnection();
    QVERIFY(QTest::qWaitFor([&] { return rig.view.Buttons[SessionButton::Login]; }, 3000));
    const int connections = rig.server.ConnectionCount();
    QCOMPARE(rig.engine.DeletionRefusal(), QStringLiteral("Die Verbindung zum Server besteht nicht mehr. Bitte melden "
                                                          "Sie sich erneut an."));
    rig.engine.DeleteMarked();
    QCOMPARE(rig.prompter.Errors, QStringList{rig.engine.DeletionRefusal()});
    QCOMPARE(rig.server.ConnectionCount(), connections);
    // And F5 reads the mailbox again, without marks to restore.
    QVERIFY(rig.ReadMailbox());
    QCOMPARE(rig.Checked(), QList<int>{});
}

QTEST_MAIN(TestDetached)
#include "tst_detached.moc"
