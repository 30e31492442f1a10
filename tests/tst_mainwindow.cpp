// The main window, the login dialog and the preview window as a user drives them:
// real widgets under the offscreen platform, a real loopback connection.

#include "ScriptedNet.h"
#include "BannerPicture.h"
#include "DovecotServer.h"
#include "BodyForm.h"
#include "CertificateForm.h"
#include "FakePop3Server.h"
#include "MainWindow.h"
#include "LoginForm.h"
#include "MainWindowDesign.h"
#include "ModalDriver.h"
#include "Pop3Session.h"
#include "RecordingOpener.h"
#include "SessionLogin.h"
#include "NetConnection.h"
#include "Settings.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QGroupBox>
#include <QComboBox>
#include <QHeaderView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyleOption>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>

#include <optional>

Q_DECLARE_METATYPE(std::optional<MainButton>)

namespace {

QByteArray Message(int n, int padding)
{
    return "From: Absender <a" + QByteArray::number(n) + "@example.org>\r\nTo: b@example.org\r\nSubject: Betreff "
           + QByteArray(1, char('A' + (n * 7) % 26)) + "\r\nDate: " + QByteArray::number(n) + " Dec 2026\r\n\r\n"
           + QByteArray(padding, 'x') + "\r\n";
}

struct Window
{
    Window()
    {
        server.Listen();
        form.Load(QString());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    // Reads the scripted mailbox through the engine, as after a login.
    bool Read(const QList<QByteArray>& messages)
    {
        server.SetMessages(messages);
        Pop3Session* e = form.Engine;
        EditLogin(*e, [&](LoginData& l) {
            l.Server = "127.0.0.1";
            l.Port = server.Port();
            l.Mailbox = "anna";
            l.Password = "pw";
        });
        e->StartSession();
        return WaitIdle();
    }
    bool WaitIdle(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return form.Engine->ListComplete() && !form.Engine->AwaitingReply(); }, ms);
    }
    QStringList Numbers() const
    {
        QStringList out;
        for (int pos = 1; pos <= form.Engine->List()->RowCount(); ++pos)
            out << form.Engine->List()->CellText(pos, 0);
        return out;
    }
    void ClickHeader(MessageListModel::Cell column)
    {
        QHeaderView* h = form.MessageList->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 4, 4));
    }
    QPoint RowPoint(int position) const
    {
        // The view's own model: with no filter text its rows are the list's, in order.
        // Scrolled into view first, as a user would, since the list shows only a few rows.
        const QModelIndex index = form.MessageList->model()->index(position - 1, 1);
        form.MessageList->scrollTo(index);
        return form.MessageList->visualRect(index).center();
    }
    // A real double-click: the first press selects the row, the second one asks for the preview.
    void DoubleClickRow(int position)
    {
        QTest::mouseClick(form.MessageList->viewport(), Qt::LeftButton, {}, RowPoint(position));
        QTest::mouseDClick(form.MessageList->viewport(), Qt::LeftButton, {}, RowPoint(position));
    }

    FakeNet net;
    FakePop3Server server;
    MainWindow form{&net};
};

QStringList Range(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings("Orbeck Software", "Mailvane").clear(); }

    void initialState();
    void loginDialogFlow();
    void loginDialogPortToUse_data();
    void loginDialogPortToUse();
    void loginDialogRefusesUnusableEntries_data();
    void loginDialogRefusesUnusableEntries();
    void loginDialogKeepsStoredEntries();
    void escapeClosesTheLoginDialog();
    void loginDialogFitsItsSize();
    void certificateDialog();
    void certificateFingerprintKeepsItsLines();
    void loginDialogShowsSavedPort_data();
    void loginDialogShowsSavedPort();
    void loginDialogFastReading();
    void sortingByHeaders();
    void newListingForgetsTheSortArrow();
    void busyBoxBeforeListComplete();
    void readAgainAndLogout();
    void selectionAndMarking_data();
    void selectionAndMarking();
    void deleteConfirmation();
    void captionFollowsAnEmptiedList();
    void previewWindow();
    void previewTextContrast_data();
    void previewTextContrast();
    void logColoursReadable_data();
    void logColoursReadable();
    void rawHeadersMenu();
    void readableMailboxThroughDovecot();
    void unloadSavesPositionAndSendsNoQuit();
    void unloadSavesTheSize();
    void layoutFollowsTheWindow();
    void columnsFillTheListAfterTheRawSwitch();
    void focusVisibleFromTheStart();
    void helpKey();
    void cancelByEscapeAndButton();
    void tickBarLooksLikeABar();
    void wholeRoundAgainstDovecot();
};

void TestMainWindow::initialState()
{
    Window w;
    QCOMPARE(w.form.windowTitle(), "Mailvane");
    QVERIFY(w.form.Button(MainButton::Login)->isEnabled());
    QVERIFY(!w.form.Button(MainButton::Delete)->isEnabled());
    QCOMPARE(w.form.TickBar->maximum(), 90);
    QCOMPARE(w.form.TickBar->value(), 0);
    QCOMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht");
    // Enter toggles the marks (it does not select), and the hint says so in German.
    QCOMPARE(w.form.MessageList->toolTip(), "Eingabe = Markierung umschalten, Doppelklick = Vorschau");
    QCOMPARE(w.form.MessageList->model()->headerData(5, Qt::Horizontal).toString(), "Größe:");
    for (int c = 6; c < 9; ++c)
        QVERIFY(w.form.MessageList->isColumnHidden(c));
    QCOMPARE(w.form.MessageList->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w.form.MessageList->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Only one banner is visible after load.
    QVERIFY(w.form.MakerBanner->isVisible() != w.form.MagazineBanner->isVisible());
}

void TestMainWindow::loginDialogFlow()
{
    Window w;
    {
        // Enter moves through the boxes and lands on OK without logging in.
        LoginForm dialog(w.form.Engine, &w.form);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.windowTitle(), "Mailvane: Anmeldungsdaten");
        // The examples are grey hints, not entries.
        QCOMPARE(dialog.ServerNameBox->text(), QString());
        QCOMPARE(dialog.ServerNameBox->placeholderText(), DefaultPop3Server);
        QCOMPARE(dialog.MailboxNameBox->text(), QString());
        QCOMPARE(dialog.MailboxNameBox->placeholderText(), DefaultMailbox);
        QCOMPARE(dialog.PasswordBox->echoMode(), QLineEdit::Password);
        // A first start proposes SSL/TLS; this server speaks plain POP3.
        QCOMPARE(dialog.SecurityChoice->currentText(), "SSL/TLS");
        QCOMPARE(dialog.PortLabel->text(), "Verbindung über Port 995");
        dialog.ServerNameBox->setFocus();
        dialog.ServerNameBox->setText(QString("  127.0.0.1:%1  ").arg(w.server.Port()));
        QTest::keyClick(dialog.ServerNameBox, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.MailboxNameBox);
        QCOMPARE(dialog.ServerNameBox->text(), QString("  127.0.0.1:%1  ").arg(w.server.Port()));
        dialog.MailboxNameBox->clear();
        QTest::keyClicks(dialog.MailboxNameBox, " anna ");
        QTest::keyClick(dialog.MailboxNameBox, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.PasswordBox);
        QTest::keyClicks(dialog.PasswordBox, " geheim ");
        QTest::keyClick(dialog.PasswordBox, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.SecurityChoice);
        QTest::keyClick(dialog.SecurityChoice, Qt::Key_End); // the last choice: Keine
        QCOMPARE(dialog.SecurityChoice->currentText(), "Keine (unverschlüsselt)");
        QCOMPARE(dialog.PortLabel->text(), QString("Verbindung über Port %1").arg(w.server.Port()));
        QTest::keyClick(dialog.SecurityChoice, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.OkButton);
        QCOMPARE(w.form.Engine->CurrentStep(), qint32(Pop3Session::StepIdle));

        // Zusatzinfo leaves the entries as typed.
        ModalDriver boxes;
        boxes.Answer("OK");
        QTest::mouseClick(dialog.ExtraInfoButton, Qt::LeftButton);
        QVERIFY(boxes.Finished());
        QCOMPARE(boxes.Titles, QStringList{"Mailvane"});
        QVERIFY(boxes.Texts.first().startsWith("Zusatzinfo:\n\n"));
        QVERIFY(boxes.Texts.first().contains("Bei SSL/TLS ist es standardmäßig der Port 995"));
        QCOMPARE(dialog.MailboxNameBox->text(), " anna ");

        // Enter on the focused OK button logs in: saved and the session starts.
        QTest::keyClick(dialog.OkButton, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
    }
    QVERIFY(w.WaitIdle());
    // A first start reads fast: the capabilities come before the login.
    QCOMPARE(w.server.Commands().mid(0, 3), QStringList({"CAPA", "USER anna", "PASS  geheim "}));
    QSettings s("Orbeck Software", "Mailvane");
    QCOMPARE(s.value("POP3").toString(), "127.0.0.1");
    QCOMPARE(s.value("PORT").toString(), QString::number(w.server.Port()));
    QCOMPARE(s.value("MBOX").toString(), "anna");
    QCOMPARE(s.value("SECURITY").toString(), "NONE");
    QCOMPARE(ScramblePassword(s.value("PASS").toString(), false), " geheim ");

    // Abbruch saves nothing: the next dialog shows the saved data again.
    {
        LoginForm dialog(w.form.Engine, &w.form);
        dialog.show();
        dialog.ServerNameBox->setText("anders.example");
        QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
    LoginForm again(w.form.Engine, &w.form);
    QCOMPARE(again.ServerNameBox->text(), QString("127.0.0.1:%1").arg(w.server.Port()));
    QCOMPARE(again.SecurityChoice->currentText(), "Keine (unverschlüsselt)");
    QCOMPARE(again.PasswordBox->text(), " geheim ");
}

void TestMainWindow::loginDialogPortToUse_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("port");

    QTest::newRow("SSL/TLS, no port") << "pop.example.net" << "SSL/TLS" << 995;
    QTest::newRow("SSL/TLS, 110") << " pop.example.net:110 " << "SSL/TLS" << 995;
    QTest::newRow("SSL/TLS, own port") << "pop.example.net:1995" << "SSL/TLS" << 1995;
    QTest::newRow("STARTTLS, no port") << "pop.example.net" << "STARTTLS" << 110;
    QTest::newRow("STARTTLS, 995") << "pop.example.net:995" << "STARTTLS" << 110;
    QTest::newRow("Keine, 995") << "pop.example.net:995" << "Keine (unverschlüsselt)" << 110;
    QTest::newRow("Keine, own port") << "pop.example.net:2110" << "Keine (unverschlüsselt)" << 2110;
}

// The dialog shows the port a login will use while the user types and chooses, and
// OK hands exactly that port and kind of connection to the engine.
void TestMainWindow::loginDialogPortToUse()
{
    QFETCH(QString, entry);
    QFETCH(QString, choice);
    QFETCH(int, port);
    ScriptedNet offline(false, false); // OK must not get as far as connecting
    MainWindow form(&offline);
    form.Load(QString());
    LoginForm dialog(form.Engine, &form);
    dialog.ServerNameBox->clear();
    QTest::keyClicks(dialog.ServerNameBox, entry);
    dialog.MailboxNameBox->setText("anna");
    dialog.PasswordBox->setText("pw");
    dialog.SecurityChoice->setCurrentIndex(dialog.SecurityChoice->findText(choice));
    QCOMPARE(dialog.PortLabel->text(), QString("Verbindung über Port %1").arg(port));

    ModalDriver boxes;
    boxes.Answer("OK"); // "Keine Verbindung ins Internet!"
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 2000));
    QCOMPARE(form.Engine->Login().Port, port);
    QCOMPARE(Security::DisplayName(form.Engine->Login().Security), choice);
}

