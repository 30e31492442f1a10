#include "MainWindowDesign.h"
#include "ProportionalLayout.h"
#include "Twips.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <memory>

using namespace ProportionalLayout;
namespace Design = MainWindowDesign;

namespace {

// A top-level window wired like the main window: every resize goes to the layout.
// It does not skip the minimized state itself, so the tests see whether the layout
// does.
class DesignForm : public QWidget
{
public:
    bool wired = true;
    FormLayout resizer;

    void ResizeForm(ResizeMode mode) { resizer.ResizeForm(this, mode); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (wired)
            ResizeForm(ResizeMode::Apply);
    }
};

// A design box grown or moved by the given twips.
QRect Grown(const Design::TwipsBox& box, double left, double top, double width, double height)
{
    return TwipsRect(box.Left + left, box.Top + top, box.Width + width, box.Height + height);
}

// The main window's controls at their design places and under their names, with one
// control inside each frame and a status bar that no rule touches.
struct Fixture
{
    std::unique_ptr<DesignForm> form = std::make_unique<DesignForm>();
    QGroupBox* listFrame = nullptr;
    QTreeView* messageList = nullptr;
    QFrame* selectionButtonBar = nullptr;
    QGroupBox* logFrame = nullptr;
    QTextEdit* logView = nullptr;
    QFrame* tickBarAndBannerFrame = nullptr;
    QProgressBar* tickBar = nullptr;
    QFrame* mainButtonBar = nullptr;
    QPushButton* button = nullptr;
    QStatusBar* statusBar = nullptr;

    Fixture()
    {
        QWidget* f = form.get();
        f->resize(TwipsToPixels(Design::WidthTwips), TwipsToPixels(Design::HeightTwips));

        listFrame = Placed(new QGroupBox(QStringLiteral("Nachrichtenübersicht"), f), Design::ListFrame);
        messageList = Placed(new QTreeView(listFrame), Design::MessageList);
        auto* model = new QStandardItemModel(0, int(Design::ColumnTwips.size()), messageList);
        messageList->setModel(model);
        for (int c = 0; c < int(Design::ColumnTwips.size()); ++c)
            messageList->header()->resizeSection(c, TwipsToPixels(Design::ColumnTwips[c]));
        selectionButtonBar = Placed(new QFrame(listFrame), Design::SelectionButtonBar);

        logFrame = Placed(new QGroupBox(QStringLiteral("Kommunikationsprotokoll"), f), Design::LogFrame);
        logView = Placed(new QTextEdit(logFrame), Design::LogView);

        tickBarAndBannerFrame = Placed(new QFrame(f), Design::TickBarAndBannerFrame);
        tickBar = Placed(new QProgressBar(tickBarAndBannerFrame), Design::TickBar);

        // Any control inside a frame travels with the frame and keeps its own place.
        mainButtonBar = Placed(new QFrame(f), Design::MainButtonBar);
        button = new QPushButton(QStringLiteral("Bei &POP3-Server anmelden"), mainButtonBar);
        button->setGeometry(TwipsRect(0, 0, 3015, 375));

        statusBar = Placed(new QStatusBar(f), Design::StatusBar);
    }

