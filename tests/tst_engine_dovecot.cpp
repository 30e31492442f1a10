// A whole session of the engine against a real Dovecot POP3 server on loopback.

#include "ScriptedNet.h"
#include "DovecotServer.h"
#include "HeaderCache.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "NetConnection.h"
#include "RecordingView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

using OnlineNet = ScriptedNet;

// A message whose list cells we know exactly.
const QByteArray KnownMessage =
    "Return-Path: <bounce@example.net>\r\n"
    "Delivered-To: falsch@example.net\r\n"
    "From: \"Berg, Anna\" <anna.berg@example.org>\r\n"
    "To: Bert <bert@example.org>, carla@example.org\r\n"
    "Subject: Bekannte Nachricht mit\r\n"
    " gefaltetem Betreff\r\n"
    "Date: Fri, 11 Dec 2026 09:15:00 +0100\r\n"
    "Message-ID: <known-1@example.org>\r\n"
    "\r\n"
    "Erste Zeile\r\n"
    ".Zeile mit Punkt am Anfang\r\n"
    "Letzte Zeile\r\n";

int MaildirCount(const QString& maildir)
{
    return int(QDir(maildir + "/cur").entryList(QDir::Files).size() + QDir(maildir + "/new").entryList(QDir::Files).size());
}

} // namespace

Q_DECLARE_METATYPE(ConnectionSecurity)

class TestEngineDovecot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeSession_data();
    void wholeSession();
    void fastReadingMatchesLockStep();
    void rememberedHeadersFollowTheMailbox();
};

void TestEngineDovecot::wholeSession_data()
{
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::newRow("Keine") << ConnectionSecurity::None;
    QTest::newRow("SSL/TLS") << ConnectionSecurity::SslTls;
    QTest::newRow("STARTTLS") << ConnectionSecurity::StartTls;
}