void TestMainWindow::loginDialogRefusesUnusableEntries_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<int>("toCorrect"); // 0 server, 1 mailbox, 2 password

    const QString portText = "Die Portnummer „%1“ ist ungültig.";
    QTest::newRow("no server") << "" << "anna" << "pw" << "Bitte geben Sie den Namen des POP3-Servers ein." << 0;
    QTest::newRow("only a port") << " :2110" << "anna" << "pw" << "Bitte geben Sie den Namen des POP3-Servers ein." << 0;
    QTest::newRow("port too large") << "127.0.0.1:99999" << "anna" << "pw" << portText.arg("99999") << 0;
    QTest::newRow("port above the accepted range") << "127.0.0.1:40000" << "anna" << "pw" << portText.arg("40000") << 0;
    QTest::newRow("port 0") << "127.0.0.1:0" << "anna" << "pw" << portText.arg("0") << 0;
    QTest::newRow("colon without a port") << "127.0.0.1:" << "anna" << "pw" << portText.arg("") << 0;
    QTest::newRow("port not a number") << "127.0.0.1:pop" << "anna" << "pw" << portText.arg("pop") << 0;
    QTest::newRow("no mailbox") << "127.0.0.1" << "  " << "pw" << "Bitte geben Sie den Namen Ihres Postfachs ein." << 1;
    QTest::newRow("no password") << "127.0.0.1" << "anna" << "" << "Bitte geben Sie das Passwort Ihres Postfachs ein." << 2;
}

// OK with entries that cannot make a login says what to correct and keeps the dialog
// open: nothing is saved and no session starts (a port out of range used to become
// the standard port without a word, an empty password was sent and saved).
void TestMainWindow::loginDialogRefusesUnusableEntries()
{
    QFETCH(QString, server);
    QFETCH(QString, mailbox);
    QFETCH(QString, password);
    QFETCH(QString, boxText);
    QFETCH(int, toCorrect);
    FakeNet net;
    MainWindow form(&net);
    form.Load(QString());
    LoginForm dialog(form.Engine, &form);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.ServerNameBox->setText(server);
    dialog.MailboxNameBox->setText(mailbox);
    dialog.PasswordBox->setText(password);

    ModalDriver boxes;
    boxes.Answer("OK");
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    QVERIFY(boxes.Finished());
    QCOMPARE(boxes.Texts.size(), 1);
    QVERIFY2(boxes.Texts.first().startsWith(boxText), qPrintable(boxes.Texts.first()));
    QVERIFY(dialog.isVisible());
    const QList<QLineEdit*> fields = {dialog.ServerNameBox, dialog.MailboxNameBox, dialog.PasswordBox};
    QCOMPARE(dialog.focusWidget(), fields[toCorrect]);
    QCOMPARE(QSettings("Orbeck Software", "Mailvane").allKeys(), QStringList());
    QCOMPARE(form.Engine->CurrentStep(), qint32(Pop3Session::StepIdle));
    QCOMPARE(form.Engine->Login().Server, QString());
    QCOMPARE(boxes.Unexpected, QStringList());
}

// Stored login data still fills the boxes; an example saved by an earlier version
// (when the examples were text in the boxes) comes back as the grey hint.
void TestMainWindow::loginDialogKeepsStoredEntries()
{
    QSettings s("Orbeck Software", "Mailvane");
    s.setValue("POP3", "pop.example.net");
    s.setValue("MBOX", "anna");
    s.sync();
    {
        Window w;
        LoginForm dialog(w.form.Engine, &w.form);
        QCOMPARE(dialog.ServerNameBox->text(), "pop.example.net");
        QCOMPARE(dialog.MailboxNameBox->text(), "anna");
    }
    s.setValue("POP3", DefaultPop3Server);
    s.setValue("MBOX", DefaultMailbox);
    s.sync();
    Window w;
    LoginForm dialog(w.form.Engine, &w.form);
    QCOMPARE(dialog.ServerNameBox->text(), QString());
    QCOMPARE(dialog.MailboxNameBox->text(), QString());
}

