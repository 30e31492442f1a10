// The command line as the real main window meets it at load: hang-up mode, the error
// box with its offer of the help, and a session started straight from the arguments.
// Real widgets under the offscreen platform, a real loopback connection.

#include "ScriptedNet.h"
#include "FakePop3Server.h"
#include "MainWindow.h"
#include "LoginForm.h"
#include "ModalDriver.h"
#include "CertificateForm.h"
#include "TestCertificates.h"
#include "Pop3Session.h"
#include "NetConnection.h"
#include "RecordingOpener.h"
#include "Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Counts every show of the window, so "never shown" also covers a show and hide in between.
class ShowCounter : public QObject
{
public:
    int Shows = 0;

protected:
    // Returns false so the Show event still reaches the window; the filter only counts and never
    // swallows anything.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++Shows;
        return false;
    }
};

// The help is copied into the subfolder "hilfe" next to this test (our own output
// folder). For the case without help it is moved aside and always put back.
class HelpHidden
{
public:
    // The rename fails when there is no "hilfe" folder or the aside name is already taken; Hidden
    // records the outcome, so the destructor only moves back a folder this object really moved.
    HelpHidden() { Hidden = QDir(Folder()).rename(QStringLiteral("hilfe"), AsideName()); }
    ~HelpHidden()
    {
        if (Hidden)
            QDir(Folder()).rename(AsideName(), QStringLiteral("hilfe"));
    }
    // errorBoxOffersHelp checks this flag, so a help-missing row fails instead of quietly running
    // with the help still in place.
    bool Hidden = false;

    // This is the folder of the test executable, where initTestCase expects hilfe/index.html to
    // be.
    static QString Folder() { return QCoreApplication::applicationDirPath(); }
    static QString AsideName() { return QStringLiteral("hilfe-hidden-by-test"); }
};

// Both messages are compared in full against the box text, by way of ErrorBoxText.
const QString NotEnoughWords = QStringLiteral("Es wurden nicht genügend Parameter angegeben.");
const QString BadServerName = QStringLiteral("Der Name des POP3-Servers scheint nicht korrekt zu sein.");

// The message sits between a fixed lead-in and the question about the help, with a blank line
// before the question, so the box text can be compared exactly.
QString ErrorBoxText(const QString& message)
{
    return QStringLiteral("Bei der parametergesteuerten Ausführung des Programms ist es zu einem Fehler gekommen: ")
           + message + QStringLiteral("\n\nMöchten Sie einen kurzen Blick in die Online-Hilfe werfen?");
}

// What a message box looked like when it came up, and whether the main window was
// on screen behind it.
struct SeenBox
{
    QString Text, Title;
    // The defaults NoIcon and WindowVisible true both fail the checks in the tests, so a box that
    // never appeared cannot pass by accident.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    bool WindowVisible = true;
};

// The step keeps the two pointers and writes through them when the modal comes up, so seen and
// window must still exist at that moment.
ModalDriver::Step LookAtBox(SeenBox* seen, const QWidget* window, const QString& press)
{
    return [seen, window, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A modal of any other kind is closed first, so the event loop is not blocked, and QFAIL
        // then reports its class and leaves the step.
        if (!box) {
            modal->close();
            QFAIL(modal->metaObject()->className());
        }
        seen->Text = box->text();
        seen->Title = box->windowTitle();
        seen->Icon = box->icon();
        // Taken while the box is open, this tells whether the main window was already on screen
        // behind it.
        seen->WindowVisible = window->isVisible();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // The '&' mnemonic marker is removed, so "&Ja" is stored as "Ja"; every button is
            // recorded, in the box's order.
            seen->Buttons << b->text().remove(u'&');
            if (seen->Buttons.last() == press)
                target = b;
        }
        // If no button carries the wanted text, the box is closed instead, and the Buttons
        // comparison in the test shows what was offered.
        if (target)
            target->click();
        else
            box->close();
    };
}

QStringList SettingsKeys()
{
    // init empties this store before every test function, so any key found here was written during
    // the current test.
    return QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane")).allKeys();
}

} // namespace

class TestCommandLineWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane")).clear(); }

    void hangUpMode_data();
    void hangUpMode();
    void errorBoxThenNormalWindow_data();
    void errorBoxThenNormalWindow();
    void errorBoxOffersHelp_data();
    void errorBoxOffersHelp();
    void sessionFromArguments_data();
    void sessionFromArguments();
    void certificateFromCommandLine_data();
    void certificateFromCommandLine();
};

void TestCommandLineWindow::initTestCase()
{
    // A run that died while the help was moved aside leaves it there; bring it back.
    QDir folder(HelpHidden::Folder());
    // The folder is restored only when "hilfe" is missing and the aside copy exists, so a help
    // that is present is never replaced.
    if (!folder.exists(QStringLiteral("hilfe")) && folder.exists(HelpHidden::AsideName()))
        folder.rename(HelpHidden::AsideName(), QStringLiteral("hilfe"));
    // The whole test case stops here without the help, since the help rows of errorBoxOffersHelp
    // depend on it.
    QVERIFY2(QFileInfo::exists(folder.filePath(QStringLiteral("hilfe/index.html"))),
             "the build copies the help next to this test");
}

void TestCommandLineWindow::hangUpMode_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("viaModem");
    QTest::addColumn<QString>("answer"); // empty: no question may appear
    QTest::addColumn<int>("hangUps");

    QTest::newRow("network, /hangup") << "/hangup" << true << false << "" << 0;
    // The keyword is matched without regard to case or leading blanks, and words after it are
    // ignored; on a network connection there is no question and no hang-up.
    QTest::newRow("network, capitals, blanks, further word") << " /AUFLEGEN  x" << true << false << "" << 0;
    QTest::newRow("online modem, Ja hangs up") << "/hangup" << true << true << "Ja" << 1;
    QTest::newRow("online modem, Nein keeps the line") << "/Auflegen noch mehr" << true << true << "Nein" << 0;
    // An offline modem line gets no question and no hang-up, even though the program still ends.
    QTest::newRow("offline modem") << "/HANGUP" << false << true << "" << 0;
}

void TestCommandLineWindow::hangUpMode()
{
    QFETCH(QString, commandLine);
    QFETCH(bool, online);
    QFETCH(bool, viaModem);
    QFETCH(QString, answer);
    QFETCH(int, hangUps);

    // The fake connection is built from the row's two flags: online or not, modem or not.
    FakeNet net(online, viaModem);
    MainWindow form(&net);
    ShowCounter shows;
    form.installEventFilter(&shows);
    ModalDriver boxes;
    // An answer is queued only when a question is expected; any other box is left unanswered and
    // shows up in boxes.Unexpected.
    if (!answer.isEmpty())
        boxes.Answer(answer);

    // In hang-up mode Load returns false, because the program ends during load instead of showing
    // the window.
    QVERIFY(!form.Load(commandLine));
    QTest::qWait(30); // a show queued during load would land now

    QVERIFY(form.Unloaded());
    QVERIFY(form.HangUpRequested());
    QVERIFY(!form.SessionFromCommandLine());
    QCOMPARE(form.Engine->CurrentStep(), qint32(Pop3Session::StepIdle));
    QCOMPARE(shows.Shows, 0);
    QVERIFY(!form.isVisible());
    // Only the online modem answered with Ja counts one hang-up.
    QCOMPARE(net.HangUps, hangUps);
    if (answer.isEmpty()) {
        QCOMPARE(boxes.Texts, QStringList());
    } else {
        QVERIFY(boxes.Finished());
        QCOMPARE(boxes.Texts, QStringList{"Soll die Internetverbindung beendet werden?"});
        QCOMPARE(boxes.Titles, QStringList{"Mailvane"});
        QCOMPARE(boxes.Icons.first(), QMessageBox::Question);
    }
    QCOMPARE(boxes.Unexpected, QStringList());

    // The window position is saved on the way out, as at every end of the program.
    QSettings s(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane"));
    QVERIFY(s.contains("_Top") && s.contains("_Left"));
    // The stored values are the pixel position times 15, read back as text and converted to a
    // number; for example, y 40 is stored as 600.
    QCOMPARE(s.value("_Top").toString().toDouble(), form.pos().y() * 15.0);
    QCOMPARE(s.value("_Left").toString().toDouble(), form.pos().x() * 15.0);
}

void TestCommandLineWindow::errorBoxThenNormalWindow_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("message");
    // "a.b c" is only two words; "/hangupx" is not taken as the keyword, so it counts as one word;
    // "mailhost" has three words but no dot in the server name.
    QTest::newRow("too few words") << "a.b c" << NotEnoughWords;
    QTest::newRow("keyword with letters attached") << "/hangupx" << NotEnoughWords;
    QTest::newRow("server without a dot") << "mailhost:110 anna geheim" << BadServerName;
}