    // Records the design geometry and shows the window, as the main window's load does.
    void Load()
    {
        form->ResizeForm(ResizeMode::Record);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Sets the window's client size to the design size plus the given growth.
    void Grow(double widthTwips, double heightTwips)
    {
        const QSize size(TwipsToPixels(Design::WidthTwips + widthTwips),
                         TwipsToPixels(Design::HeightTwips + heightTwips));
        form->resize(size);
        QTRY_COMPARE(form->size(), size.expandedTo(form->minimumSize()));
    }

    int ColumnWidth(int column) const { return messageList->header()->sectionSize(column); }

    // Everything the layout may touch, for comparing whole states.
    QList<QRect> Snapshot() const
    {
        QList<QRect> all = {listFrame->geometry(),  messageList->geometry(),           selectionButtonBar->geometry(),
                            logFrame->geometry(),   logView->geometry(),               tickBarAndBannerFrame->geometry(),
                            mainButtonBar->geometry(), tickBar->geometry(), button->geometry(),
                            statusBar->geometry()};
        for (int c = 0; c < int(Design::ColumnTwips.size()); ++c)
            all.append(QRect(messageList->header()->sectionPosition(c), 0, ColumnWidth(c), 0));
        return all;
    }

private:
    template <typename W>
    static W* Placed(W* w, const Design::Control& design)
    {
        w->setObjectName(QString::fromLatin1(design.Name));
        w->setGeometry(Design::TwipsRect(design.Box));
        return w;
    }
};

// Checks every control against the main window's rules for a growth of dw x dh
// twips over the design size.
void VerifyLayout(const Fixture& f, double dw, double dh)
{
    // The list takes two thirds of the height growth, the log below it the last third.
    const double listShare = double(TwoThirds) * dh, logShare = double(OneThird) * dh;
    QCOMPARE(f.listFrame->geometry(), Grown(Design::ListFrame.Box, 0, 0, dw, listShare));
    QCOMPARE(f.messageList->geometry(), Grown(Design::MessageList.Box, 0, 0, dw, listShare));
    QCOMPARE(f.logFrame->geometry(), Grown(Design::LogFrame.Box, 0, listShare, dw, logShare));
    QCOMPARE(f.logView->geometry(), Grown(Design::LogView.Box, 0, 0, dw, logShare));
    QCOMPARE(f.selectionButtonBar->geometry(), Grown(Design::SelectionButtonBar.Box, dw, listShare, 0, 0));
    // Between them the frames keep their design gaps (to a pixel of rounding): nothing
    // overlaps and no strip opens up, however tall the window.
    const int designGapAbove = TwipsToPixels(Design::LogFrame.Box.Top)
                               - TwipsToPixels(Design::ListFrame.Box.Top + Design::ListFrame.Box.Height);
    const int designGapBelow = TwipsToPixels(Design::MainButtonBar.Box.Top)
                               - TwipsToPixels(Design::LogFrame.Box.Top + Design::LogFrame.Box.Height);
    QCOMPARE(f.logFrame->y() - (f.listFrame->y() + f.listFrame->height()), designGapAbove);
    QVERIFY(qAbs(f.mainButtonBar->y() - (f.logFrame->y() + f.logFrame->height()) - designGapBelow) <= 1);
    QCOMPARE(f.mainButtonBar->geometry(), Grown(Design::MainButtonBar.Box, dw, dh, 0, 0));
    QCOMPARE(f.tickBarAndBannerFrame->geometry(), Grown(Design::TickBarAndBannerFrame.Box, 0, dh, 0, 0));

    // Sender, recipient and subject share the width growth in thirds.
    for (int c = 1; c <= 3; ++c)
        QCOMPARE(f.ColumnWidth(c), TwipsToPixels(Design::ColumnTwips[c] + dw / 3));

    // What the rules do not name stays as designed: the controls inside the frames
    // (they travel with their frame), the other columns, the status bar.
    for (int c : {0, 4, 5})
        QCOMPARE(f.ColumnWidth(c), TwipsToPixels(Design::ColumnTwips[c]));
    QCOMPARE(f.button->geometry(), TwipsRect(0, 0, 3015, 375));
    QCOMPARE(f.tickBar->geometry(), Design::TwipsRect(Design::TickBar.Box));
    QCOMPARE(f.statusBar->geometry(), Design::TwipsRect(Design::StatusBar.Box));
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void recordSurvivesTheUserNumberFormat_data();
    void recordSurvivesTheUserNumberFormat();

    void growthFollowsTheRules_data();
    void growthFollowsTheRules();

    void neverSmallerThanTheDesignSize_data();
    void neverSmallerThanTheDesignSize();

    void resizingToAndFroNeverDrifts();
    void minimizedChangesNothing();
    void applyBeforeRecordLeavesControlsAlone();

private:
    QLocale originalLocale;
};

void TestLayout::initTestCase()
{
    originalLocale = QLocale();
}

void TestLayout::cleanup()
{
    QLocale::setDefault(originalLocale);
}

void TestLayout::recordSurvivesTheUserNumberFormat_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    // "." groups thousands and "," is the decimal point.
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    // "," groups thousands.
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
    // A blank groups thousands and the minus sign is not the ASCII hyphen.
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden);
}

void TestLayout::recordSurvivesTheUserNumberFormat()
{
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);

    Fixture f;
    // A window on a monitor left of the primary one has a negative position.
    f.form->move(-150, 30);
    f.form->ResizeForm(ResizeMode::Record);

    // Whole twips without grouping, so widths above 999 read back whole. (arg() writes
    // plain digits, whatever the default locale.)
    const Design::TwipsBox frame = Design::ListFrame.Box;
    QCOMPARE(f.listFrame->property("Tag").toString(),
             QStringLiteral("%1:%2:%3:%4").arg(frame.Left).arg(frame.Top).arg(frame.Width).arg(frame.Height));
    const int subjectLeft = Design::ColumnTwips[0] + Design::ColumnTwips[1] + Design::ColumnTwips[2];
    QCOMPARE(f.messageList->property("ColumnTag3").toString(),
             QStringLiteral("%1:0:%2:0").arg(subjectLeft).arg(Design::ColumnTwips[3]));
    QCOMPARE(DesignWidth(f.form.get()), float(Design::WidthTwips));
    QCOMPARE(DesignHeight(f.form.get()), float(Design::HeightTwips));
    QCOMPARE(DesignLeft(f.form.get()), -2250.0f);
    QCOMPARE(DesignTop(f.form.get()), 450.0f);
    QCOMPARE(DesignColumnLeft(f.messageList, 1), float(Design::ColumnTwips[0]));
    QCOMPARE(DesignColumnWidth(f.messageList, 1), float(Design::ColumnTwips[1]));
    QCOMPARE(f.form->minimumSize(), f.form->size());

    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.Grow(300, 150);
    VerifyLayout(f, 300, 150);
}