// Escape leaves the login dialog from any box, like Abbruch: nothing saved, no session.
void TestMainWindow::escapeClosesTheLoginDialog()
{
    Window w;
    LoginForm dialog(w.form.Engine, &w.form);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.ServerNameBox->setText("pop.example.net");
    dialog.PasswordBox->setText("pw");
    dialog.PasswordBox->setFocus();
    QTest::keyClick(dialog.PasswordBox, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(QSettings("Orbeck Software", "Mailvane").value("POP3"), QVariant());
    QCOMPARE(w.form.Engine->CurrentStep(), qint32(Pop3Session::StepIdle));
}

void TestMainWindow::loginDialogFitsItsSize()
{
    Window w;
    LoginForm dialog(w.form.Engine, &w.form);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A row taller than before for the connection, and the height of the check box
    // "Schnell einlesen" with its gap; nothing else.
    QCOMPARE(dialog.size(), QSize(TwipsToPixels(4695), TwipsToPixels(2415 + 480 + 240)));
    const QRect inside = dialog.rect();
    QList<QWidget*> parts;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            parts << child;
    for (QWidget* part : parts)
        QVERIFY(inside.contains(part->geometry()));
    // The new row and the port line take no room from the others. (The old captions
    // reach a pixel into their boxes by design; that is left alone.)
    for (QWidget* added : {static_cast<QWidget*>(dialog.SecurityChoice), static_cast<QWidget*>(dialog.PortLabel),
                           static_cast<QWidget*>(dialog.CaptionLabels.last()), static_cast<QWidget*>(dialog.FastReadingCheck)})
        for (QWidget* other : parts)
            if (other != added && other != dialog.CaptionLabels.last() && other != dialog.SecurityChoice)
                QVERIFY(!added->geometry().intersects(other->geometry()));
    // Every caption can be read whole.
    for (QLabel* label : dialog.CaptionLabels) {
        const QStringList lines = label->text().split(u'\n');
        QVERIFY(label->fontMetrics().height() * lines.size() <= label->height());
        for (const QString& line : lines)
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
    }
    QCOMPARE(dialog.CaptionLabels.last()->text().remove(u'-').remove(u'\n'), "Verbindungssicherheit");
    QVERIFY(dialog.PortLabel->fontMetrics().horizontalAdvance(dialog.PortLabel->text()) <= dialog.PortLabel->width());
    for (int i = 0; i < dialog.SecurityChoice->count(); ++i)
        QVERIFY(dialog.SecurityChoice->fontMetrics().horizontalAdvance(dialog.SecurityChoice->itemText(i))
                < dialog.SecurityChoice->width() - 20);
}

// What the certificate dialog tells the user, and that trust takes a deliberate click:
// Enter and Escape both refuse.
void TestMainWindow::certificateDialog()
{
    CertificateCheck check;
    check.Server = "pop.example.net";
    check.Port = 995;
    check.Reasons = QStringList{"Das Zertifikat ist abgelaufen.", "Der Aussteller des Zertifikats ist unbekannt."};
    check.Subject = "pop.example.net";
    check.Issuer = "Beispiel CA";
    check.ValidFrom = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    check.ValidUntil = QDateTime(QDate(2020, 1, 31), QTime(0, 0), Qt::UTC);
    check.Sha256 = QStringList(32, "AB").join(':');
    check.ChangedSinceTrusted = true;
    check.PreviouslyTrustedSha256 = QStringList(32, "CD").join(':');

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        CertificateForm dialog(check);
        QCOMPARE(dialog.TrustButton->text(), "Diesem Zertifikat vertrauen");
        QCOMPARE(dialog.CancelButton->text(), "Abbrechen");
        const QString text = dialog.DetailsText();
        for (const QString& part :
             {QString("Das Zertifikat des Servers pop.example.net (Port 995) hat sich geändert, seit Sie ihm "
                      "vertraut haben"),
              QString("Das Zertifikat ist abgelaufen."), QString("Der Aussteller des Zertifikats ist unbekannt."),
              QString("Ausgestellt von:"), QString("Beispiel CA"), QString("Gültig bis:"),
              QString("SHA-256-Fingerabdruck:"), QString(QStringList(8, "AB").join(':')),
              QString(QStringList(8, "CD").join(':')), QString("Ihr Passwort wurde nicht gesendet.")})
            QVERIFY2(text.contains(part), qPrintable(part + "\n---\n" + text));
        QTimer::singleShot(0, &dialog, [&dialog, key] { QTest::keyClick(&dialog, key); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
    CertificateForm dialog(check);
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(dialog.TrustButton, Qt::LeftButton); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

// The fingerprint is compared pair by pair with what the provider publishes: it is
// set in a fixed-width font, and no line of it wraps at the dialog's width, which
// would tear a group apart.
void TestMainWindow::certificateFingerprintKeepsItsLines()
{
    CertificateCheck check;
    check.Server = "pop.example.net";
    check.Port = 995;
    check.Reasons = QStringList{"Das Zertifikat ist selbst signiert."};
    check.Subject = "pop.example.net";
    check.Issuer = "pop.example.net";
    QStringList pairs;
    for (int i = 0; i < 32; ++i)
        pairs << QString::number(0xA0 + i, 16).toUpper();
    check.Sha256 = pairs.join(':');
    CertificateForm dialog(check);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Laid out as the label lays out its rich text.
    QTextDocument document;
    document.setDefaultFont(dialog.Details->font());
    document.setHtml(dialog.Details->text());
    document.setTextWidth(dialog.Details->contentsRect().width());
    document.size(); // lays the document out
    QString shown;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(pairs.first()))
            continue;
        const qsizetype explicitLines = block.text().count(QChar::LineSeparator) + 1;
        QCOMPARE(block.layout()->lineCount(), int(explicitLines));
        QTextCursor inside(block);
        inside.movePosition(QTextCursor::NextCharacter);
        QVERIFY2(QFontInfo(inside.charFormat().font()).fixedPitch(), qPrintable(inside.charFormat().font().family()));
        shown = block.text();
    }
    // Every pair is there, in order, each line made of whole pairs.
    QCOMPARE(shown.split(QChar::LineSeparator).join(':'), check.Sha256);
}

void TestMainWindow::loginDialogShowsSavedPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown");
    QTest::newRow("110 hidden") << "110" << "pop.example.net";
    QTest::newRow("995 shown") << "995" << "pop.example.net:995";
    QTest::newRow("not a number") << "abc" << "pop.example.net";
}

void TestMainWindow::loginDialogShowsSavedPort()
{
    QFETCH(QString, port);
    QFETCH(QString, shown);
    QSettings s("Orbeck Software", "Mailvane");
    s.setValue("POP3", "pop.example.net");
    s.setValue("PORT", port);
    s.sync();
    Window w;
    LoginForm dialog(w.form.Engine, &w.form);
    QCOMPARE(dialog.ServerNameBox->text(), shown);
}

void TestMainWindow::loginDialogFastReading()
{
    // "Schnell einlesen" is ticked at a first start; it is saved with the login data and
    // the session asks the server for PIPELINING. Unticked, no CAPA goes out.
    Window w;
    w.server.SetMessages({Message(1, 10), Message(2, 20)});
    {
        LoginForm dialog(w.form.Engine, &w.form);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.FastReadingCheck->text(), "Schnell einlesen");
        QVERIFY(dialog.FastReadingCheck->isChecked());
        dialog.ServerNameBox->setText(QString("127.0.0.1:%1").arg(w.server.Port()));
        dialog.MailboxNameBox->setText("anna");
        dialog.PasswordBox->setText("pw");
        // After the choice of connection, before OK.
        dialog.SecurityChoice->setCurrentIndex(dialog.SecurityChoice->findData(int(ConnectionSecurity::None)));
        dialog.SecurityChoice->setFocus();
        QTest::keyClick(dialog.SecurityChoice, Qt::Key_Tab);
        QCOMPARE(dialog.focusWidget(), dialog.FastReadingCheck);
        QTest::keyClick(dialog.FastReadingCheck, Qt::Key_Return);
        QCOMPARE(dialog.focusWidget(), dialog.OkButton);
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    }
    QVERIFY(w.WaitIdle());
    QVERIFY(w.form.Engine->Login().FastReading);
    // The window remembers headers, so the ids are asked for first (this server has none).
    QCOMPARE(w.server.Commands().mid(3, 3), QStringList({"CAPA", "UIDL", "LIST"}));
    QCOMPARE(w.Numbers(), QStringList({"1", "2"}));
    QCOMPARE(QSettings("Orbeck Software", "Mailvane").value("FAST").toString(), "1");
    {
        LoginForm again(w.form.Engine, &w.form);
        QVERIFY(again.FastReadingCheck->isChecked());
        again.FastReadingCheck->setChecked(false);
        w.server.ClearCommands();
        QTest::mouseClick(again.OkButton, Qt::LeftButton);
    }
    QVERIFY(w.WaitIdle());
    QCOMPARE(w.server.Commands().mid(2, 2), QStringList({"LIST 1", "TOP 1 0"}));
    QCOMPARE(QSettings("Orbeck Software", "Mailvane").value("FAST").toString(), "0");
    LoginForm third(w.form.Engine, &w.form);
    QVERIFY(!third.FastReadingCheck->isChecked());
}