void TestCommandLineWindow::errorBoxThenNormalWindow()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, message);

    FakeNet net(true, false);
    MainWindow form(&net);
    RecordingOpener opener;
    ModalDriver boxes;
    SeenBox seen;
    // Answering Nein means the help must not be opened, which the empty opener.Opened list
    // confirms.
    boxes.Then(LookAtBox(&seen, &form, QStringLiteral("Nein")));

    // Here Load returns true, because a bad command line does not end the program.
    QVERIFY(form.Load(commandLine));
    QVERIFY(boxes.Finished());
    QCOMPARE(seen.Text, ErrorBoxText(message));
    QCOMPARE(seen.Title, "Mailvane");
    QCOMPARE(seen.Icon, QMessageBox::Information);
    QCOMPARE(seen.Buttons, QStringList({"Ja", "Nein"}));
    QVERIFY(!seen.WindowVisible); // the box comes while the window is still loading
    QVERIFY(opener.Opened.isEmpty());
    QVERIFY(!form.Unloaded());
    QVERIFY(!form.SessionFromCommandLine());
    QCOMPARE(form.Engine->CurrentStep(), qint32(Pop3Session::StepIdle));

    // The program carries on: the window comes up and the login works as usual.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // No session was started, so Login is still available as in a normal start.
    QVERIFY(form.Button(MainButton::Login)->isEnabled());
    QString dialogTitle;
    // The second step handles the login dialog and cancels it, so no connection is attempted.
    boxes.Then([&dialogTitle](QWidget* modal) {
        auto* dialog = qobject_cast<LoginForm*>(modal);
        if (!dialog) {
            modal->close();
            QFAIL(modal->metaObject()->className());
        }
        dialogTitle = dialog->windowTitle();
        QTest::mouseClick(dialog->CancelButton, Qt::LeftButton); // Abbruch
    });
    QTest::mouseClick(form.Button(MainButton::Login), Qt::LeftButton);
    QVERIFY(boxes.Finished());
    QCOMPARE(dialogTitle, "Mailvane: Anmeldungsdaten");
    QCOMPARE(boxes.Unexpected, QStringList());
    QVERIFY(form.isVisible());
}

void TestCommandLineWindow::errorBoxOffersHelp_data()
{
    QTest::addColumn<bool>("helpPresent");
    QTest::newRow("help next to the program") << true;
    QTest::newRow("help missing") << false;
}

