#include "ModresizeApp.h"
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

using namespace ModresizeApp;

namespace {

// The window's client area as designed: 9375 x 6225 twips.
constexpr int DesignWidthTwips = 9375;
constexpr int DesignHeightTwips = 6225;

// Design widths of the nine list columns, in twips.
constexpr int ColumnTwips[9] = {600, 1440, 1440, 3000, 1440, 800, 0, 0, 9};

// A top-level window wired like the main window: every resize goes to the layout.
// It does not skip the minimized state itself, so the tests see whether the layout
// does.
class DesignForm : public QWidget
{
public:
    bool wired = true;
    FormLayout resizer;

    void ResizeForm(int mode) { resizer.ResizeForm(this, mode); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (wired)
            ResizeForm(ApplyMode);
    }
};

// The main window's controls at their design places, with one control inside each
// frame and a status bar that no rule touches.
struct Fixture
{
    std::unique_ptr<DesignForm> form = std::make_unique<DesignForm>();
    QGroupBox* frame2 = nullptr;
    QTreeView* lv = nullptr;
    QFrame* frame4 = nullptr;
    QGroupBox* frame3 = nullptr;
    QTextEdit* t = nullptr;
    QFrame* frame6 = nullptr;
    QProgressBar* tickBar = nullptr;
    QFrame* frame5 = nullptr;
    QPushButton* btn0 = nullptr;
    QStatusBar* sbar = nullptr;

    Fixture()
    {
        QWidget* f = form.get();
        f->resize(TwipsToPixels(DesignWidthTwips), TwipsToPixels(DesignHeightTwips));

        frame2 = Named(new QGroupBox(QStringLiteral("Nachrichtenübersicht"), f), "Frame2");
        frame2->setGeometry(TwipsRect(60, 60, 9255, 3195));
        lv = Named(new QTreeView(frame2), "LV");
        lv->setGeometry(TwipsRect(120, 240, 9015, 2415));
        auto* model = new QStandardItemModel(0, 9, lv);
        lv->setModel(model);
        for (int c = 0; c < 9; ++c)
            lv->header()->resizeSection(c, TwipsToPixels(ColumnTwips[c]));
        frame4 = Named(new QFrame(frame2), "Frame4");
        frame4->setGeometry(TwipsRect(120, 2760, 9015, 315));

        frame3 = Named(new QGroupBox(QStringLiteral("Kommunikationsprotokoll"), f), "Frame3");
        frame3->setGeometry(TwipsRect(60, 3360, 9255, 1515));
        t = Named(new QTextEdit(frame3), "T");
        t->setGeometry(TwipsRect(120, 240, 9015, 1095));

        frame6 = Named(new QFrame(f), "Frame6");
        frame6->setGeometry(TwipsRect(60, 4980, 3195, 855));
        tickBar = new QProgressBar(frame6);
        tickBar->setGeometry(TwipsRect(0, 0, 3015, 375));

        frame5 = Named(new QFrame(f), "Frame5");
        frame5->setGeometry(TwipsRect(3660, 4980, 5655, 855));
        btn0 = new QPushButton(QStringLiteral("Bei &POP3-Server anmelden"), frame5);
        btn0->setGeometry(TwipsRect(0, 0, 3015, 375));

        sbar = new QStatusBar(f);
        sbar->setGeometry(TwipsRect(0, 5910, 9375, 315));
    }