// Reading, a preview and a deletion pass. With encryption the server's certificate
// passes the check because the test adds the server's throwaway CA to the trusted
// ones of this process, as a provider's CA is among the system's.
void TestEngineDovecot::wholeSession()
{
    QFETCH(ConnectionSecurity, security);
    DovecotServer server;
    server.SetTls(security != ConnectionSecurity::None);
    server.SetPassword("Pw-7xq!Dovecot");
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    if (security != ConnectionSecurity::None) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(server.Certificates().Ca());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    QList<QByteArray> messages = GenerateVariedMessages(29, 7);
    messages.insert(11, KnownMessage);
    QVERIFY2(server.Mailbox().Write(messages, &error), qPrintable(error));

    OnlineNet net;
    RecordingView view;
    RecordingPrompter prompter;
    Pop3Session engine(&net);
    engine.SetView(&view);
    engine.SetPrompter(&prompter);
    EditLogin(engine, [&](LoginData& l) {
        l.Server = server.Host();
        l.Port = security == ConnectionSecurity::SslTls ? server.TlsPort() : server.Port();
        l.Security = security;
        l.Mailbox = server.User();
        l.Password = server.Password();
    });
    const auto waitIdle = [&] {
        return QTest::qWaitFor([&] { return engine.ListComplete() && !engine.AwaitingReply(); }, 30000);
    };

    engine.StartSession();
    QVERIFY(waitIdle());
    QVERIFY2(prompter.Errors.isEmpty(), qPrintable(prompter.Errors.join('|') + server.LogText()));
    QVERIFY(prompter.Certificates.isEmpty());
    QCOMPARE(engine.LogText().contains("--> TLS: TLSv1."), security != ConnectionSecurity::None);
    QCOMPARE(engine.LogText().contains("SEND(1010): CAPA"), security == ConnectionSecurity::StartTls);
    // Dovecot itself says how each login came in.
    if (security != ConnectionSecurity::None)
        QVERIFY2(server.LogText().contains(QRegularExpression("Login: user=<" + server.User() + ">[^\n]*, TLS")),
                 qPrintable(server.LogText()));
    MessageListModel* list = engine.List();
    QCOMPARE(list->RowCount(), 30);
    QCOMPARE(view.ListCaption, "Nachrichtenübersicht (30)");

    // Sizes as Dovecot reports them: the bytes of each message with CRLF line ends.
    QList<qint64> expectedSizes, listedSizes;
    for (const QByteArray& m : messages)
        expectedSizes << m.size();
    for (int pos = 1; pos <= 30; ++pos) {
        QCOMPARE(list->CellText(pos, 0), QString::number(pos));
        listedSizes << list->CellText(pos, 5).toLongLong();
    }
    std::sort(expectedSizes.begin(), expectedSizes.end());
    std::sort(listedSizes.begin(), listedSizes.end());
    QCOMPARE(listedSizes, expectedSizes);

    int known = 0;
    for (int pos = 1; pos <= 30 && !known; ++pos)
        if (list->CellText(pos, 3).startsWith("Bekannte Nachricht"))
            known = pos;
    QVERIFY(known > 0);
    QCOMPARE(list->CellText(known, 1), "anna.berg@example.org");
    QCOMPARE(list->CellText(known, 2), "bert@example.org,");
    QCOMPARE(list->CellText(known, 3), "Bekannte Nachricht mit");
    QCOMPARE(list->CellText(known, 4), "Fri, 11 Dec 2026 09:15:00 +0100");
    QCOMPARE(list->CellText(known, 5), QString::number(KnownMessage.size()));
    for (int pos = 1; pos <= 30; ++pos)
        QVERIFY2(!list->CellText(pos, 2).contains("falsch@"), "Delivered-To taken for To");

    // Preview: the header and the body as the server sent them, the dot doubled.
    view.Selected = known;
    engine.RequestPreview();
    QVERIFY(waitIdle());
    QCOMPARE(view.PreviewCount, 1);
    QVERIFY(view.PreviewText.startsWith("+OK"));
    QVERIFY(view.PreviewText.contains("Subject: Bekannte Nachricht mit\r\n gefaltetem Betreff\r\n"));
    QVERIFY(view.PreviewText.endsWith("Erste Zeile\r\n..Zeile mit Punkt am Anfang\r\nLetzte Zeile\r\n.\r\n"));
    QVERIFY(view.PreviewCaption.endsWith(QString(", erste (max.) 200 Zeilen der Nachricht %1").arg(known)));

    // Delete the known message and the last one; the re-read shows them gone.
    const QString lastSubject = list->CellText(30, 3);
    const QString lastSize = list->CellText(30, 5);
    list->SetChecked(known, true);
    list->SetChecked(30, true);
    engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return !engine.ListComplete(); }, 1000));
    QVERIFY(waitIdle());
    QVERIFY2(prompter.Errors.isEmpty(), qPrintable(prompter.Errors.join('|')));
    QCOMPARE(list->RowCount(), 28);
    for (int pos = 1; pos <= 28; ++pos) {
        QVERIFY(!list->CellText(pos, 3).startsWith("Bekannte Nachricht"));
        QVERIFY(!(list->CellText(pos, 3) == lastSubject && list->CellText(pos, 5) == lastSize));
    }
    QVERIFY(QTest::qWaitFor([&] { return MaildirCount(server.MaildirPath()) == 28; }, 5000));
    const QString log = engine.Log()->toPlainText();
    QVERIFY(log.contains(QString("--> SEND(2002): DELE %1\n").arg(known)));
    QVERIFY(log.contains("--> SEND(2002): DELE 30\n"));
    QVERIFY(!log.contains(server.Password()));
}

