#include "MainWindow.h"

#include "AppIdentity.h"
#include "Banner.h"
#include "BannerPicture.h"
#include "BodyForm.h"
#include "CenterForm.h"
#include "CertificateForm.h"
#include "FilterBar.h"
#include "KeyboardFocus.h"
#include "LoginForm.h"
#include "MarkRulesDialog.h"
#include "MessageBoxes.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "Pop3Session.h"
#include "NetConnection.h"
#include "Settings.h"
#include "Twips.h"
#include "WindowServices.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QTreeView>

namespace {

bool AnyMarked(const MessageListModel& list)
{
    for (int pos = 1; pos <= list.RowCount(); ++pos) {
        if (list.IsChecked(pos))
            return true;
    }
    return false;
}

// The list's columns in their design widths.
constexpr int ColumnTwips[MessageListModel::CellCount] = {600, 1440, 1440, 3000, 1440, 800, 0, 0, 9};

QFont WithBold(const QFont& base, bool bold)
{
    QFont f = base;
    f.setBold(bold);
    return f;
}

// An idle watchdog bar is empty, and an empty bar in the platform style is a blank
// sunken box that reads as a text field. A trough of its own and a coloured fill make
// it a bar at every value.
void StyleTickBar(QProgressBar* bar)
{
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar#TickBar {"
        " border: 1px solid #7a8896; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #c4ccd4, stop:0.4 #dde3e9, stop:1 #eef1f4);"
        "}"
        "QProgressBar#TickBar::chunk {"
        " border-radius: 2px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #7fb2e5, stop:0.5 #3b7dc4, stop:1 #2a64a6);"
        "}"));
}

QFont SmallButtonFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(6.75);
    return f;
}

} // namespace

MainWindow::MainWindow(NetConnection* net, QWidget* parent)
    : QWidget(parent)
    , Engine(nullptr)
    , Net(net)
    , ClockTimer(new QTimer(this))
    , ListCaptionTimer(new QTimer(this))
{
    ListCaptionTimer->setSingleShot(true);
    ListCaptionTimer->setInterval(100);
    connect(ListCaptionTimer, &QTimer::timeout, this, &MainWindow::ApplyListCaption);
    Engine = new Pop3Session(net, this);
    Engine->SetView(this);
    Engine->SetPrompter(this);
    Engine->SetDialParent(this);
    TrustStore = std::make_unique<SettingsTrustStore>();
    Engine->SetTrustStore(TrustStore.get());
    CreateControls();
}

MainWindow::~MainWindow()
{
    Engine->List()->SetDecoder(nullptr);
    Engine->SetView(nullptr);
    Engine->SetPrompter(nullptr);
    Engine->SetTrustStore(nullptr);
    delete BodyWindow.data();
}

