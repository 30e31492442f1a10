/*
 * Tests the about window and the functions behind it. The text builders AboutText, UpdateLink and
 * SupportMailLink, and IsSmallScreen, are checked row by row from data functions. The window
 * returned by ShowAboutWindow is then checked for layout, focus, centring, clicks, closing and
 * reuse. Clicks land in the Recorder member, whose Opened list init empties before each test, so a
 * test compares only the URLs its own clicks produced. cleanup closes every visible InfoForm and
 * finishes pending deletes, so each test starts with no window.
 */
#include "InfoForm.h"

#include "BannerPicture.h"
#include "OsVersion.h"
#include "RecordingOpener.h"
#include "Shell.h"
#include "TextUtil.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTest>

#include <optional>

// These declarations let addColumn and QFETCH carry VersionNumbers and std::optional<InfoButton>
// as test data columns.
Q_DECLARE_METATYPE(VersionNumbers)
Q_DECLARE_METATYPE(std::optional<InfoButton>)

class TestInfoForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aboutText_data();
    void aboutText();
    void updateLink_data();
    void updateLink();
    void supportMailLink_data();
    void supportMailLink();
    void supportMailNamesTheRunningSystem();
    void smallScreen_data();
    void smallScreen();

    void windowShowsTheTextAndTheButtonRow();
    void windowIsCentredOnTheScreen();
    void focusShownFromTheStart();
    void clicksOpenTheirTargets_data();
    void clicksOpenTheirTargets();
    void closeButtonUnloadsTheWindow();
    void escapeUnloadsTheWindow();
    void showAboutWindowKeepsOneWindow();

private:
    // No click in this test may ever reach a real browser or mail program.
    RecordingOpener Recorder;
};

namespace {

// Only visible top-level InfoForm widgets are counted, so a closed form that is still awaiting
// deletion does not count as open.
QList<InfoForm*> OpenInfoForms()
{
    QList<InfoForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<InfoForm*>(w); form && !form->isHidden())
            forms.append(form);
    return forms;
}

// The expected text after the first line; aboutText checks it for every revision row.
const QString SecondParagraph = QStringLiteral(
    "Mailvane gehört zu einer ganzen Serie von nützlichen, kleinen Helfern im PC-Alltag. "
    "Interesse? Weitere Infos gibt es im Internet unter WWW.ORBECK.EXAMPLE. Mit einem Klick auf "
    "den Taster links unten können Sie sich direkt verbinden lassen ...");

} // namespace

void TestInfoForm::init()
{
    // Tests compare the whole Opened list against exactly their own clicks, so URLs left from an
    // earlier test would fail them.
    Recorder.Opened.clear();
}

void TestInfoForm::cleanup()
{
    // Closing a form leads to its deletion, as the close tests show by waiting for a QPointer to
    // go null.
    for (InfoForm* form : OpenInfoForms())
        form->close();
    // The deferred deletes are delivered now, so a closed window cannot survive into the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestInfoForm::aboutText_data()
{
    QTest::addColumn<VersionNumbers>("version");
    QTest::addColumn<QString>("firstLine");

    // Revisions 8 and 99 both show only "V3.10", while revision 120 shows "V3.10a".
    QTest::newRow("revision 8") << VersionNumbers{3, 10, 8}
                                << QString::fromUtf8("Mailvane (V3.10) – Komplette eMail-Pflege ohne Download");
    QTest::newRow("revision 99") << VersionNumbers{3, 10, 99}
                                 << QString::fromUtf8("Mailvane (V3.10) – Komplette eMail-Pflege ohne Download");
    QTest::newRow("revision 120 as a letter")
        << VersionNumbers{3, 10, 120}
        << QString::fromUtf8("Mailvane (V3.10a) – Komplette eMail-Pflege ohne Download");
}

void TestInfoForm::aboutText()
{
    QFETCH(VersionNumbers, version);
    QFETCH(QString, firstLine);

    // Two bare carriage returns between the parts, and an en dash, not a hyphen.
    QCOMPARE(AboutText(version), firstLine + QStringLiteral("\r\r") + SecondParagraph);
}

void TestInfoForm::updateLink_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("product");
    QTest::addColumn<VersionNumbers>("version");
    QTest::addColumn<QString>("osVersion");
    QTest::addColumn<QString>("expected");

    // The update link keeps the revision as a number: 3, 10, 120 gives ver=3.10.120, not the
    // letter form used in the about text.
    QTest::newRow("numeric revision, not a letter")
        << "www.orbeck.example" << "Mailvane" << VersionNumbers{3, 10, 120} << "6.1.601"
        << "www.orbeck.example/?find_update&app=mailvane&ver=3.10.120&win=6.1.601";
    QTest::newRow("everything lower case")
        << "WWW.Orbeck.EXAMPLE" << "MAILVANE" << VersionNumbers{1, 0, 0} << "10.0.19045"
        << "www.orbeck.example/?find_update&app=mailvane&ver=1.0.0&win=10.0.19045";
}