void TestEngineDovecot::fastReadingMatchesLockStep()
{
    // Two servers with the same mailbox, one read lock-step and one pipelined: the same
    // rows with the same cells, and after deleting the same rows the same messages left.
    const QList<QByteArray> messages = GenerateVariedMessages(120, 11);
    // Keeps the log as it is when a session starts: the pass before it is still whole
    // there, before the new listing pushes it out of the log's limit.
    struct LogKeepingView : RecordingView
    {
        void SetStatusText(const QString& text) override
        {
            RecordingView::SetStatusText(text);
            if (Engine && text.contains(QStringLiteral("Anmeldung")))
                LogAtStart = Engine->LogText();
        }
        const Pop3Session* Engine = nullptr;
        QString LogAtStart;
    };
    struct Side
    {
        DovecotServer server;
        OnlineNet net;
        LogKeepingView view;
        RecordingPrompter prompter;
        std::unique_ptr<Pop3Session> engine;
    };
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        QString error;
        QVERIFY2(side.server.Start(&error), qPrintable(error));
        QVERIFY2(side.server.Mailbox().Write(messages, &error), qPrintable(error));
        side.engine = std::make_unique<Pop3Session>(&side.net);
        side.engine->SetView(&side.view);
        side.engine->SetPrompter(&side.prompter);
        EditLogin(*side.engine, [&](LoginData& l) {
            l.Server = side.server.Host();
            l.Port = side.server.Port();
            l.Mailbox = side.server.User();
            l.Password = side.server.Password();
            l.FastReading = i == 1;
        });
        side.view.Engine = side.engine.get();
    }
    const auto waitIdle = [](Pop3Session& engine) {
        return QTest::qWaitFor([&] { return engine.ListComplete() && !engine.AwaitingReply(); }, 30000);
    };
    const auto rows = [](const Pop3Session& engine) {
        QList<QStringList> all;
        for (int pos = 1; pos <= engine.List()->RowCount(); ++pos) {
            QStringList cells;
            for (int c = 0; c < MessageListModel::CellCount; ++c)
                cells << engine.List()->CellText(pos, c);
            const MessageRow* row = engine.List()->Row(pos);
            cells << row->From << row->To << row->Subject << row->Date;
            all << cells;
        }
        return all;
    };
    for (Side& side : sides) {
        side.engine->StartSession();
        QVERIFY(waitIdle(*side.engine));
        QVERIFY2(side.prompter.Errors.isEmpty(), qPrintable(side.prompter.Errors.join('|')));
    }
    QVERIFY(!sides[0].engine->PipeliningInUse());
    QVERIFY(sides[1].engine->PipeliningInUse()); // Dovecot names PIPELINING
    QVERIFY(sides[1].engine->LogText().endsWith(QStringLiteral("[ Ende der Nachrichtenliste erreicht ]\r\n\r\n")));
    QCOMPARE(sides[0].engine->List()->RowCount(), 120);
    QCOMPARE(rows(*sides[1].engine), rows(*sides[0].engine));
    QCOMPARE(sides[1].view.ListCaption, sides[0].view.ListCaption);

    // Rows 1, 2, 57 and the last, plus every seventh.
    for (Side& side : sides) {
        for (int pos = 1; pos <= 120; ++pos)
            side.engine->List()->SetChecked(pos, pos <= 2 || pos == 57 || pos == 120 || pos % 7 == 0);
        side.engine->DeleteMarked();
        QVERIFY(waitIdle(*side.engine));
        QVERIFY2(side.prompter.Errors.isEmpty(), qPrintable(side.prompter.Errors.join('|')));
    }
    // The pass itself, as the log held it when the mailbox was read again.
    const QString pass = sides[1].view.LogAtStart;
    QVERIFY(pass.contains(QStringLiteral("--> SEND(2021): DELE 119\r\n--> SEND(2021): DELE 120\r\n<-- RECEIVED: +OK")));
    QVERIFY(pass.contains(QStringLiteral("--> SEND(2003): QUIT")));
    // Seventeen multiples of 7 up to 119, none of them among 1, 2, 57 and 120.
    QCOMPARE(sides[0].engine->List()->RowCount(), 120 - 4 - 17);
    QCOMPARE(rows(*sides[1].engine), rows(*sides[0].engine));
    QList<QByteArray> left[2];
    for (int i = 0; i < 2; ++i) {
        const QString maildir = sides[i].server.MaildirPath();
        QVERIFY(QTest::qWaitFor([&] { return MaildirCount(maildir) == sides[0].engine->List()->RowCount(); }, 5000));
        for (const QString& sub : {QStringLiteral("/cur"), QStringLiteral("/new")})
            for (const QFileInfo& f : QDir(maildir + sub).entryInfoList(QDir::Files)) {
                QFile file(f.filePath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                left[i] << file.readAll();
            }
        std::sort(left[i].begin(), left[i].end());
    }
    QCOMPARE(left[1], left[0]);
}