void TestMainWindow::sortingByHeaders()
{
    Window w;
    // Sizes chosen so that text order and numeric order differ.
    QList<QByteArray> messages;
    const int paddings[] = {900, 30, 5000, 120, 60, 2000, 10, 700, 300, 40};
    for (int n = 1; n <= 10; ++n)
        messages << Message(n, paddings[n - 1]);
    QVERIFY(w.Read(messages));
    QCOMPARE(w.Numbers(), Range(1, 10));
    // The view has been told of every row once the listing is complete.
    QCOMPARE(w.form.MessageList->model()->rowCount(), 10);
    QCOMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht (10)");

    w.ClickHeader(MessageListModel::CellNr); // Nr.: numeric, ascending
    QCOMPARE(w.Numbers(), Range(1, 10));
    w.ClickHeader(MessageListModel::CellNr); // the same header again reverses
    QStringList descending = Range(1, 10);
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(w.Numbers(), descending);

    w.ClickHeader(MessageListModel::CellSize); // Größe: keeps the direction in force (descending), numerically
    QList<int> sizes;
    for (int pos = 1; pos <= 10; ++pos)
        sizes << w.form.Engine->List()->CellText(pos, 5).toInt();
    QList<int> expected = sizes;
    std::sort(expected.begin(), expected.end(), std::greater<int>());
    QCOMPARE(sizes, expected);
    w.ClickHeader(MessageListModel::CellSize);
    std::sort(expected.begin(), expected.end());
    sizes.clear();
    for (int pos = 1; pos <= 10; ++pos)
        sizes << w.form.Engine->List()->CellText(pos, 5).toInt();
    QCOMPARE(sizes, expected);
    QCOMPARE(w.form.LastSortColumn, std::optional(MessageListModel::CellSize));

    // After sorting, positions follow the display: deleting the first row deletes its message.
    const QString first = w.form.Engine->List()->CellText(1, 0);
    QCOMPARE(first, "7"); // the smallest message
}

// A deletion pass reads the mailbox afresh in server order; the header must not go
// on claiming the old order, and the first click on it sorts.
void TestMainWindow::newListingForgetsTheSortArrow()
{
    Window w;
    QList<QByteArray> messages;
    for (int n = 1; n <= 5; ++n)
        messages << Message(n, 100 * n); // message 1 smallest
    QVERIFY(w.Read(messages));
    QHeaderView* header = w.form.MessageList->header();
    w.ClickHeader(MessageListModel::CellSize);
    w.ClickHeader(MessageListModel::CellSize); // by size, descending
    QCOMPARE(w.Numbers(), QStringList({"5", "4", "3", "2", "1"}));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 5);

    w.form.Engine->List()->SetChecked(1, true); // message 5
    ModalDriver boxes;
    boxes.Answer("Ja");
    QTest::mouseClick(w.form.Button(MainButton::Delete), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return w.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(w.WaitIdle());
    QCOMPARE(w.Numbers(), QStringList({"1", "2", "3", "4"}));
    QVERIFY(!header->isSortIndicatorShown());
    QVERIFY(!w.form.LastSortColumn);

    // The same header as before: it sorts (in the direction last chosen) and the
    // arrow says so.
    w.ClickHeader(MessageListModel::CellSize);
    QCOMPARE(w.Numbers(), QStringList({"4", "3", "2", "1"}));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 5);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    w.ClickHeader(MessageListModel::CellSize);
    QCOMPARE(w.Numbers(), QStringList({"1", "2", "3", "4"}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QVERIFY(boxes.Unexpected.isEmpty());
}

void TestMainWindow::busyBoxBeforeListComplete()
{
    Window w;
    ModalDriver boxes;
    boxes.Answer("OK");
    w.ClickHeader(MessageListModel::CellFrom); // before any listing
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 2000));
    QCOMPARE(boxes.Texts, QStringList{"Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."});
    QCOMPARE(boxes.Icons.first(), QMessageBox::Information);
    QVERIFY(!w.form.LastSortColumn);

    // While a listing runs: a double-click only shows the box and sends nothing.
    w.server.Greeting.clear();
    w.server.SetMessages({Message(1, 10)});
    EditLogin(*w.form.Engine, [&](LoginData& l) {
        l.Server = "127.0.0.1";
        l.Port = w.server.Port();
    });
    w.form.Engine->StartSession();
    boxes.Answer("OK");
    QTest::mouseDClick(w.form.MessageList->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 2000));
    QCOMPARE(boxes.Texts.size(), 2);
    QVERIFY(w.server.Commands().isEmpty());
    QVERIFY(boxes.Unexpected.isEmpty());
}

// F5 and Shift+F5, and the same two in the list's right-click menu.
void TestMainWindow::readAgainAndLogout()
{
    Window w;
    QList<QAction*> menu = w.form.ListMenu->actions();
    QCOMPARE(w.form.MessageList->actions(), menu.mid(0, 2)); // their keys work in the whole window
    // After a separator the raw header switch, the cache entry and the switch that lets
    // go of the mailbox, then the marking entries.
    QCOMPARE(menu.size(), 12);
    QCOMPARE(menu[4]->text(), "Zwischenspeicher für dieses Konto leeren");
    QCOMPARE(menu[5]->text(), "Postfach nach dem Einlesen freigeben");
    QVERIFY(menu[5]->isChecked()); // on at a first start
    QCOMPARE(menu[0]->text(), "&Neu einlesen");
    QCOMPARE(menu[0]->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(menu[1]->text(), "&Abmelden");
    // Before the first login there is nothing to end or repeat.
    QVERIFY(!menu[0]->isEnabled());
    QVERIFY(!menu[1]->isEnabled());
    QVERIFY(!menu[4]->isEnabled());

    QList<QByteArray> messages = {Message(1, 10), Message(2, 20), Message(3, 30)};
    QVERIFY(w.Read(messages));
    QVERIFY(menu[4]->isEnabled());
    w.form.Engine->List()->SetChecked(2, true); // a mark is no deletion
    w.ClickHeader(MessageListModel::CellSize);
    w.ClickHeader(MessageListModel::CellSize);
    QCOMPARE(w.Numbers(), QStringList({"3", "2", "1"}));

    // Neu einlesen: QUIT, then the same login again, and new mail shows up.
    messages << Message(4, 40);
    w.server.SetMessages(messages);
    w.server.ClearCommands();
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(&w.form, Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return w.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(w.WaitIdle());
    const QStringList commands = w.server.Commands();
    QCOMPARE(commands.mid(0, 3), QStringList({"QUIT", "USER anna", "PASS pw"}));
    QVERIFY(!commands.join(u' ').contains("DELE"));
    QCOMPARE(w.Numbers(), Range(1, 4));
    QVERIFY(!w.form.MessageList->header()->isSortIndicatorShown());
    QVERIFY(!w.form.Button(MainButton::Login)->isEnabled());
    QVERIFY(w.form.Button(MainButton::Delete)->isEnabled());

    // Abmelden from the menu: QUIT, the list stays, logging in is possible again.
    w.server.ClearCommands();
    w.form.LogoutAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return w.form.Button(MainButton::Login)->isEnabled(); }, 5000));
    QCOMPARE(w.server.Commands(), QStringList{"QUIT"});
    QVERIFY(!w.form.Button(MainButton::Delete)->isEnabled());
    QCOMPARE(w.Numbers(), Range(1, 4));
    QCOMPARE(w.form.Engine->Socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(w.server.ConnectionCount(), 2);
    QVERIFY(!w.form.LogoutAction->isEnabled());
    QVERIFY(w.form.ReReadAction->isEnabled()); // logs in again with the same data

    // While a listing runs, both are refused with the busy box and send nothing.
    w.server.ClearCommands();
    w.server.Greeting.clear(); // the listing never gets past the greeting
    w.form.Engine->StartSession();
    QVERIFY(QTest::qWaitFor([&] { return w.server.ConnectionCount() == 3; }, 5000));
    ModalDriver boxes;
    boxes.Answer("OK");
    boxes.Answer("OK");
    QTest::keyClick(&w.form, Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return boxes.Texts.size() == 1; }, 2000));
    w.form.LogoutAction->trigger();
    QVERIFY(boxes.Finished());
    QCOMPARE(boxes.Texts, QStringList(2, "Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."));
    QTest::qWait(50);
    QVERIFY(w.server.Commands().isEmpty());
    QCOMPARE(w.server.ConnectionCount(), 3);
    QVERIFY(boxes.Unexpected.isEmpty());
}