void TestInfoForm::updateLink()
{
    QFETCH(QString, address);
    QFETCH(QString, product);
    QFETCH(VersionNumbers, version);
    QFETCH(QString, osVersion);
    QFETCH(QString, expected);

    QCOMPARE(UpdateLink(address, product, version, osVersion), expected);
}

void TestInfoForm::supportMailLink_data()
{
    QTest::addColumn<VersionNumbers>("version");
    QTest::addColumn<QString>("osName");
    QTest::addColumn<QString>("osVersion");
    QTest::addColumn<QString>("expected");

    // The subject uses the same "(V3.10)" or "(V3.10a)" form as the about text, followed by
    // "unter", the system name and the system version.
    QTest::newRow("revision 8 on Linux")
        << VersionNumbers{3, 10, 8} << "Linux" << "6.1.0"
        << "mailto:support@orbeck.example?subject=Ihre Software Mailvane (V3.10) unter Linux 6.1.0";
    QTest::newRow("revision 120 on Windows")
        << VersionNumbers{3, 10, 120} << "Windows" << "6.1.601"
        << "mailto:support@orbeck.example?subject=Ihre Software Mailvane (V3.10a) unter Windows 6.1.601";
}

void TestInfoForm::supportMailLink()
{
    QFETCH(VersionNumbers, version);
    QFETCH(QString, osName);
    QFETCH(QString, osVersion);
    QFETCH(QString, expected);
    QCOMPARE(SupportMailLink(version, osName, osVersion), expected);
}

// The subject tells the maker which system the program runs on; a Linux user's mail
// must not claim Windows.
void TestInfoForm::supportMailNamesTheRunningSystem()
{
    // Called without arguments, the link describes the system the test actually runs on.
    const QString link = SupportMailLink();
#ifdef Q_OS_LINUX
    QVERIFY2(link.endsWith(QStringLiteral(" unter Linux ") + GetOsVersionText()), qPrintable(link));
#endif
    // This holds on every platform, since the name and version come from the same helpers the link
    // uses.
    QVERIFY2(link.contains(QStringLiteral(" unter ") + GetOsName() + u' ' + GetOsVersionText()), qPrintable(link));
}

void TestInfoForm::smallScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("small");

    // A screen counts as small when either side is at most 640 wide or 480 high: 1024 x 480 is
    // small because of its height alone, while 641 x 481 is not.
    QTest::newRow("640 x 480") << QSize(640, 480) << true;
    QTest::newRow("wide but 480 high") << QSize(1024, 480) << true;
    QTest::newRow("high but 640 wide") << QSize(640, 1024) << true;
    QTest::newRow("641 x 481") << QSize(641, 481) << false;
    QTest::newRow("800 x 600") << QSize(800, 600) << false;
}

void TestInfoForm::smallScreen()
{
    QFETCH(QSize, screen);
    QFETCH(bool, small);
    QCOMPARE(IsSmallScreen(screen), small);
}