// Reading with remembered headers against Dovecot: the second look shows what the
// first did, in every sort order; after this program deleted, the cache holds exactly
// the ids left; after another client changed the mailbox, the rows are the server's.
void TestEngineDovecot::rememberedHeadersFollowTheMailbox()
{
    DovecotServer server;
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(GenerateVariedMessages(60, 23), &error), qPrintable(error));
    QTemporaryDir dir;
    HeaderCache cache(dir.path());
    OnlineNet net;
    RecordingView view;
    RecordingPrompter prompter;
    Pop3Session engine(&net);
    // The same mailbox read without a cache, each time afresh.
    Pop3Session reference(&net);
    for (Pop3Session* e : {&engine, &reference}) {
        e->SetPrompter(&prompter);
        EditLogin(*e, [&](LoginData& l) {
            l.Server = server.Host();
            l.Port = server.Port();
            l.Mailbox = server.User();
            l.Password = server.Password();
            l.FastReading = true;
        });
    }
    engine.SetView(&view);
    engine.SetHeaderCache(&cache);
    // Reads the mailbox; answers how many headers came from the server (the log's
    // note on the listing says how many came from the cache), -1 when it did not end.
    const auto look = [&](Pop3Session& e) {
        e.StartSession();
        if (!QTest::qWaitFor([&] { return e.ListComplete() && !e.AwaitingReply(); }, 30000))
            return -1;
        static const QRegularExpression note(QStringLiteral("Liste mit (\\d+) Nachrichten eingelesen(, (\\d+) Kopfzeilen)?"));
        QRegularExpressionMatch last;
        for (const QRegularExpressionMatch& m : note.globalMatch(e.LogText()))
            last = m;
        return last.captured(1).toInt() - last.captured(3).toInt();
    };
    // Every cell, in the order of each sort key.
    const auto rows = [](const Pop3Session& e) {
        MessageListModel* list = e.List();
        QList<QStringList> all;
        for (int key : {int(MessageListModel::CellNrSortKey), int(MessageListModel::CellFrom),
                        int(MessageListModel::CellSubject), int(MessageListModel::CellDate),
                        int(MessageListModel::CellSizeSortKey)}) {
            list->SetSortKey(key);
            list->SetSorted(true);
            for (int pos = 1; pos <= list->RowCount(); ++pos) {
                QStringList cells;
                for (int c = 0; c < MessageListModel::CellCount; ++c)
                    cells << list->CellText(pos, c);
                const MessageRow* row = list->Row(pos);
                cells << row->From << row->To << row->Subject << row->Date;
                all << cells;
            }
        }
        list->SetSorted(false);
        return all;
    };

    QCOMPARE(look(engine), 60);
    const QList<QStringList> first = rows(engine);
    QCOMPARE(look(engine), 0);
    QCOMPARE(rows(engine), first);
    QVERIFY2(prompter.Errors.isEmpty(), qPrintable(prompter.Errors.join('|')));

    // Deleted by this program: the cache keeps exactly the ids left, and the look
    // after the pass needs no header.
    for (int pos = 1; pos <= 60; ++pos)
        engine.List()->SetChecked(pos, pos % 9 == 0 || pos == 1);
    engine.DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return engine.ListComplete() && !engine.AwaitingReply(); }, 30000));
    QVERIFY2(prompter.Errors.isEmpty(), qPrintable(prompter.Errors.join('|')));
    QVERIFY(engine.LogText().endsWith(QStringLiteral("53 Kopfzeilen aus dem Zwischenspeicher ]\r\n\r\n"
                                                     "     [ Ende der Nachrichtenliste erreicht ]\r\n\r\n")));
    QCOMPARE(engine.List()->RowCount(), 60 - 7);
    HeaderCache reread(dir.path());
    reread.Open(engine.AccountKey(), {});
    QCOMPARE(reread.Size(), 53);
    QCOMPARE(look(reference), 53);
    QCOMPARE(rows(engine), rows(reference));

    // Another client took three messages and two arrived: the numbers moved under the
    // remembered rows, which must follow the ids.
    QDir cur(server.MaildirPath() + QStringLiteral("/cur"));
    QStringList files = cur.entryList(QDir::Files, QDir::Name);
    for (int i : {0, 10, 20})
        QVERIFY(QFile::remove(cur.filePath(files.at(i))));
    QVERIFY2(server.Mailbox().Write(GenerateVariedMessages(2, 99), &error), qPrintable(error));
    QCOMPARE(look(engine), 2);
    QCOMPARE(look(reference), 52);
    QCOMPARE(rows(engine), rows(reference));
    QCOMPARE(engine.NewRowCount(), 2);
    QCOMPARE(view.Status, QStringLiteral(" 52 Nachrichten, 2 neu"));
}

QTEST_MAIN(TestEngineDovecot)
#include "tst_engine_dovecot.moc"