void TestMainWindow::selectionAndMarking_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<std::optional<MainButton>>("button"); // none: the Enter key
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::addColumn<QList<int>>("checkedAfter");

    const std::optional<MainButton> enterKey;
    QTest::newRow("clear selection keeps marks")
        << QList<int>{1, 3} << QList<int>{2} << std::optional(MainButton::ClearSelection) << QList<int>{}
        << QList<int>{2};
    QTest::newRow("select all") << QList<int>{2} << QList<int>{} << std::optional(MainButton::SelectAll)
                                << QList<int>{1, 2, 3, 4, 5} << QList<int>{};
    QTest::newRow("invert selection") << QList<int>{1, 2} << QList<int>{4} << std::optional(MainButton::InvertSelection)
                                      << QList<int>{3, 4, 5} << QList<int>{4};
    QTest::newRow("mark selection, none selected")
        << QList<int>{} << QList<int>{5} << std::optional(MainButton::MarkSelection) << QList<int>{} << QList<int>{5};
    QTest::newRow("mark selection") << QList<int>{2, 3} << QList<int>{5} << std::optional(MainButton::MarkSelection)
                                    << QList<int>{2, 3} << QList<int>{2, 3, 5};
    QTest::newRow("clear marks, selected or not")
        << QList<int>{1} << QList<int>{1, 4} << std::optional(MainButton::ClearMarks) << QList<int>{1} << QList<int>{};
    QTest::newRow("Enter toggles selected marks")
        << QList<int>{1, 2, 3} << QList<int>{2, 5} << enterKey << QList<int>{1, 2, 3} << QList<int>{1, 3, 5};
}

void TestMainWindow::selectionAndMarking()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, checked);
    QFETCH(std::optional<MainButton>, button);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(QList<int>, checkedAfter);
    Window w;
    QList<QByteArray> messages;
    for (int n = 1; n <= 5; ++n)
        messages << Message(n, 10 * n);
    QVERIFY(w.Read(messages));
    MessageListModel* list = w.form.Engine->List();
    QItemSelectionModel* sel = w.form.MessageList->selectionModel();
    for (int p : selected)
        sel->select(list->index(p - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int p : checked)
        list->SetChecked(p, true);

    if (button)
        QTest::mouseClick(w.form.Button(*button), Qt::LeftButton);
    else
        QTest::keyClick(w.form.MessageList, Qt::Key_Return);

    QList<int> selectedNow, checkedNow;
    for (int p = 1; p <= 5; ++p) {
        if (sel->isRowSelected(p - 1, {}))
            selectedNow << p;
        if (list->IsChecked(p))
            checkedNow << p;
    }
    QCOMPARE(selectedNow, selectedAfter);
    QCOMPARE(checkedNow, checkedAfter);
}

void TestMainWindow::deleteConfirmation()
{
    Window w;
    QList<QByteArray> messages;
    for (int n = 1; n <= 4; ++n)
        messages << Message(n, 100 * (5 - n)); // message 4 smallest
    QVERIFY(w.Read(messages));
    QVERIFY(w.form.Button(MainButton::Delete)->isEnabled());
    w.ClickHeader(MessageListModel::CellSize); // by size: 4, 3, 2, 1
    QCOMPARE(w.Numbers(), QStringList({"4", "3", "2", "1"}));
    MessageListModel* list = w.form.Engine->List();
    w.server.ClearCommands();

    // Nothing marked: only the notice, no question first, and nothing sent.
    ModalDriver boxes;
    boxes.Answer("OK");
    QTest::mouseClick(w.form.Button(MainButton::Delete), Qt::LeftButton);
    QVERIFY(boxes.Finished());
    QCOMPARE(boxes.Texts, QStringList{"Sie haben keine Nachrichten zum Löschen markiert ..."});
    QCOMPARE(boxes.Icons.first(), QMessageBox::Information);
    boxes.Texts.clear();
    boxes.Icons.clear();

    list->SetChecked(1, true); // message 4
    list->SetChecked(3, true); // message 2
    boxes.Answer("Nein");
    QTest::mouseClick(w.form.Button(MainButton::Delete), Qt::LeftButton);
    QCOMPARE(boxes.Texts, QStringList{"Alle markierten Nachrichten löschen?\n\n2 Nachrichten, zusammen 588 Bytes\n"
                                      "davon durch Markierregeln markiert: 0\ndavon vom Filter ausgeblendet: 0"});
    QCOMPARE(boxes.Icons.first(), QMessageBox::Question);
    QTest::qWait(50);
    QVERIFY(w.server.Commands().isEmpty());
    QCOMPARE(list->RowCount(), 4);

    boxes.Answer("Ja");
    QTest::mouseClick(w.form.Button(MainButton::Delete), Qt::LeftButton);
    QVERIFY(!w.form.Button(MainButton::Delete)->isEnabled()); // no second pass while this one runs
    QVERIFY(QTest::qWaitFor([&] { return w.server.ConnectionCount() == 2; }, 5000));
    QVERIFY(w.WaitIdle());
    QCOMPARE(w.server.Commands().mid(0, 6),
             QStringList({"NOOP", "DELE 4", "DELE 2", "QUIT", "USER anna", "PASS pw"}));
    QCOMPARE(w.Numbers(), QStringList({"1", "2"}));
    QCOMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht (2)");
    QVERIFY(w.form.Button(MainButton::Delete)->isEnabled());
    QVERIFY(boxes.Unexpected.isEmpty());
}

// A login that fails after a listing empties the list; the frame's caption must not
// go on counting the old messages over it.
void TestMainWindow::captionFollowsAnEmptiedList()
{
    Window w;
    QVERIFY(w.Read({Message(1, 10), Message(2, 10), Message(3, 10)}));
    QTRY_COMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht (3)");
    w.form.EndSession(false);
    QTRY_VERIFY(w.form.Button(MainButton::Login)->isEnabled());

    w.server.SetCredentials("anna", "anders");
    ModalDriver boxes;
    boxes.Answer("OK");
    w.form.Engine->StartSession();
    QVERIFY(QTest::qWaitFor([&] { return boxes.Finished(); }, 5000));
    QTRY_VERIFY(w.form.Button(MainButton::Login)->isEnabled());
    QCOMPARE(w.form.Engine->List()->RowCount(), 0);
    QTest::qWait(150); // longer than the caption's coalescing
    QCOMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht");
}

void TestMainWindow::previewWindow()
{
    Window w;
    QList<QByteArray> messages;
    for (int n = 1; n <= 3; ++n)
        messages << Message(n, 20) + "Gr\xc3\xbc\xc3\x9f" "e aus dem Text\r\n";
    QVERIFY(w.Read(messages));
    w.DoubleClickRow(2);
    QVERIFY(QTest::qWaitFor([&] { return w.form.PreviewWindow() != nullptr; }, 3000));
    BodyForm* preview = w.form.PreviewWindow();
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->windowTitle(),
             QString("Mailvane - 127.0.0.1 für ANNA, erste (max.) 200 Zeilen der Nachricht 2"));
    // Readable at first: the header block, then the text.
    QCOMPARE(preview->Text(), QString::fromUtf8("Von: Absender <a2@example.org>\nAn: b@example.org\nBetreff: Betreff O\n"
                                                "Datum: Mi 02.12.2026 01:00:00 (+0100)\n\nxxxxxxxxxxxxxxxxxxxx\nGrüße aus dem Text"));
    // "Rohtext" shows the reply exactly as received.
    QVERIFY(!preview->RawCheck->isChecked());
    QTest::mouseClick(preview->RawCheck, Qt::LeftButton);
    QCOMPARE(preview->Text(), QString::fromUtf8("+OK\n" + QByteArray(messages[1]).replace("\r\n", "\n") + ".\n"));
    QTest::mouseClick(preview->RawCheck, Qt::LeftButton);
    QVERIFY(preview->Text().startsWith(QStringLiteral("Von: Absender")));
    QVERIFY(preview->BodyText->isReadOnly());
    QCOMPARE(preview->BodyText->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A second preview reuses the window.
    w.DoubleClickRow(3);
    QVERIFY(QTest::qWaitFor([&] { return preview->windowTitle().endsWith("Nachricht 3"); }, 3000));
    QCOMPARE(w.form.PreviewWindow(), preview);
    QVERIFY(preview->Text().contains("a3@example.org"));

    // OK closes it; the session is untouched and the next preview opens a new one.
    QTest::mouseClick(preview->OkButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return w.form.PreviewWindow() == nullptr; }, 2000));
    QCOMPARE(w.form.Engine->Socket()->state(), QAbstractSocket::ConnectedState);
}