    // Records the design geometry and shows the window, as the main window's load does.
    void Load()
    {
        form->ResizeForm(RecordMode);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Sets the window's client size to the design size plus the given growth.
    void Grow(double widthTwips, double heightTwips)
    {
        const QSize size(TwipsToPixels(DesignWidthTwips + widthTwips),
                         TwipsToPixels(DesignHeightTwips + heightTwips));
        form->resize(size);
        QTRY_COMPARE(form->size(), size.expandedTo(form->minimumSize()));
    }

    int ColumnWidth(int column) const { return lv->header()->sectionSize(column); }

    // Everything the layout may touch, for comparing whole states.
    QList<QRect> Snapshot() const
    {
        QList<QRect> all = {frame2->geometry(), lv->geometry(),      frame4->geometry(),
                            frame3->geometry(), t->geometry(),       frame6->geometry(),
                            frame5->geometry(), tickBar->geometry(), btn0->geometry(),
                            sbar->geometry()};
        for (int c = 0; c < 9; ++c)
            all.append(QRect(lv->header()->sectionPosition(c), 0, ColumnWidth(c), 0));
        return all;
    }

private:
    template <typename W>
    static W* Named(W* w, const char* name)
    {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
};

// Checks every control against the main window's rules for a growth of dw x dh
// twips over the design size.
void VerifyLayout(const Fixture& f, double dw, double dh)
{
    QCOMPARE(f.frame2->geometry(), TwipsRect(60, 60, 9255 + dw, 3195 + dh));
    QCOMPARE(f.lv->geometry(), TwipsRect(120, 240, 9015 + dw, 2415 + dh));
    QCOMPARE(f.frame3->geometry(), TwipsRect(60, 3360 + dh, 9255 + dw, 1515));
    QCOMPARE(f.t->geometry(), TwipsRect(120, 240, 9015 + dw, 1095));
    QCOMPARE(f.frame4->geometry(), TwipsRect(120 + dw, 2760 + dh, 9015, 315));
    QCOMPARE(f.frame5->geometry(), TwipsRect(3660 + dw, 4980 + dh, 5655, 855));
    QCOMPARE(f.frame6->geometry(), TwipsRect(60, 4980 + dh, 3195, 855));

    // Sender, recipient and subject share the width growth in thirds.
    QCOMPARE(f.ColumnWidth(1), TwipsToPixels(1440 + dw / 3));
    QCOMPARE(f.ColumnWidth(2), TwipsToPixels(1440 + dw / 3));
    QCOMPARE(f.ColumnWidth(3), TwipsToPixels(3000 + dw / 3));

    // What the rules do not name stays as designed: the controls inside the frames
    // (they travel with their frame), the other columns, the status bar.
    QCOMPARE(f.ColumnWidth(0), TwipsToPixels(600));
    QCOMPARE(f.ColumnWidth(4), TwipsToPixels(1440));
    QCOMPARE(f.ColumnWidth(5), TwipsToPixels(800));
    QCOMPARE(f.btn0->geometry(), TwipsRect(0, 0, 3015, 375));
    QCOMPARE(f.tickBar->geometry(), TwipsRect(0, 0, 3015, 375));
    QCOMPARE(f.sbar->geometry(), TwipsRect(0, 5910, 9375, 315));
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
    f.form->ResizeForm(RecordMode);

    // Whole twips without grouping, so widths above 999 read back whole.
    QCOMPARE(f.frame2->property("Tag").toString(), QStringLiteral("60:60:9255:3195"));
    QCOMPARE(f.lv->property("ColumnTag3").toString(), QStringLiteral("3480:0:3000:0"));
    QCOMPARE(DesignWidth(f.form.get()), float(DesignWidthTwips));
    QCOMPARE(DesignHeight(f.form.get()), float(DesignHeightTwips));
    QCOMPARE(DesignLeft(f.form.get()), -2250.0f);
    QCOMPARE(DesignTop(f.form.get()), 450.0f);
    QCOMPARE(DesignColumnLeft(f.lv, 1), 600.0f);
    QCOMPARE(DesignColumnWidth(f.lv, 1), 1440.0f);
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

    f.form->resize(TwipsToPixels(DesignWidthTwips + dw), TwipsToPixels(DesignHeightTwips + dh));
    if (!keepMinimum)
        f.form->ResizeForm(ApplyMode); // in case the resize event has not come yet

    const double clampedW = qMax(dw, 0.0);
    const double clampedH = qMax(dh, 0.0);
    QTRY_COMPARE(f.form->size(), QSize(TwipsToPixels(DesignWidthTwips + clampedW),
                                       TwipsToPixels(DesignHeightTwips + clampedH)));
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
    f.lv->header()->resizeSection(2, 300);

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
    f.form->ResizeForm(ApplyMode);
    QCOMPARE(f.Snapshot(), grown);
    QCOMPARE(f.form->size(), QSize(40, 10));

    // Restored, the window lays out for its size again.
    f.form->setWindowState(Qt::WindowNoState);
    QVERIFY(!f.form->isMinimized());
    f.Grow(600, 300);
    f.form->ResizeForm(ApplyMode);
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
    f.form->ResizeForm(ApplyMode);
    QCOMPARE(f.Snapshot(), design);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