void MainWindow::CreateControls()
{
    setWindowTitle(QStringLiteral("---"));
    // The window was designed for a small dialog font; at that size every text fits
    // the design geometry.
    QFont windowFont = font();
    windowFont.setPointSizeF(8.25);
    setFont(windowFont);
    // Children of the bold frames take the plain window font explicitly.
    const QFont plain = WithBold(windowFont, false);
    setWindowIcon(WindowServices::ProgramIcon());
    resize(TwipsToPixels(9375), TwipsToPixels(6225));

    Frame2 = new QGroupBox(QStringLiteral("Nachrichtenübersicht"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFont(WithBold(windowFont, true));
    Frame2->setGeometry(TwipsRect(60, 60, 9255, 3195));

    LV = new QTreeView(Frame2);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setFont(plain);
    LV->setGeometry(TwipsRect(120, 240, 9015, 2415));
    LV->setToolTip(QStringLiteral("Eingabe = Auswahl, Doppelklick = Preview"));
    // The view sees the list through the filter; positions are the list's own.
    Filter = new MessageFilter(Engine->List(), this);
    LV->setModel(Filter);
    LV->setRootIsDecorated(false);
    LV->setItemsExpandable(false);
    LV->setUniformRowHeights(true);
    LV->setAllColumnsShowFocus(true);
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setSortingEnabled(false);
    LV->header()->setSectionsClickable(true);
    LV->header()->setSectionsMovable(false);
    LV->header()->setStretchLastSection(false);
    for (int c = 0; c < 9; ++c)
        LV->setColumnWidth(c, TwipsToPixels(ColumnTwips[c]));
    for (int c = 6; c < 9; ++c)
        LV->setColumnHidden(c, true);
    connect(LV->header(), &QHeaderView::sectionClicked, this, [this](int logical) { HeaderClick(logical + 1); });
    // A new listing comes in server order, unsorted: the arrow goes, and the next
    // click on any header, the last one included, sorts again.
    connect(Engine->List(), &QAbstractItemModel::modelReset, this, &MainWindow::ForgetSortColumn);
    LV->installEventFilter(this);
    LV->viewport()->installEventFilter(this);

    Frame4 = new QWidget(Frame2);
    Frame4->setObjectName(QStringLiteral("Frame4"));
    Frame4->setFont(plain);
    Frame4->setGeometry(TwipsRect(120, 2760, 9015, 315));

    Frame3 = new QGroupBox(QStringLiteral("Kommunikationsprotokoll"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setFont(WithBold(windowFont, true));
    Frame3->setGeometry(TwipsRect(60, 3360, 9255, 1515));
    T = new QPlainTextEdit(Frame3);
    T->setObjectName(QStringLiteral("T"));
    T->setFont(plain);
    T->setGeometry(TwipsRect(120, 240, 9015, 1095));
    T->setReadOnly(true);
    T->setUndoRedoEnabled(false);
    // The plain layout only lays out what is shown, which keeps a busy log cheap.
    QTextDocument* log = Engine->Log();
    log->setDocumentLayout(new QPlainTextDocumentLayout(log));
    T->setDocument(log);
    T->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(Engine->Log(), &QTextDocument::contentsChanged, this, [this] {
        // Coalesced: a fast listing changes the log thousands of times a second.
        if (!LogScrollPending) {
            LogScrollPending = true;
            QTimer::singleShot(0, this, &MainWindow::ScrollLogToEnd);
        }
    });

    Frame6 = new QWidget(this);
    Frame6->setObjectName(QStringLiteral("Frame6"));
    Frame6->setGeometry(TwipsRect(60, 4980, 3195, 855));
    TickBar = new QProgressBar(Frame6);
    TickBar->setObjectName(QStringLiteral("TickBar"));
    TickBar->setGeometry(TwipsRect(0, 0, 3015, 375));
    TickBar->setToolTip(QStringLiteral("Zeit bis zum Abbruch, wenn der Server nicht antwortet"));
    TickBar->setTextVisible(false);
    StyleTickBar(TickBar);
    Image1 = WindowServices::CreateBanner(Frame6, 1);
    Image1->setGeometry(TwipsRect(0, 480, 3000, 375));
    Image1->setToolTip(QStringLiteral(
        "Klicken Sie hier, um noch mehr interessante Orbeck-Programme kennenzulernen ..."));
    Image2 = WindowServices::CreateBanner(Frame6, 2);
    Image2->setGeometry(TwipsRect(1740, 60, 1440, 855));
    Image2->setToolTip(QStringLiteral("Klicken Sie hier für die neuesten Infos des Sternblick-Magazins!"));

    Frame5 = new QWidget(this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    Frame5->setGeometry(TwipsRect(3660, 4980, 5655, 855));

    struct ButtonDef { int Index; const char* Caption; QWidget* In; int Left, Top, Width, Height; bool Small; };
    const ButtonDef buttons[] = {
        {0, "Bei &POP3-Server anmelden", Frame5, 0, 0, 3015, 375, false},
        {1, "Markierte Mails &löschen", Frame5, 0, 480, 3015, 375, false},
        {20, "&Info", Frame5, 3420, 0, 1035, 375, false},
        {21, "&Hilfe", Frame5, 4560, 0, 1095, 375, false},
        {22, "&Ende", Frame5, 3420, 480, 2235, 375, false},
        {2, "Aus&wahl löschen", Frame4, 4440, 0, 1455, 300, true},
        {3, "&Alle auswählen", Frame4, 5940, 0, 1335, 300, true},
        {4, "Auswahl &umkehren", Frame4, 7320, 0, 1695, 300, true},
        {5, "Auswahl der &Markierung hinzufügen", Frame4, 1620, 0, 2775, 300, true},
        {6, "Mar&kierung löschen", Frame4, 0, 0, 1575, 300, true},
    };
    for (const ButtonDef& d : buttons) {
        auto* b = new QPushButton(QString::fromUtf8(d.Caption), d.In);
        b->setGeometry(TwipsRect(d.Left, d.Top, d.Width, d.Height));
        if (d.Small)
            b->setFont(SmallButtonFont());
        const int index = d.Index;
        connect(b, &QPushButton::clicked, this, [this, index] { BtnClick(index); });
        Btn[index] = b;
    }
    Btn[1]->setEnabled(false);
    CreateListMenu();
    CreateFilterBar();
    CreateMarkingMenu();

    Sbar = new QStatusBar(this);
    Sbar->setObjectName(QStringLiteral("Sbar"));
    Sbar->setSizeGripEnabled(false);
    Sbar->setGeometry(TwipsRect(0, 5910, 9375, 315));
    SbarText = new QLabel(Sbar);
    SbarClock = new QLabel(Sbar);
    SbarDate = new QLabel(Sbar);
    SbarLock = new QLabel(Sbar);
    SbarLock->setPixmap(SvgPixmap(QStringLiteral(":/mailvane/lock.svg"), QSize(16, 16)));
    SbarLock->hide();
    SbarClock->setFixedWidth(TwipsToPixels(1440));
    SbarDate->setFixedWidth(TwipsToPixels(1440));
    SbarClock->setAlignment(Qt::AlignCenter);
    SbarDate->setAlignment(Qt::AlignCenter);
    Sbar->addWidget(SbarText, 1);
    Sbar->addPermanentWidget(SbarLock);
    Sbar->addPermanentWidget(SbarClock);
    Sbar->addPermanentWidget(SbarDate);
    UpdateClock();
    connect(ClockTimer, &QTimer::timeout, this, &MainWindow::UpdateClock);
    ClockTimer->start(1000);

    // Tab order: the two main buttons first, then the list, the selection row, the log.
    const QList<QWidget*> order = {Btn[0], Btn[1], Btn[20], Btn[21], Btn[22], LV,
                                   Btn[6], Btn[5], Btn[2], Btn[3], Btn[4], T};
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The filter comes just before the list it filters.
    setTabOrder(Btn[22], ListFilterBar->Edit());
    setTabOrder(ListFilterBar->Edit(), LV);
    Btn[0]->setFocus();
    ShowKeyboardFocusFromStart(this);
}

void MainWindow::FitDateColumn()
{
    // A decoded date is longer than the design's column; the subject, the widest
    // column, gives up what the date needs, so that the other columns stay in place.
    const int dateColumn = MessageListModel::CellDate, subjectColumn = MessageListModel::CellSubject;
    int date = TwipsToPixels(ColumnTwips[dateColumn]);
    if (Engine->List()->Readable()) {
        const int needed = LV->fontMetrics().horizontalAdvance(QStringLiteral("Mo 30.12.2024 20:00"))
                           + 2 * LV->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, LV) + 8;
        date = std::max(date, needed);
    }
    const int total = TwipsToPixels(ColumnTwips[dateColumn]) + TwipsToPixels(ColumnTwips[subjectColumn]);
    LV->setColumnWidth(dateColumn, date);
    LV->setColumnWidth(subjectColumn, total - date);
}

bool MainWindow::Load(const QString& commandLine)
{
    RestoreWindowPosition(this);
    Resizer.ResizeForm(this, ModresizeApp::RecordMode);
    setWindowTitle(ProgramName());
    ChooseBanner(Image1, Image2);
    TickBar->setMinimum(0);
    TickBar->setValue(0);
    TickBar->setMaximum(Pop3Session::WatchdogLimit);
    Loaded = true;
    RunCommandLine(commandLine, *Engine, *this);
    return !UnloadDone;
}

void MainWindow::UpdateClock()
{
    SbarClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    SbarDate->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

void MainWindow::ScrollLogToEnd()
{
    LogScrollPending = false;
    T->verticalScrollBar()->setValue(T->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- buttons

void MainWindow::BtnClick(int index)
{
    switch (index) {
    case 0: {
        LoginForm dialog(Engine, this);
        dialog.exec();
        break;
    }
    case 1:
        // With nothing marked there is nothing to confirm: the engine only says so.
        if (!AnyMarked(*Engine->List()) || AskYesNo(Marking->DeleteQuestion()))
            Engine->DeleteMarked();
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        ChangeSelection(qint16(index - 1));
        break;
    case 20:
        WindowServices::ShowAbout();
        break;
    case 21:
        ShowOnlineHelp();
        break;
    case 22:
        close();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- the list

void MainWindow::CreateListMenu()
{
    MessageListModel* list = Engine->List();
    list->SetRawHeaders(LoadRawHeaders());
    list->SetDecoder(&HeaderDecoding);
    ListMenu = new QMenu(LV);
    // The keys of the session actions work anywhere in the window, so the actions
    // belong to the list as well as to its menu.
    ReReadAction = ListMenu->addAction(QStringLiteral("&Neu einlesen"));
    ReReadAction->setShortcut(QKeySequence(Qt::Key_F5));
    ReReadAction->setShortcutContext(Qt::WindowShortcut);
    connect(ReReadAction, &QAction::triggered, this, [this] { EndSession(true); });
    LV->addAction(ReReadAction);
    LogoutAction = ListMenu->addAction(QStringLiteral("&Abmelden"));
    LogoutAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    LogoutAction->setShortcutContext(Qt::WindowShortcut);
    connect(LogoutAction, &QAction::triggered, this, [this] { EndSession(false); });
    LV->addAction(LogoutAction);
    ListMenu->addSeparator();
    RawHeadersAction = ListMenu->addAction(QStringLiteral("Kopfzeilen wie empfangen anzeigen"));
    RawHeadersAction->setCheckable(true);
    RawHeadersAction->setChecked(list->RawHeaders());
    connect(RawHeadersAction, &QAction::triggered, this, &MainWindow::SetRawHeaders);
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ListMenu->popup(LV->viewport()->mapToGlobal(pos)); });
    UpdateSessionActions();
    FitDateColumn();
}

void MainWindow::UpdateSessionActions()
{
    // The login button is off exactly while a session is open or being opened. Without
    // one there is nothing to log out of, and reading again needs a login to repeat.
    const bool sessionOpen = !Btn[0]->isEnabled();
    LogoutAction->setEnabled(sessionOpen);
    ReReadAction->setEnabled(sessionOpen || !Engine->Pop3Server.isEmpty());
}

void MainWindow::EndSession(bool readAgain)
{
    // The engine refuses with the busy box while a listing or deletion pass runs.
    Engine->Logout(readAgain);
}

void MainWindow::HeaderClick(int column)
{
    if (Engine->IsListBusy())
        return;
    MessageListModel* list = Engine->List();
    if (column == LastSortColumn) {
        list->SetSortOrder(list->SortOrder() == 0 ? 1 : 0);
    } else {
        LastSortColumn = qint16(column);
        const int key = column == 1 ? MessageListModel::CellNrSortKey
                        : column == 6 ? MessageListModel::CellSizeSortKey
                                      : column - 1;
        if (list->Sorted()) {
            list->SetSortKey(key);
        } else {
            list->SetSortKey(key);
            list->SetSorted(true);
        }
    }
    if (list->Sorted()) {
        LV->header()->setSortIndicatorShown(true);
        LV->header()->setSortIndicator(LastSortColumn - 1,
                                       list->SortOrder() == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void MainWindow::ForgetSortColumn()
{
    LastSortColumn = 0;
    LV->header()->setSortIndicatorShown(false);
    LV->header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void MainWindow::SetRawHeaders(bool raw)
{
    MessageListModel* list = Engine->List();
    // A sorted list re-orders when its keys change, and a deletion pass relies on
    // positions staying put until it is done.
    if (list->Sorted() && Engine->IsListBusy()) {
        RawHeadersAction->setChecked(list->RawHeaders());
        return;
    }
    RawHeadersAction->setChecked(raw);
    list->SetRawHeaders(raw);
    SaveRawHeaders(raw);
    FitDateColumn();
}

void MainWindow::ChangeSelection(qint16 mode)
{
    MessageListModel* list = Engine->List();
    list->AnnounceRows(); // the operation covers every row read so far
    QItemSelectionModel* selection = LV->selectionModel();
    // Like the selection, the buttons reach only the rows the filter shows.
    const int n = Filter->rowCount();
    if (n == 0)
        return;
    const QItemSelection all(Filter->index(0, 0), Filter->index(n - 1, Filter->columnCount() - 1));
    switch (mode) {
    case 1:
        selection->clearSelection();
        break;
    case 2:
        selection->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        break;
    case 3:
        selection->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        break;
    case 4:
        list->SetCheckedRange(Marking->ConfirmMarking(SelectedPositions(), *this), true);
        break;
    case 5:
        list->SetCheckedRange(ShownPositions(), false);
        break;
    default:
        break;
    }
}

void MainWindow::ToggleMarksOfSelection()
{
    MessageListModel* list = Engine->List();
    list->AnnounceRows();
    // Marking a protected row asks first; taking a mark away never does.
    QList<int> unmarking, marking;
    for (int p : SelectedPositions())
        (list->IsChecked(p) ? unmarking : marking).append(p);
    list->ToggleChecked(unmarking + Marking->ConfirmMarking(marking, *this));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LV && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ToggleMarksOfSelection();
            return true;
        }
    } else if (watched == LV->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Engine->RequestPreview();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- SessionView

void MainWindow::SetStatusText(const QString& text)
{
    // A new status ends a phase of the session: the list count shown with it is final.
    ApplyListCaption();
    SbarText->setText(text);
}

QString MainWindow::WindowCaption() const
{
    return windowTitle();
}

void MainWindow::SetWindowCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void MainWindow::SetListCaption(const QString& caption)
{
    // The caption changes with every message read. Repainting the frame repaints the
    // list inside it, so the count is brought up to date at most ten times a second.
    PendingListCaption = caption;
    if (!ListCaptionTimer->isActive()) {
        ApplyListCaption();
        ListCaptionTimer->start();
    }
}

void MainWindow::ApplyListCaption()
{
    if (PendingListCaption.isNull())
        return;
    EngineListCaption = PendingListCaption;
    PendingListCaption = QString();
    UpdateListTitle();
}

void MainWindow::SetButtonEnabled(SessionButton button, bool enabled)
{
    const int index = button == SessionButton::Login ? 0 : 1;
    const auto it = Btn.find(index);
    if (it != Btn.end())
        it->second->setEnabled(enabled);
    if (button == SessionButton::Login)
        UpdateSessionActions();
    // The engine offers deletion exactly when a listing is complete: the rules' turn.
    if (button == SessionButton::Delete && enabled)
        ApplyMarkRules();
}

void MainWindow::SetTickBarValue(double value)
{
    TickBar->setValue(int(value));
}

int MainWindow::SelectedRow() const
{
    const QModelIndex current = LV->currentIndex();
    if (current.isValid() && LV->selectionModel()->isRowSelected(current.row(), {}))
        return Filter->PositionOf(current);
    const QModelIndexList rows = LV->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : Filter->PositionOf(rows.first());
}

BodyForm* MainWindow::PreviewWindow() const
{
    return BodyWindow.data();
}

void MainWindow::ShowPreview(const QString& text, const QString& caption)
{
    const bool fresh = !BodyWindow;
    if (fresh)
        BodyWindow = new BodyForm(nullptr);
    BodyWindow->SetText(text);
    BodyWindow->setWindowTitle(caption);
    if (fresh)
        BodyWindow->move(geometry().center() - BodyWindow->rect().center());
    BodyWindow->show();
    BodyWindow->raise();
}

// ---------------------------------------------------------------- boxes

void MainWindow::ShowInfo(const QString& text)
{
    MessageBoxes::ShowInformation(this, text);
}

void MainWindow::ShowError(const QString& text)
{
    MessageBoxes::ShowError(this, text);
}

bool MainWindow::AskYesNo(const QString& text)
{
    return MessageBoxes::AskYesNo(this, text, QMessageBox::Question);
}

bool MainWindow::AskTrustCertificate(const CertificateCheck& check)
{
    return CertificateForm::AskTrust(this, check);
}

void MainWindow::SetEncryption(const QString& description)
{
    SbarLock->setVisible(!description.isEmpty());
    SbarLock->setToolTip(QStringLiteral("Verschlüsselte Verbindung: ") + description);
    SbarLock->setAccessibleName(description.isEmpty() ? QString() : QStringLiteral("Verschlüsselt"));
}

bool MainWindow::AskYesNoInformation(const QString& text)
{
    return MessageBoxes::AskYesNo(this, text, QMessageBox::Information);
}

void MainWindow::ShowOnlineHelp()
{
    WindowServices::ShowHelp(this);
}

void MainWindow::CloseMainWindowAndQuit()
{
    UnloadSteps();
}

// ---------------------------------------------------------------- window events

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The status bar always spans the bottom edge.
    Sbar->setGeometry(0, height() - TwipsToPixels(315), width(), TwipsToPixels(315));
    if (Loaded && !isMinimized())
        Resizer.ResizeForm(this, ModresizeApp::ApplyMode);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Coming back from minimized: the size may have changed meanwhile.
    if (event->type() == QEvent::WindowStateChange && Loaded && !isMinimized())
        Resizer.ResizeForm(this, ModresizeApp::ApplyMode);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    UnloadSteps();
    event->accept();
}

void MainWindow::UnloadSteps()
{
    if (UnloadDone)
        return;
    UnloadDone = true;
    Engine->CloseConnection();
    const bool viaModem = Net->IsNetConnectViaModem();
    const bool online = Net->IsNetConnectOnline();
    if (ShouldOfferHangUp(Engine->DialledByProgram, Engine->StartedFromCommandLine, Engine->HangUpRequested,
                          viaModem, online)
        && AskYesNo(QStringLiteral("Soll die Internetverbindung beendet werden?")))
        Net->NetHangUp();
    SaveWindowPosition(this);
}