void TestMainWindow::previewTextContrast_data()
{
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<bool>("kept");
    QTest::newRow("dark blue on white is kept") << QColor(0x1c, 0x3f, 0x94) << QColor(Qt::white) << true;
    QTest::newRow("light blue on white is darkened") << QColor(0x9e, 0xcb, 0xff) << QColor(Qt::white) << false;
    QTest::newRow("yellow on white is darkened") << QColor(0xff, 0xd7, 0x00) << QColor(Qt::white) << false;
    QTest::newRow("dark blue on black is lightened") << QColor(0x1c, 0x3f, 0x94) << QColor(0x10, 0x10, 0x10) << false;
}

void TestMainWindow::previewTextContrast()
{
    QFETCH(QColor, highlight);
    QFETCH(QColor, base);
    QFETCH(bool, kept);
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::Base, base);
    QApplication::setPalette(p);
    BodyForm form;
    QApplication::setPalette(saved);
    const QColor text = form.BodyText->palette().color(QPalette::Text);
    QVERIFY2(BodyForm::ContrastRatio(text, form.BodyText->palette().color(QPalette::Base)) >= 4.5,
             qPrintable(text.name()));
    QCOMPARE(text == highlight, kept);
    // Darkened or lightened, it is still the highlight's hue.
    QVERIFY(qAbs(text.hsvHue() - highlight.hsvHue()) <= 2);
}

void TestMainWindow::logColoursReadable_data()
{
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("sent") << Pop3Session::ColorSent;
    QTest::newRow("received") << Pop3Session::ColorReceived;
    QTest::newRow("note") << Pop3Session::ColorNote;
}

// Each colour of the log reads on the log pane's background with at least the
// contrast asked of body text (4.5:1).
void TestMainWindow::logColoursReadable()
{
    QFETCH(QRgb, colour);
    Window w;
    const QColor background = w.form.LogView->palette().color(QPalette::Base);
    const double ratio = BodyForm::ContrastRatio(QColor(colour), background);
    QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 on %2: %3").arg(QColor(colour).name(), background.name()).arg(ratio)));
}

void TestMainWindow::rawHeadersMenu()
{
    const QList<QByteArray> messages = {
        "From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nTo: b@example.org\r\nSubject: =?ISO-8859-1?Q?=D6l?=\r\n"
        "Date: Tue, 3 Dec 2024 10:00:00 +0100\r\n\r\nText\r\n",
        "From: Zora <z@example.org>\r\nTo: b@example.org\r\nSubject: Birne\r\n"
        "Date: Mon, 2 Dec 2024 10:00:00 +0100\r\n\r\nText\r\n",
        "From: anna@example.org\r\nTo: b@example.org\r\nSubject: apfel\r\n"
        "Date: Sun, 1 Dec 2024 10:00:00 +0100\r\n\r\nText\r\n",
    };
    const auto shown = [](Window& w, int position, int cell) {
        return w.form.MessageList->model()->index(position - 1, cell).data().toString();
    };
    {
        Window w;
        QVERIFY(w.Read(messages));
        QCOMPARE(shown(w, 1, 1), QStringLiteral("Jürgen"));
        QCOMPARE(shown(w, 1, 3), QStringLiteral("Öl"));
        w.ClickHeader(MessageListModel::CellSubject); // Betreff: by the decoded text
        QCOMPARE(w.Numbers(), (QStringList{"3", "2", "1"}));

        // The right-click menu offers the raw view, unchecked at first.
        // What a right-click delivers (the offscreen platform makes no such event of a click).
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, w.RowPoint(1),
                                     w.form.MessageList->viewport()->mapToGlobal(w.RowPoint(1)));
        QApplication::sendEvent(w.form.MessageList->viewport(), &rightClick);
        QVERIFY(QTest::qWaitFor([&] { return w.form.ListMenu->isVisible(); }, 2000));
        QCOMPARE(w.form.RawHeadersAction->text(), QStringLiteral("Kopfzeilen wie empfangen anzeigen"));
        QVERIFY(w.form.RawHeadersAction->isCheckable() && !w.form.RawHeadersAction->isChecked());
        w.form.RawHeadersAction->trigger();
        w.form.ListMenu->close();
        // The cells as received, sorted as text as they always were.
        QCOMPARE(w.Numbers(), (QStringList{"1", "3", "2"}));
        QCOMPARE(shown(w, 1, 1), QStringLiteral("j@example.org"));
        QCOMPARE(shown(w, 1, 3), QStringLiteral("=?ISO-8859-1?Q?=D6l?="));
        w.ClickHeader(MessageListModel::CellDate); // Erhalten: the weekday text, not the time
        QCOMPARE(w.Numbers(), (QStringList{"2", "3", "1"}));
        QCOMPARE(GetAppSetting(QStringLiteral("RAWHEADERS"), QString()), QStringLiteral("1"));
    }
    {
        // The next start remembers the choice.
        Window w;
        QVERIFY(w.form.RawHeadersAction->isChecked());
        QVERIFY(w.Read(messages));
        QCOMPARE(shown(w, 1, 1), QStringLiteral("j@example.org"));
        w.form.RawHeadersAction->trigger();
        QCOMPARE(shown(w, 1, 1), QStringLiteral("Jürgen"));
        QCOMPARE(shown(w, 1, 4), QStringLiteral("Di 03.12.2024 10:00"));
        w.ClickHeader(MessageListModel::CellDate); // by time now
        QCOMPARE(w.Numbers(), (QStringList{"3", "2", "1"}));
    }
}

void TestMainWindow::readableMailboxThroughDovecot()
{
    DovecotServer server;
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(GenerateReadableMessages(), &error), qPrintable(error));
    Window w;
    Pop3Session* e = w.form.Engine;
    EditLogin(*e, [&](LoginData& l) {
        l.Server = server.Host();
        l.Port = server.Port();
        l.Mailbox = server.User();
        l.Password = server.Password();
    });
    e->StartSession();
    QVERIFY(w.WaitIdle(15000));
    QCOMPARE(e->List()->RowCount(), 5);
    QStringList rows;
    for (int pos = 1; pos <= 5; ++pos) {
        QStringList cells;
        for (int c = 1; c <= 4; ++c)
            cells << w.form.MessageList->model()->index(pos - 1, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    const QStringList expected = {
        QStringLiteral("Jürgen Müller | anna@mailvane.example (+1) | Grüße aus Köln | Mo 02.12.2024 09:15"),
        QStringLiteral("Ute Schönfeld | anna@mailvane.example | Schöne Grüße vom Bodensee | Di 14.11.2023 16:00"),
        QStringLiteral("François Lefèvre | anna@mailvane.example | „Angebot“ für Sie | Di 03.12.2024 17:45"),
        QStringLiteral("Buchhaltung | anna@mailvane.example | Rechnung März | Mi 04.12.2024 07:00"),
        QStringLiteral("Müller, Grete | anna@mailvane.example (+2) | Protokoll der Sitzung – lang | Do 05.12.2024 16:20"),
    };
    QCOMPARE(rows, expected);

    // The long one previews readable and says that it goes on.
    w.DoubleClickRow(5);
    QVERIFY(QTest::qWaitFor([&] { return w.form.PreviewWindow() != nullptr; }, 5000));
    BodyForm* preview = w.form.PreviewWindow();
    QVERIFY(QTest::qWaitFor([&] { return preview->Text().contains(QStringLiteral("Zeile 1:")); }, 5000));
    const QString text = preview->Text();
    QVERIFY2(text.startsWith(QStringLiteral("Von: \"Müller, Grete\" <grete@beispiel.example>\n"))
                 || text.startsWith(QStringLiteral("Von: Müller, Grete <grete@beispiel.example>\n")),
             qPrintable(text.left(200)));
    QVERIFY(text.contains(QStringLiteral("Zeile 1: Übermorgen wird es größer.\nZeile 2:")));
    QVERIFY(text.endsWith(QStringLiteral("… (Die Nachricht geht weiter; geholt wurden nur die ersten 200 Zeilen der Nachricht, wie sie gesendet wurde.)")));
    QVERIFY(!text.contains(QStringLiteral("Zeile 300")));
}

void TestMainWindow::unloadSavesPositionAndSendsNoQuit()
{
    Window w;
    QVERIFY(w.Read({Message(1, 10)}));
    w.form.move(140, 90);
    QTest::qWait(20);
    const QPoint at = w.form.pos();
    QTest::mouseClick(w.form.Button(MainButton::Quit), Qt::LeftButton);
    QVERIFY(w.form.Unloaded());
    QVERIFY(!w.form.isVisible());
    QTest::qWait(50);
    QVERIFY(!w.server.Commands().contains("QUIT"));
    QSettings s("Orbeck Software", "Mailvane");
    QCOMPARE(s.value("_Top").toString().toDouble(), at.y() * 15.0);
    QCOMPARE(s.value("_Left").toString().toDouble(), at.x() * 15.0);
}

// The next start opens the window at the size it was closed with, laid out for it.
void TestMainWindow::unloadSavesTheSize()
{
    QSize design, closedAt;
    QRect list;
    {
        Window w;
        design = w.form.size();
        list = w.form.MessageList->geometry();
        w.form.resize(design + QSize(100, 60));
        QTRY_COMPARE(w.form.size(), design + QSize(100, 60));
        closedAt = w.form.size();
        QTest::mouseClick(w.form.Button(MainButton::Quit), Qt::LeftButton);
        QVERIFY(w.form.Unloaded());
    }
    FakeNet net;
    MainWindow again(&net);
    again.Load(QString());
    QCOMPARE(again.size(), closedAt);
    QCOMPARE(again.minimumSize(), design);
    QCOMPARE(again.MessageList->width(), list.width() + 100);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), closedAt);
    QCOMPARE(again.MessageList->width(), list.width() + 100);
}