void TestLayout::growthFollowsTheRules_data()
{
    QTest::addColumn<double>("dw");
    QTest::addColumn<double>("dh");
    QTest::newRow("300 x 150") << 300.0 << 150.0;
    QTest::newRow("width only") << 300.0 << 0.0;
    QTest::newRow("height only") << 0.0 << 150.0;
    // A growth whose third is not a whole pixel: 345 twips are 23 pixels.
    QTest::newRow("odd thirds") << 345.0 << 615.0;
    QTest::newRow("large") << 9000.0 << 4500.0;
}

void TestLayout::growthFollowsTheRules()
{
    QFETCH(double, dw);
    QFETCH(double, dh);

    Fixture f;
    f.Load();
    VerifyLayout(f, 0, 0);
    if (QTest::currentTestFailed())
        return;

    f.Grow(dw, dh);
    QCOMPARE(f.form->resizer.WidthDelta(), float(dw));
    QCOMPARE(f.form->resizer.HeightDelta(), float(dh));
    VerifyLayout(f, dw, dh);
}

void TestLayout::neverSmallerThanTheDesignSize_data()
{
    QTest::addColumn<double>("dw");
    QTest::addColumn<double>("dh");
    QTest::addColumn<bool>("keepMinimum");
    // Without the minimum size the layout's own guard has to put the window back,
    // as on a platform that lets a maximized window stay smaller.
    for (bool keep : {true, false}) {
        const char* how = keep ? "minimum size" : "layout alone";
        QTest::addRow("narrower, taller (%s)", how) << -300.0 << 150.0 << keep;
        QTest::addRow("wider, lower (%s)", how) << 300.0 << -150.0 << keep;
        QTest::addRow("narrower, lower (%s)", how) << -300.0 << -150.0 << keep;
    }
}

void TestLayout::neverSmallerThanTheDesignSize()
{
    QFETCH(double, dw);
    QFETCH(double, dh);
    QFETCH(bool, keepMinimum);

    Fixture f;
    f.Load();
    // Start from a grown window, so that the shrunk axis has to come back.
    f.Grow(600, 600);
    if (!keepMinimum)
        f.form->setMinimumSize(0, 0);

    f.form->resize(TwipsToPixels(Design::WidthTwips + dw), TwipsToPixels(Design::HeightTwips + dh));
    if (!keepMinimum)
        f.form->ResizeForm(ResizeMode::Apply); // in case the resize event has not come yet

    const double clampedW = qMax(dw, 0.0);
    const double clampedH = qMax(dh, 0.0);
    QTRY_COMPARE(f.form->size(), QSize(TwipsToPixels(Design::WidthTwips + clampedW),
                                       TwipsToPixels(Design::HeightTwips + clampedH)));
    QCOMPARE(f.form->resizer.WidthDelta(), float(clampedW));
    QCOMPARE(f.form->resizer.HeightDelta(), float(clampedH));
    VerifyLayout(f, clampedW, clampedH);
}

void TestLayout::resizingToAndFroNeverDrifts()
{
    Fixture f;
    f.Load();
    const QList<QRect> design = f.Snapshot();

    // Many sizes, most of them with thirds that fall between pixels.
    for (int i = 1; i <= 60; ++i)
        f.Grow(15.0 * ((i * 7) % 53), 15.0 * ((i * 11) % 37));
    // The user drags a column wider; the next resize gives it its share again.
    f.messageList->header()->resizeSection(2, 300);

    f.Grow(345, 195);
    Fixture once;
    once.Load();
    once.Grow(345, 195);
    QCOMPARE(f.Snapshot(), once.Snapshot());

    f.Grow(0, 0);
    QCOMPARE(f.Snapshot(), design);
}

void TestLayout::minimizedChangesNothing()
{
    Fixture f;
    f.Load();
    f.Grow(300, 150);
    const QList<QRect> grown = f.Snapshot();

    // A minimized window may report any size, even a tiny one; laying out for it
    // would throw the controls back to their design places.
    f.form->setMinimumSize(0, 0);
    f.form->setWindowState(Qt::WindowMinimized);
    QVERIFY(f.form->isMinimized());
    f.form->resize(40, 10);
    f.form->ResizeForm(ResizeMode::Apply);
    QCOMPARE(f.Snapshot(), grown);
    QCOMPARE(f.form->size(), QSize(40, 10));

    // Restored, the window lays out for its size again.
    f.form->setWindowState(Qt::WindowNoState);
    QVERIFY(!f.form->isMinimized());
    f.Grow(600, 300);
    f.form->ResizeForm(ResizeMode::Apply);
    VerifyLayout(f, 600, 300);
}

void TestLayout::applyBeforeRecordLeavesControlsAlone()
{
    // Qt delivers the resize event of a window's first show; if that comes before
    // the record, an empty record must not squeeze every control to nothing.
    Fixture f;
    const QList<QRect> design = f.Snapshot();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.form->resize(f.form->size() + QSize(20, 10));
    f.form->ResizeForm(ResizeMode::Apply);
    QCOMPARE(f.Snapshot(), design);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