void TestInfoForm::windowShowsTheTextAndTheButtonRow()
{
    InfoForm* form = ShowAboutWindow();

    QCOMPARE(form->windowTitle(), QStringLiteral("Mailvane - Info"));
    // The label shows AboutText with each \r turned into \n, so the pair of carriage returns
    // becomes one blank line.
    QCOMPARE(form->AboutLabel->text(), AboutText().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    // Fixed dialog frame: one size, no minimise or maximise box.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    // A window with equal minimum and maximum size cannot be resized by the user.
    QVERIFY(!(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    const QStringList captions = {"Orbeck besuchen",
                                  "Auf Orbeck nach neuer &Version dieser Software suchen",
                                  "&E-Mail an Orbeck schreiben", "&Schliessen"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(form->Buttons[i]->text(), captions[i]);
        QVERIFY(!form->Buttons[i]->isDefault());
        if (i > 0) {
            // One row, left to right, tabbed through in the same order, under the line.
            QCOMPARE(form->Buttons[i]->y(), form->Buttons[0]->y());
            // Each button starts at or after the previous button's right edge, so no two buttons
            // overlap.
            QVERIFY(form->Buttons[i]->x() >= form->Buttons[i - 1]->geometry().right());
            QCOMPARE(form->Buttons[i - 1]->nextInFocusChain(), form->Buttons[i]);
        }
    }
    // The whole row sits below the separator, and the last button ends inside the window's width.
    QVERIFY(form->Buttons[0]->y() > form->Separator->geometry().bottom());
    QVERIFY(form->Buttons[3]->geometry().right() < form->width());
    QVERIFY(form->Button(InfoButton::Website)->toolTip().endsWith(QStringLiteral("www.orbeck.example")));
    QVERIFY(form->AboutBanner->IsValid());
}

// The window is driven by keyboard too: the button that has the focus shows it before
// any Tab was pressed.
void TestInfoForm::focusShownFromTheStart()
{
    InfoForm* form = ShowAboutWindow();
    // The offscreen platform does not always hand the focus over to a new window.
    QApplication::setActiveWindow(form);
    QWidget* focused = form->focusWidget();
    QVERIFY(focused);
    QVERIFY(focused->hasFocus());
    QStyleOption option;
    option.initFrom(focused);
    // State_KeyboardFocusChange in the style option is what makes the style draw the focus frame
    // before any Tab is pressed.
    QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));
}

void TestInfoForm::windowIsCentredOnTheScreen()
{
    InfoForm* form = ShowAboutWindow();
    const QRect area = form->screen()->geometry();
    const QRect frame = form->frameGeometry();
    // On a small screen the window is not centred; its frame sits at the screen's top-left corner.
    if (IsSmallScreen(area.size())) {
        QCOMPARE(frame.topLeft(), area.topLeft());
        return;
    }
    // Equal margins on both sides, give or take the pixel lost in halving.
    QVERIFY(qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1);
    QVERIFY(qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1);
}

void TestInfoForm::clicksOpenTheirTargets_data()
{
    QTest::addColumn<std::optional<InfoButton>>("button"); // none: the picture
    QTest::addColumn<QUrl>("expected");

    const QUrl maker("https://www.orbeck.example");
    QTest::newRow("web-site button") << std::optional(InfoButton::Website) << maker;
    QTest::newRow("picture") << std::optional<InfoButton>() << maker;
    QTest::newRow("update button")
        << std::optional(InfoButton::Update)
        << QUrl("https://www.orbeck.example/?find_update&app=mailvane&ver=" + GetVersionText(1)
                + "&win=" + GetOsVersionText());

    // The mail URL is built with QUrl setters, so it compares equal to the QUrl the recorder
    // stores; the subject contains spaces.
    QUrl mail;
    mail.setScheme("mailto");
    mail.setPath("support@orbeck.example");
    mail.setQuery("subject=Ihre Software Mailvane" + GetVersionText(256) + " unter " + GetOsName() + ' '
                  + GetOsVersionText());
    QTest::newRow("mail button") << std::optional(InfoButton::Mail) << mail;
}

void TestInfoForm::clicksOpenTheirTargets()
{
    QFETCH(std::optional<InfoButton>, button);
    QFETCH(QUrl, expected);

    InfoForm* form = ShowAboutWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // An empty optional selects the banner picture. The cast gives both branches of ?: the same
    // type.
    QWidget* target = button ? static_cast<QWidget*>(form->Button(*button)) : form->AboutBanner;
    QTest::mouseClick(target, Qt::LeftButton);

    // One click records exactly one URL.
    QCOMPARE(Recorder.Opened, QList<QUrl>{expected});
    // Opening a link leaves the window open.
    QCOMPARE(OpenInfoForms(), QList<InfoForm*>{form});
}

void TestInfoForm::closeButtonUnloadsTheWindow()
{
    // The QPointer becomes null once the form is deleted, and QTRY_VERIFY runs the event loop
    // until that happens or it times out.
    QPointer<InfoForm> form = ShowAboutWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(form->Button(InfoButton::Close), Qt::LeftButton);

    QTRY_VERIFY(form.isNull());
    // Closing the window must not open anything.
    QCOMPARE(Recorder.Opened, QList<QUrl>());
}

void TestInfoForm::escapeUnloadsTheWindow()
{
    QPointer<InfoForm> form = ShowAboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // From whichever button has the focus.
    form->Button(InfoButton::Update)->setFocus();
    // Escape is sent to a button rather than to the form itself, so the key has to work whichever
    // child has the focus.
    QTest::keyClick(form->Button(InfoButton::Update), Qt::Key_Escape);

    QTRY_VERIFY(form.isNull());
    QCOMPARE(Recorder.Opened, QList<QUrl>());
}

void TestInfoForm::showAboutWindowKeepsOneWindow()
{
    InfoForm* first = ShowAboutWindow();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Marks that a second load step would wipe out.
    first->move(7, 9);
    first->AboutLabel->setText(QStringLiteral("unchanged"));

    // Another window takes activation, so that the second ShowAboutWindow call must bring the
    // existing form back to the front, as checked below.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    InfoForm* second = ShowAboutWindow();
    // The same object is returned, and its moved position and changed text are intact, so no
    // second load step ran.
    QCOMPARE(second, first);
    QCOMPARE(OpenInfoForms(), QList<InfoForm*>{first});
    QCOMPARE(second->pos(), QPoint(7, 9));
    QCOMPARE(second->AboutLabel->text(), QStringLiteral("unchanged"));
    QTRY_VERIFY(second->isActiveWindow());

    // After closing, the next opening loads a fresh window.
    QPointer<InfoForm> closed = second;
    second->close();
    QTRY_VERIFY(closed.isNull());
    InfoForm* third = ShowAboutWindow();
    QCOMPARE(OpenInfoForms(), QList<InfoForm*>{third});
    // The new window shows the real about text again, not the "unchanged" mark set on the old one.
    QCOMPARE(third->AboutLabel->text(), AboutText().replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

QTEST_MAIN(TestInfoForm)
#include "tst_infoform.moc"