void TestMainWindow::layoutFollowsTheWindow()
{
    Window w;
    const QSize design = w.form.size();
    QCOMPARE(design, QSize(TwipsToPixels(MainWindowDesign::WidthTwips), TwipsToPixels(MainWindowDesign::HeightTwips)));
    const QRect list = w.form.MessageList->geometry(), buttons = w.form.MainButtonBar->geometry(),
                log = w.form.LogView->geometry();
    const int logFrameTop = w.form.LogFrame->y();
    QList<int> columns;
    for (int c = 0; c < 6; ++c)
        columns << w.form.MessageList->columnWidth(c);

    // 300 x 450 twips larger: the list and the log grow (two thirds of the height to
    // the list, a third to the log), the button block moves.
    w.form.resize(design + QSize(20, 30));
    QCOMPARE(w.form.MessageList->geometry(), list.adjusted(0, 0, 20, 20));
    QCOMPARE(w.form.MainButtonBar->geometry(), buttons.translated(20, 30));
    QCOMPARE(w.form.LogView->geometry(), log.adjusted(0, 0, 20, 10));
    QCOMPARE(w.form.LogFrame->y(), logFrameTop + 20);
    QCOMPARE(w.form.MessageList->columnWidth(0), columns[0]);
    // A third of the growth each: 100 twips more. (The subject column starts narrower
    // than its design width by what the decoded date column needs.)
    for (int c = 1; c <= 3; ++c)
        QCOMPARE(w.form.MessageList->columnWidth(c), TwipsToPixels(PixelsToTwips(columns[c]) + 100));
    QCOMPARE(w.form.MessageList->columnWidth(1), TwipsToPixels(MainWindowDesign::ColumnTwips[1] + 100));
    QCOMPARE(w.form.MessageList->columnWidth(5), columns[5]);
    QCOMPARE(w.form.StatusBar->geometry().bottom(), w.form.height() - 1);

    // Back to the design size, after many steps: nothing has drifted.
    for (int i = 0; i < 25; ++i)
        w.form.resize(design + QSize(37 * i % 200, 23 * i % 150));
    w.form.resize(design);
    QCOMPARE(w.form.MessageList->geometry(), list);
    QCOMPARE(w.form.MainButtonBar->geometry(), buttons);
    for (int c = 0; c < 6; ++c)
        QCOMPARE(w.form.MessageList->columnWidth(c), columns[c]);
    // Never smaller than designed.
    w.form.resize(design - QSize(100, 100));
    QVERIFY(w.form.width() >= design.width() && w.form.height() >= design.height());
}

// F1 asks for the help from anywhere in the window: the help opens, or a box says why
// it cannot (the test's own folder may hold no help).
void TestMainWindow::helpKey()
{
    Window w;
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    RecordingOpener opener;
    ModalDriver boxes;
    w.form.MessageList->setFocus();
    QTest::keyClick(w.form.MessageList, Qt::Key_F1);
    QVERIFY(QTest::qWaitFor([&] { return !opener.Opened.isEmpty() || !boxes.Texts.isEmpty(); }, 2000));
    if (opener.Opened.isEmpty())
        QCOMPARE(boxes.Texts, QStringList{"Die Online-Hilfe konnte leider nicht gefunden werden ..."});
    else
        QVERIFY(opener.Opened.first().toLocalFile().endsWith(".html"));
}

// A listing and a deletion pass that the server stalls: the button and Esc end them,
// without QUIT, and the button goes when the session is over.
void TestMainWindow::cancelByEscapeAndButton()
{
    Window w;
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QVERIFY(!w.form.CancelButton->isVisible());
    QVERIFY(w.Read({Message(1, 10), Message(2, 20), Message(3, 30)}));
    QVERIFY(!w.form.CancelButton->isVisible());

    w.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c == "LIST 2" || c == "DELE 2")
            return QList<QByteArray>{};
        return std::nullopt;
    });
    // Stalled listing: Esc.
    w.server.ClearCommands();
    w.form.Engine->StartSession();
    QVERIFY(QTest::qWaitFor([&] { return w.server.Commands().contains("LIST 2"); }, 5000));
    QVERIFY(w.form.CancelButton->isVisible());
    w.form.MessageList->setFocus();
    QTest::keyClick(w.form.MessageList, Qt::Key_Escape);
    QCOMPARE(w.form.StatusText->text(), " Abgebrochen");
    QVERIFY(!w.form.CancelButton->isVisible());
    QCOMPARE(w.form.Engine->List()->RowCount(), 1);

    // Stalled deletion: the button.
    w.server.SetResponder({});
    QVERIFY(w.Read({Message(1, 10), Message(2, 20), Message(3, 30)}));
    w.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c == "DELE 2")
            return QList<QByteArray>{};
        return std::nullopt;
    });
    w.form.Engine->List()->SetCheckedRange({1, 2}, true);
    w.server.ClearCommands();
    w.form.Engine->DeleteMarked();
    QVERIFY(QTest::qWaitFor([&] { return w.server.Commands().contains("DELE 2"); }, 5000));
    QVERIFY(w.form.CancelButton->isVisible());
    QTest::mouseClick(w.form.CancelButton, Qt::LeftButton);
    QVERIFY(!w.form.CancelButton->isVisible());
    QTest::qWait(50);
    QVERIFY(!w.server.Commands().contains("QUIT"));
    QCOMPARE(w.server.Messages().size(), 3);
}

// Switching to the header cells as received and back changes the date column's
// width; the subject column takes up the difference at any window size, so the
// columns go on filling the list as before.
void TestMainWindow::columnsFillTheListAfterTheRawSwitch()
{
    Window w;
    const auto columnsWidth = [&] {
        int sum = 0;
        for (int c = 0; c < MessageListModel::CellUnused; ++c)
            sum += w.form.MessageList->columnWidth(c);
        return sum;
    };
    const QSize design = w.form.size();
    const int atDesign = columnsWidth();
    w.form.resize(design + QSize(60, 30));
    QCOMPARE(columnsWidth(), atDesign + 60);

    for (bool raw : {true, false, true}) {
        w.form.SetRawHeaders(raw);
        QCOMPARE(columnsWidth(), atDesign + 60);
    }
    // Later resizes start from the switched widths.
    w.form.resize(design + QSize(120, 30));
    QCOMPARE(columnsWidth(), atDesign + 120);
    w.form.SetRawHeaders(false);
    QCOMPARE(columnsWidth(), atDesign + 120);
    w.form.resize(design);
    QCOMPARE(columnsWidth(), atDesign);
}