void TestCommandLineWindow::errorBoxOffersHelp()
{
    QFETCH(bool, helpPresent);

    std::optional<HelpHidden> hidden;
    if (!helpPresent) {
        hidden.emplace();
        QVERIFY(hidden->Hidden);
    }
    FakeNet net(true, false);
    MainWindow form(&net);
    RecordingOpener opener;
    ModalDriver boxes;
    SeenBox seen;
    // Ja asks for the help; without the help folder, a second box reports that it is missing and
    // is answered OK.
    boxes.Then(LookAtBox(&seen, &form, QStringLiteral("Ja")));
    if (!helpPresent)
        boxes.Answer(QStringLiteral("OK"));

    QVERIFY(form.Load(QStringLiteral("a.b c")));
    QVERIFY(boxes.Finished());
    QCOMPARE(seen.Text, ErrorBoxText(NotEnoughWords));
    QCOMPARE(boxes.Unexpected, QStringList());
    if (helpPresent) {
        QCOMPARE(opener.Opened.size(), 1);
        const QUrl url = opener.Opened.first();
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        QVERIFY2(url.toLocalFile().endsWith("index.html"), qPrintable(url.toString()));
        QVERIFY(QFileInfo(url.toLocalFile()).isFile());
        // Canonical paths resolve relative parts and links, so the opened file must lie in the
        // hilfe folder next to the test.
        QCOMPARE(QFileInfo(url.toLocalFile()).canonicalPath(),
                 QDir(HelpHidden::Folder() + "/hilfe").canonicalPath());
        // When the help is found, no further box appears.
        QCOMPARE(boxes.Texts, QStringList());
    } else {
        QVERIFY(opener.Opened.isEmpty());
        QCOMPARE(boxes.Texts, QStringList{"Die Online-Hilfe konnte leider nicht gefunden werden ..."});
        QCOMPARE(boxes.Titles, QStringList{"Mailvane"});
        QCOMPARE(boxes.Icons.first(), QMessageBox::Information);
    }
    // Either way the window then comes up normally.
    QVERIFY(!form.Unloaded());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

void TestCommandLineWindow::sessionFromArguments_data()
{
    QTest::addColumn<QString>("commandLine"); // %1 is the server's port
    QTest::newRow("three words") << "127.0.0.1:%1 anna geheim";
    QTest::newRow("blanks around, a fourth word ignored") << "  127.0.0.1:%1 anna geheim überzählig  ";
}

void TestCommandLineWindow::sessionFromArguments()
{
    QFETCH(QString, commandLine);

    // The server serves six messages whose subjects are "Nr. 1" to "Nr. 6", and it accepts only
    // anna/geheim.
    FakePop3Server server;
    QVERIFY(server.Listen());
    server.SetCredentials("anna", "geheim");
    QList<QByteArray> messages;
    for (int n = 1; n <= 6; ++n)
        messages << FakePop3Server::MakeMessage("From: a" + QByteArray::number(n) + "@example.org\r\nSubject: Nr. "
                                                    + QByteArray::number(n) + "\r\n",
                                                "Text\r\n");
    server.SetMessages(messages);

    FakeNet net(true, false);
    MainWindow form(&net);
    ModalDriver boxes;
    // Load fills the login from the arguments and starts the session before the window is shown.
    QVERIFY(form.Load(commandLine.arg(server.Port())));
    QVERIFY(form.SessionFromCommandLine());
    QCOMPARE(form.Engine->Login().Port, qint32(server.Port()));
    // The title names the server and the mailbox in capitals: "anna" becomes "ANNA".
    QCOMPARE(form.windowTitle(), "Mailvane - 127.0.0.1 für ANNA");
    // Login stays disabled while the session from the command line is running.
    QVERIFY(!form.Button(MainButton::Login)->isEnabled());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // This waits up to 5 s until the listing is complete and no reply is outstanding.
    QVERIFY(QTest::qWaitFor([&] { return form.Engine->ListComplete() && !form.Engine->AwaitingReply(); }, 5000));
    // The second and third words of the command line go out as USER and PASS, in that order.
    QCOMPARE(server.Commands().mid(0, 2), QStringList({"USER anna", "PASS geheim"}));
    QCOMPARE(form.Engine->List()->RowCount(), 6);
    // The position is 1-based, so 6 is the last message, and column 3 holds its subject.
    QCOMPARE(form.Engine->List()->CellText(6, 3), "Nr. 6");
    QCOMPARE(form.ListFrame->title(), "Nachrichtenübersicht (6)");
    QVERIFY(form.Button(MainButton::Delete)->isEnabled());
    // Nothing is marked for deletion on the user's behalf.
    for (int pos = 1; pos <= 6; ++pos)
        QVERIFY(!form.Engine->List()->IsChecked(pos));

    // Login data from the command line is never stored, not even at the end.
    QCOMPARE(SettingsKeys(), QStringList());
    // The Quit button ends the window; the final check shows that the server never received QUIT.
    QTest::mouseClick(form.Button(MainButton::Quit), Qt::LeftButton);
    QVERIFY(form.Unloaded());
    QStringList keys = SettingsKeys();
    keys.sort();
    // After quitting, only the four window geometry keys exist; nothing from the login was
    // written.
    QCOMPARE(keys, QStringList({"_Height", "_Left", "_Top", "_Width"}));
    QCOMPARE(boxes.Unexpected, QStringList());
    QVERIFY(!server.Commands().contains("QUIT"));
}

void TestCommandLineWindow::certificateFromCommandLine_data()
{
    QTest::addColumn<bool>("trust");
    // The row names are the captions of the two dialog buttons.
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("Diesem Zertifikat vertrauen") << true;
}

// Nothing on the command line can trust a certificate: one that fails the check
// brings up the same dialog as a login from the window, and only the user's click
// lets the login go on.
void TestCommandLineWindow::certificateFromCommandLine()
{
    QFETCH(bool, trust);
    QTemporaryDir folder;
    TestCertificates certificates;
    QString error;
    // The certificates are written to the temporary folder; on failure, the reason is shown with
    // the failed check.
    QVERIFY2(certificates.Generate(folder.path(), &error), qPrintable(error));
    FakePop3Server server;
    QVERIFY(server.Listen());
    server.SetCredentials("anna", "geheim");
    server.SetMessages({FakePop3Server::MakeMessage("Subject: Nr. 1\r\n", "Text\r\n")});
    // Implicit TLS with a self-signed certificate makes the check fail, so the certificate dialog
    // must appear.
    server.SetTls(FakePop3Server::TlsMode::Implicit, certificates.Certificate(TestCertificates::SelfSigned),
                  certificates.Key(TestCertificates::SelfSigned));

    FakeNet net(true, false);
    MainWindow form(&net);
    // Unlike the other tests, the window is shown before Load here.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalDriver boxes;
    // Starting at true means that, if the dialog never appears, the later check on this flag
    // fails.
    bool userSentBeforeAnswer = true;
    boxes.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<CertificateForm*>(modal);
        QVERIFY(dialog);
        QVERIFY(dialog->DetailsText().contains("Das Zertifikat ist selbst signiert"));
        // This records, while the dialog is still open, whether USER had already reached the
        // server.
        userSentBeforeAnswer = server.Commands().contains("USER anna");
        QTest::mouseClick(trust ? dialog->TrustButton : dialog->CancelButton, Qt::LeftButton);
    });
    // The "/tls" word selects SslTls, which the next line checks.
    QVERIFY(form.Load(QStringLiteral("127.0.0.1:%1 anna geheim /tls").arg(server.Port())));
    QCOMPARE(form.Engine->Login().Security, ConnectionSecurity::SslTls);
    // The dialog appears only after the handshake, so the test waits for it rather than expecting
    // it at once.
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return form.Engine->ListComplete() && !form.Engine->AwaitingReply(); }, 5000));
    QVERIFY(!userSentBeforeAnswer);
    QCOMPARE(boxes.Unexpected, QStringList());
    // USER goes out only when the certificate is trusted; after Abbrechen the login stops before
    // it.
    QCOMPARE(server.Commands().contains("USER anna"), trust);
    // Trusting gives the one message; cancelling leaves the list empty.
    QCOMPARE(form.Engine->List()->RowCount(), trust ? 1 : 0);
    // The login data stays unsaved; a trusted certificate is remembered like any other.
    QCOMPARE(SettingsKeys(),
             trust ? QStringList{QStringLiteral("TrustedCertificates/127.0.0.1:%1").arg(server.Port())} : QStringList());
}

// QTEST_MAIN creates a full application object, which the real widgets in these tests require.
QTEST_MAIN(TestCommandLineWindow)
#include "tst_commandline_window.moc"