namespace {

QImage Look(QWidget* w)
{
    return w->grab().toImage();
}

bool FocusShown(QWidget* w)
{
    QStyleOption option;
    option.initFrom(w);
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

} // namespace

// Windows driven by keyboard show where the next key goes before any Tab was pressed.
void TestMainWindow::focusVisibleFromTheStart()
{
    Window w;
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QPushButton* login = w.form.Button(MainButton::Login);
    QCOMPARE(QApplication::focusWidget(), login);
    QVERIFY(FocusShown(login));
    const QImage focused = Look(login);
    w.form.Button(MainButton::Help)->setFocus();
    QVERIFY(!login->hasFocus());
    QVERIFY(Look(login) != focused);

    LoginForm dialog(w.form.Engine, &w.form);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The offscreen platform does not always hand the focus over to a new window.
    QApplication::setActiveWindow(&dialog);
    dialog.PasswordBox->setFocus();
    QVERIFY(FocusShown(dialog.PasswordBox));
    QPushButton* ok = dialog.OkButton;
    const QImage idle = Look(ok);
    QTest::keyClick(dialog.PasswordBox, Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.SecurityChoice);
    QTest::keyClick(dialog.SecurityChoice, Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), ok);
    // The next Enter logs in, and the button shows that it has the focus.
    QVERIFY(FocusShown(ok));
    QVERIFY(Look(ok) != idle);
    dialog.close();

    BodyForm preview(nullptr);
    preview.show();
    preview.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    QVERIFY(preview.focusWidget());
    QVERIFY(FocusShown(preview.focusWidget()));
}

void TestMainWindow::tickBarLooksLikeABar()
{
    Window w;
    QProgressBar* bar = w.form.TickBar;
    QCOMPARE(bar->toolTip(), "Zeit bis zum Abbruch, wenn der Server nicht antwortet");
    QCOMPARE(bar->value(), 0);

    // Idle, the bar is no blank box: an empty text field of its size looks different.
    QLineEdit field(bar->parentWidget());
    field.setGeometry(bar->geometry().translated(0, bar->height() + 4));
    field.show();
    const QImage idle = Look(bar);
    const QImage blank = Look(&field);
    const QPoint middle(idle.width() / 2, idle.height() / 2);
    QVERIFY(idle.pixelColor(middle) != blank.pixelColor(middle));

    // The behaviour stays: the engine's value fills the bar from the left.
    w.form.SetTickBarValue(45);
    QCOMPARE(bar->value(), 45);
    const QImage half = Look(bar);
    const QPoint quarter(idle.width() / 4, idle.height() / 2);
    QVERIFY(half.pixelColor(quarter) != idle.pixelColor(quarter));
    QCOMPARE(half.pixelColor(QPoint(idle.width() * 3 / 4, idle.height() / 2)),
             idle.pixelColor(QPoint(idle.width() * 3 / 4, idle.height() / 2)));
}

void TestMainWindow::wholeRoundAgainstDovecot()
{
    // Log in through the dialog over SSL/TLS (the choice a first start proposes),
    // trust the server's certificate in the certificate dialog, read, mark two rows,
    // delete, and look again: the second login accepts the certificate silently.
    DovecotServer server;
    server.SetTls(true);
    server.SetPassword("Fenster-7!");
    QString error;
    QVERIFY2(server.Start(&error), qPrintable(error));
    QVERIFY2(server.Mailbox().Write(GenerateVariedMessages(12, 3), &error), qPrintable(error));
    Window w;

    ModalDriver boxes;
    boxes.Then([&](QWidget* modal) {
        auto* login = qobject_cast<LoginForm*>(modal);
        QVERIFY(login);
        QCOMPARE(login->SecurityChoice->currentText(), "SSL/TLS");
        login->ServerNameBox->setText(QString("%1:%2").arg(server.Host()).arg(server.TlsPort()));
        login->MailboxNameBox->setText(server.User());
        login->PasswordBox->setText(server.Password());
        QTest::mouseClick(login->OkButton, Qt::LeftButton);
    });
    // The test CA is unknown to the system, so the dialog asks.
    QString shownCertificate;
    boxes.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<CertificateForm*>(modal);
        QVERIFY(dialog);
        shownCertificate = dialog->DetailsText();
        QTest::mouseClick(dialog->TrustButton, Qt::LeftButton);
    });
    QTest::mouseClick(w.form.Button(MainButton::Login), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return w.form.Engine->List()->RowCount() == 12 && w.form.Engine->ListComplete(); },
                            15000));
    QVERIFY2(shownCertificate.contains(QString("Das Zertifikat des Servers 127.0.0.1 (Port %1) konnte nicht "
                                               "bestätigt werden.").arg(server.TlsPort())),
             qPrintable(shownCertificate));
    QVERIFY(shownCertificate.contains("Der Aussteller des Zertifikats ist unbekannt."));
    const QString fingerprint = Sha256Fingerprint(server.Certificates().Certificate(TestCertificates::Valid));
    // Four lines of eight pairs.
    for (int line = 0; line < 4; ++line)
        QVERIFY(shownCertificate.contains(fingerprint.mid(line * 24, 23)));
    QCOMPARE(QSettings("Orbeck Software", "Mailvane").value(QString("TrustedCertificates/127.0.0.1:%1").arg(server.TlsPort())).toString(),
             fingerprint);
    QVERIFY(w.form.Engine->LogText().contains("--> TLS: TLSv1."));
    QCOMPARE(w.form.ListFrame->title(), "Nachrichtenübersicht (12)");
    // A first start lets go of the mailbox once it is read (Dovecot gives ids): the
    // session and its lock are gone, the list stays, a new login is possible.
    QVERIFY(QTest::qWaitFor([&] { return w.form.Engine->IsIdle(); }, 5000));
    QVERIFY(!w.form.StatusLock->isVisible());
    QVERIFY(w.form.Button(MainButton::Login)->isEnabled());
    QVERIFY(w.form.Button(MainButton::Delete)->isEnabled());
    QVERIFY2(w.form.StatusText->text().endsWith("Abgemeldet, Markierungen bleiben erhalten"),
             qPrintable(w.form.StatusText->text()));

    // Select rows 4 and 9 with the mouse, Enter marks them.
    MessageListModel* list = w.form.Engine->List();
    const QString gone1 = list->CellText(4, 3) + "|" + list->CellText(4, 5);
    const QString gone2 = list->CellText(9, 3) + "|" + list->CellText(9, 5);
    QTest::mouseClick(w.form.MessageList->viewport(), Qt::LeftButton, {}, w.RowPoint(4));
    QTest::mouseClick(w.form.MessageList->viewport(), Qt::LeftButton, Qt::ControlModifier, w.RowPoint(9));
    QTest::keyClick(w.form.MessageList, Qt::Key_Return);
    QVERIFY(list->IsChecked(4) && list->IsChecked(9));
    int marked = 0;
    for (int pos = 1; pos <= 12; ++pos)
        marked += list->IsChecked(pos) ? 1 : 0;
    QCOMPARE(marked, 2);

    boxes.Answer("Ja");
    QTest::mouseClick(w.form.Button(MainButton::Delete), Qt::LeftButton);
    // The deletion opens a session of its own (the certificate is trusted silently now)
    // and the mailbox is read again.
    QVERIFY(QTest::qWaitFor([&] { return list->RowCount() == 10 && w.form.Engine->IsIdle(); }, 15000));
    QVERIFY2(boxes.Unexpected.isEmpty(), qPrintable(boxes.Unexpected.join('|')));
    for (int pos = 1; pos <= 10; ++pos) {
        const QString row = list->CellText(pos, 3) + "|" + list->CellText(pos, 5);
        QVERIFY(row != gone1 && row != gone2);
    }
    const QString maildir = server.MaildirPath();
    QVERIFY(QTest::qWaitFor([&] {
        return QDir(maildir + "/cur").entryList(QDir::Files).size() + QDir(maildir + "/new").entryList(QDir::Files).size() == 10;
    }, 5000));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
