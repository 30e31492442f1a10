#include "MainWindow.h"

#include "AppIdentity.h"
#include "Banner.h"
#include "BannerPicture.h"
#include "BodyForm.h"
#include "CenterForm.h"
#include "CertificateForm.h"
#include "FilterBar.h"
#include "HeaderCache.h"
#include "KeyboardFocus.h"
#include "LoginForm.h"
#include "MainWindowDesign.h"
#include "MarkRulesDialog.h"
#include "MessageBoxes.h"
#include "MessageFilter.h"
#include "MessageListModel.h"
#include "Pop3Connection.h"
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
#include <QStandardPaths>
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

namespace Design = MainWindowDesign;

static_assert(Design::ColumnTwips.size() == MessageListModel::CellCount, "one design width per list cell");

void PlaceAsDesigned(QWidget* control, const Design::Control& design)
{
    control->setObjectName(QLatin1StringView(design.Name));
    control->setGeometry(Design::TwipsRect(design.Box));
}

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
    Headers = std::make_unique<HeaderCache>(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    Engine->SetHeaderCache(Headers.get());
    // Every complete listing, new or read again, is the rules' turn.
    connect(Engine, &Pop3Session::ListingFinished, this, &MainWindow::ApplyMarkRules);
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
    resize(TwipsToPixels(Design::WidthTwips), TwipsToPixels(Design::HeightTwips));

    ListFrame = new QGroupBox(QStringLiteral("Nachrichtenübersicht"), this);
    PlaceAsDesigned(ListFrame, Design::ListFrame);
    ListFrame->setFont(WithBold(windowFont, true));

    MessageList = new QTreeView(ListFrame);
    PlaceAsDesigned(MessageList, Design::MessageList);
    MessageList->setFont(plain);
    MessageList->setToolTip(QStringLiteral("Eingabe = Markierung umschalten, Doppelklick = Vorschau"));
    // The view sees the list through the filter; positions are the list's own.
    Filter = new MessageFilter(Engine->List(), this);
    MessageList->setModel(Filter);
    MessageList->setRootIsDecorated(false);
    MessageList->setItemsExpandable(false);
    MessageList->setUniformRowHeights(true);
    MessageList->setAllColumnsShowFocus(true);
    MessageList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    MessageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    MessageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MessageList->setSortingEnabled(false);
    MessageList->header()->setSectionsClickable(true);
    MessageList->header()->setSectionsMovable(false);
    MessageList->header()->setStretchLastSection(false);
    for (int c = 0; c < MessageListModel::CellCount; ++c)
        MessageList->setColumnWidth(c, TwipsToPixels(Design::ColumnTwips[c]));
    for (int c = MessageListModel::CellUnused; c < MessageListModel::CellCount; ++c)
        MessageList->setColumnHidden(c, true);
    connect(MessageList->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { HeaderClick(MessageListModel::Cell(logical)); });
    // A new listing comes in server order, unsorted: the arrow goes, and the next
    // click on any header, the last one included, sorts again.
    connect(Engine->List(), &QAbstractItemModel::modelReset, this, &MainWindow::ForgetSortColumn);
    // An emptied list (a new login, also one that then fails) must not keep the count
    // of the last listing over it; a count still waiting for its turn is dropped too.
    connect(Engine->List(), &QAbstractItemModel::modelReset, this, [this] {
        if (Engine->List()->RowCount() == 0) {
            PendingListCaption = QString();
            ListFrame->setTitle(QStringLiteral("Nachrichtenübersicht"));
        }
    });
    MessageList->installEventFilter(this);
    MessageList->viewport()->installEventFilter(this);

    SelectionButtonBar = new QWidget(ListFrame);
    PlaceAsDesigned(SelectionButtonBar, Design::SelectionButtonBar);
    SelectionButtonBar->setFont(plain);

    LogFrame = new QGroupBox(QStringLiteral("Kommunikationsprotokoll"), this);
    PlaceAsDesigned(LogFrame, Design::LogFrame);
    LogFrame->setFont(WithBold(windowFont, true));
    LogView = new QPlainTextEdit(LogFrame);
    PlaceAsDesigned(LogView, Design::LogView);
    LogView->setFont(plain);
    LogView->setReadOnly(true);
    LogView->setUndoRedoEnabled(false);
    // The plain layout only lays out what is shown, which keeps a busy log cheap.
    QTextDocument* log = Engine->Log();
    log->setDocumentLayout(new QPlainTextDocumentLayout(log));
    LogView->setDocument(log);
    LogView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(Engine->Log(), &QTextDocument::contentsChanged, this, [this] {
        // Coalesced: a fast listing changes the log thousands of times a second.
        if (!LogScrollPending) {
            LogScrollPending = true;
            QTimer::singleShot(0, this, &MainWindow::ScrollLogToEnd);
        }
    });

    TickBarAndBannerFrame = new QWidget(this);
    PlaceAsDesigned(TickBarAndBannerFrame, Design::TickBarAndBannerFrame);
    TickBar = new QProgressBar(TickBarAndBannerFrame);
    PlaceAsDesigned(TickBar, Design::TickBar);
    TickBar->setToolTip(QStringLiteral("Zeit bis zum Abbruch, wenn der Server nicht antwortet"));
    TickBar->setTextVisible(false);
    StyleTickBar(TickBar);
    MakerBanner = WindowServices::CreateBanner(TickBarAndBannerFrame, WindowServices::Banner::Maker);
    MakerBanner->setGeometry(TwipsRect(0, 480, 3000, 375));
    MakerBanner->setToolTip(QStringLiteral(
        "Klicken Sie hier, um noch mehr interessante Orbeck-Programme kennenzulernen ..."));
    MagazineBanner = WindowServices::CreateBanner(TickBarAndBannerFrame, WindowServices::Banner::Magazine);
    MagazineBanner->setGeometry(TwipsRect(1740, 60, 1440, 855));
    MagazineBanner->setToolTip(QStringLiteral("Klicken Sie hier für die neuesten Infos des Sternblick-Magazins!"));
    // While a listing or a deletion pass runs, a way out takes the banner's place; Esc
    // does the same. A pass stopped this way ends without QUIT, so nothing is deleted.
    CancelButton = new QPushButton(QStringLiteral("Abbrechen (Esc)"), TickBarAndBannerFrame);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(TwipsRect(0, 480, 3000, 375));
    CancelButton->setToolTip(QStringLiteral("Einlesen oder Löschen abbrechen; beim Löschen wird dann nichts gelöscht"));
    CancelButton->hide();
    connect(CancelButton, &QPushButton::clicked, Engine, &Pop3Session::Cancel);
    auto* cancelKey = new QAction(this);
    cancelKey->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelKey->setShortcutContext(Qt::WindowShortcut);
    connect(cancelKey, &QAction::triggered, Engine, &Pop3Session::Cancel);
    addAction(cancelKey);
    connect(Engine, &Pop3Session::Busy, this, [this] {
        MakerBanner->hide();
        CancelButton->show();
    });
    connect(Engine, &Pop3Session::Idle, this, [this] {
        CancelButton->hide();
        MakerBanner->show();
    });

    MainButtonBar = new QWidget(this);
    PlaceAsDesigned(MainButtonBar, Design::MainButtonBar);

    struct ButtonDef { MainButton Which; const char* Caption; QWidget* In; int Left, Top, Width, Height; bool Small; };
    const ButtonDef buttons[] = {
        {MainButton::Login, "Bei &POP3-Server anmelden", MainButtonBar, 0, 0, 3015, 375, false},
        {MainButton::Delete, "Markierte Mails &löschen", MainButtonBar, 0, 480, 3015, 375, false},
        {MainButton::Info, "&Info", MainButtonBar, 3420, 0, 1035, 375, false},
        {MainButton::Help, "&Hilfe", MainButtonBar, 4560, 0, 1095, 375, false},
        {MainButton::Quit, "&Ende", MainButtonBar, 3420, 480, 2235, 375, false},
        {MainButton::ClearSelection, "Aus&wahl löschen", SelectionButtonBar, 4440, 0, 1455, 300, true},
        {MainButton::SelectAll, "&Alle auswählen", SelectionButtonBar, 5940, 0, 1335, 300, true},
        {MainButton::InvertSelection, "Auswahl &umkehren", SelectionButtonBar, 7320, 0, 1695, 300, true},
        {MainButton::MarkSelection, "Auswahl der &Markierung hinzufügen", SelectionButtonBar, 1620, 0, 2775, 300, true},
        {MainButton::ClearMarks, "Mar&kierung löschen", SelectionButtonBar, 0, 0, 1575, 300, true},
    };
    for (const ButtonDef& d : buttons) {
        auto* b = new QPushButton(QString::fromUtf8(d.Caption), d.In);
        b->setGeometry(TwipsRect(d.Left, d.Top, d.Width, d.Height));
        if (d.Small)
            b->setFont(SmallButtonFont());
        const MainButton which = d.Which;
        connect(b, &QPushButton::clicked, this, [this, which] { ButtonClick(which); });
        Buttons[which] = b;
    }
    Button(MainButton::Delete)->setEnabled(false);
    // F1 is where a desktop user looks for help first, whatever has the focus.
    auto* helpKey = new QAction(this);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    helpKey->setShortcutContext(Qt::WindowShortcut);
    connect(helpKey, &QAction::triggered, this, [this] { ButtonClick(MainButton::Help); });
    addAction(helpKey);
    CreateListMenu();
    CreateFilterBar();
    CreateMarkingMenu();

    StatusBar = new QStatusBar(this);
    PlaceAsDesigned(StatusBar, Design::StatusBar);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    StatusClock = new QLabel(StatusBar);
    StatusDate = new QLabel(StatusBar);
    StatusLock = new QLabel(StatusBar);
    StatusLock->setPixmap(SvgPixmap(QStringLiteral(":/mailvane/lock.svg"), QSize(16, 16)));
    StatusLock->hide();
    StatusClock->setFixedWidth(TwipsToPixels(1440));
    StatusDate->setFixedWidth(TwipsToPixels(1440));
    StatusClock->setAlignment(Qt::AlignCenter);
    StatusDate->setAlignment(Qt::AlignCenter);
    StatusBar->addWidget(StatusText, 1);
    StatusBar->addPermanentWidget(StatusLock);
    StatusBar->addPermanentWidget(StatusClock);
    StatusBar->addPermanentWidget(StatusDate);
    UpdateClock();
    connect(ClockTimer, &QTimer::timeout, this, &MainWindow::UpdateClock);
    ClockTimer->start(1000);

    // Tab order: the two main buttons first, then the list, the selection row, the log.
    const QList<QWidget*> order = {Button(MainButton::Login), Button(MainButton::Delete),
                                   Button(MainButton::Info), Button(MainButton::Help),
                                   Button(MainButton::Quit), MessageList,
                                   Button(MainButton::ClearMarks), Button(MainButton::MarkSelection),
                                   Button(MainButton::ClearSelection), Button(MainButton::SelectAll),
                                   Button(MainButton::InvertSelection), LogView};
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The filter comes just before the list it filters.
    setTabOrder(Button(MainButton::Quit), ListFilterBar->Edit());
    setTabOrder(ListFilterBar->Edit(), MessageList);
    Button(MainButton::Login)->setFocus();
    ShowKeyboardFocusFromStart(this);
}

void MainWindow::FitDateColumn()
{
    // A decoded date is longer than the design's column; the subject, the widest
    // column, gives up what the date needs, so that the other columns stay in place.
    const int dateColumn = MessageListModel::CellDate, subjectColumn = MessageListModel::CellSubject;
    int date = TwipsToPixels(Design::ColumnTwips[dateColumn]);
    if (Engine->List()->Readable()) {
        const int needed = MessageList->fontMetrics().horizontalAdvance(QStringLiteral("Mo 30.12.2024 20:00"))
                           + 2 * MessageList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MessageList) + 8;
        date = std::max(date, needed);
    }
    const int total =
        TwipsToPixels(Design::ColumnTwips[dateColumn]) + TwipsToPixels(Design::ColumnTwips[subjectColumn]);
    MessageList->setColumnWidth(dateColumn, date);
    MessageList->setColumnWidth(subjectColumn, total - date);
    // The layout widens the subject from the design width it recorded at load, and
    // that width has just changed with the date column: recorded afresh, with the
    // window's growth added back, the columns fill the list again.
    if (Loaded) {
        ProportionalLayout::SaveColumnDesignGeometry(MessageList, subjectColumn);
        Resizer.ResizeForm(this, ProportionalLayout::ResizeMode::Apply);
    }
}

bool MainWindow::Load(const QString& commandLine)
{
    // The layout records the design geometry, so the stored size comes only after it;
    // the position after the size, so that a window without one is centred as it is.
    Resizer.ResizeForm(this, ProportionalLayout::ResizeMode::Record);
    RestoreWindowSize(this);
    Resizer.ResizeForm(this, ProportionalLayout::ResizeMode::Apply);
    RestoreWindowPosition(this);
    setWindowTitle(ProgramName());
    ChooseBanner(MakerBanner, MagazineBanner);
    TickBar->setMinimum(0);
    TickBar->setValue(0);
    TickBar->setMaximum(Pop3Connection::WatchdogLimit);
    Loaded = true;
    StartedFromCommandLine = RunCommandLine(commandLine, *Engine, *this) == CommandLineOutcome::Session;
    return !UnloadDone;
}

void MainWindow::UpdateClock()
{
    StatusClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    StatusDate->setText(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

void MainWindow::ScrollLogToEnd()
{
    LogScrollPending = false;
    LogView->verticalScrollBar()->setValue(LogView->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- buttons

void MainWindow::ButtonClick(MainButton button)
{
    switch (button) {
    case MainButton::Login: {
        LoginForm dialog(Engine, this);
        dialog.exec();
        break;
    }
    case MainButton::Delete:
        // A deletion that cannot start needs no question; with nothing marked there is
        // nothing to confirm either: the engine only says so.
        if (const QString refusal = Engine->DeletionRefusal(); !refusal.isEmpty())
            ShowError(refusal);
        else if (!AnyMarked(*Engine->List()) || AskYesNo(Marking->DeleteQuestion()))
            Engine->DeleteMarked();
        break;
    case MainButton::ClearSelection:
        ChangeSelection(MarkMode::ClearSelection);
        break;
    case MainButton::SelectAll:
        ChangeSelection(MarkMode::SelectAll);
        break;
    case MainButton::InvertSelection:
        ChangeSelection(MarkMode::InvertSelection);
        break;
    case MainButton::MarkSelection:
        ChangeSelection(MarkMode::MarkSelection);
        break;
    case MainButton::ClearMarks:
        ChangeSelection(MarkMode::ClearMarks);
        break;
    case MainButton::Info:
        WindowServices::ShowAbout();
        break;
    case MainButton::Help:
        ShowOnlineHelp();
        break;
    case MainButton::Quit:
        close();
        break;
    }
}

// ---------------------------------------------------------------- the list

void MainWindow::CreateListMenu()
{
    MessageListModel* list = Engine->List();
    list->SetRawHeaders(LoadRawHeaders());
    list->SetDecoder(&HeaderDecoding);
    ListMenu = new QMenu(MessageList);
    // The keys of the session actions work anywhere in the window, so the actions
    // belong to the list as well as to its menu.
    ReReadAction = ListMenu->addAction(QStringLiteral("&Neu einlesen"));
    ReReadAction->setShortcut(QKeySequence(Qt::Key_F5));
    ReReadAction->setShortcutContext(Qt::WindowShortcut);
    connect(ReReadAction, &QAction::triggered, this, [this] { EndSession(true); });
    MessageList->addAction(ReReadAction);
    LogoutAction = ListMenu->addAction(QStringLiteral("&Abmelden"));
    LogoutAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    LogoutAction->setShortcutContext(Qt::WindowShortcut);
    connect(LogoutAction, &QAction::triggered, this, [this] { EndSession(false); });
    MessageList->addAction(LogoutAction);
    ListMenu->addSeparator();
    RawHeadersAction = ListMenu->addAction(QStringLiteral("Kopfzeilen wie empfangen anzeigen"));
    RawHeadersAction->setCheckable(true);
    RawHeadersAction->setChecked(list->RawHeaders());
    connect(RawHeadersAction, &QAction::triggered, this, &MainWindow::SetRawHeaders);
    ForgetCacheAction = ListMenu->addAction(QStringLiteral("Zwischenspeicher für dieses Konto leeren"));
    connect(ForgetCacheAction, &QAction::triggered, this, [this] {
        // A listing on its way would write the file again at its end.
        if (Engine->IsListBusy())
            return;
        Engine->ForgetCachedHeaders();
        SetStatusText(QStringLiteral(" Zwischenspeicher für dieses Konto geleert"));
    });
    ReleaseMailboxAction = ListMenu->addAction(QStringLiteral("Postfach nach dem Einlesen freigeben"));
    ReleaseMailboxAction->setCheckable(true);
    ReleaseMailboxAction->setChecked(LoadReleaseMailbox());
    Engine->SetReleaseAfterListing(ReleaseMailboxAction->isChecked());
    connect(ReleaseMailboxAction, &QAction::toggled, this, [this](bool release) {
        SaveReleaseMailbox(release);
        Engine->SetReleaseAfterListing(release);
    });
    MessageList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MessageList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ListMenu->popup(MessageList->viewport()->mapToGlobal(pos)); });
    UpdateSessionActions();
    FitDateColumn();
}

void MainWindow::UpdateSessionActions()
{
    // The login button is off exactly while a session is open or being opened. Without
    // one there is nothing to log out of, and reading again needs a login to repeat.
    const bool sessionOpen = !Button(MainButton::Login)->isEnabled();
    LogoutAction->setEnabled(sessionOpen);
    ReReadAction->setEnabled(sessionOpen || !Engine->Login().Server.isEmpty());
    ForgetCacheAction->setEnabled(!Engine->Login().Server.isEmpty());
}

void MainWindow::EndSession(bool readAgain)
{
    // The engine refuses with the busy box while a listing or deletion pass runs.
    Engine->Logout(readAgain);
}

void MainWindow::HeaderClick(MessageListModel::Cell column)
{
    if (Engine->IsListBusy())
        return;
    MessageListModel* list = Engine->List();
    if (column == LastSortColumn) {
        list->SetSortOrder(list->SortOrder() == 0 ? 1 : 0);
    } else {
        LastSortColumn = column;
        // Number and size sort by their padded keys, the others by their text.
        const int key = column == MessageListModel::CellNr     ? MessageListModel::CellNrSortKey
                        : column == MessageListModel::CellSize ? MessageListModel::CellSizeSortKey
                                                               : column;
        if (list->Sorted()) {
            list->SetSortKey(key);
        } else {
            list->SetSortKey(key);
            list->SetSorted(true);
        }
    }
    if (list->Sorted()) {
        MessageList->header()->setSortIndicatorShown(true);
        MessageList->header()->setSortIndicator(*LastSortColumn, list->SortOrder() == 0 ? Qt::AscendingOrder
                                                                                        : Qt::DescendingOrder);
    }
}

void MainWindow::ForgetSortColumn()
{
    LastSortColumn.reset();
    MessageList->header()->setSortIndicatorShown(false);
    MessageList->header()->setSortIndicator(-1, Qt::AscendingOrder);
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

void MainWindow::ChangeSelection(MarkMode mode)
{
    MessageListModel* list = Engine->List();
    list->AnnounceRows(); // the operation covers every row read so far
    QItemSelectionModel* selection = MessageList->selectionModel();
    // Like the selection, the buttons reach only the rows the filter shows.
    const int n = Filter->rowCount();
    if (n == 0)
        return;
    const QItemSelection all(Filter->index(0, 0), Filter->index(n - 1, Filter->columnCount() - 1));
    switch (mode) {
    case MarkMode::ClearSelection:
        selection->clearSelection();
        break;
    case MarkMode::SelectAll:
        selection->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        break;
    case MarkMode::InvertSelection:
        selection->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        break;
    case MarkMode::MarkSelection:
        list->SetCheckedRange(Marking->ConfirmMarking(SelectedPositions(), *this), true);
        break;
    case MarkMode::ClearMarks:
        list->SetCheckedRange(ShownPositions(), false);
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
    if (watched == MessageList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ToggleMarksOfSelection();
            return true;
        }
    } else if (watched == MessageList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Engine->RequestPreview();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- window events

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The status bar always spans the bottom edge.
    const int statusHeight = TwipsToPixels(Design::StatusBar.Box.Height);
    StatusBar->setGeometry(0, height() - statusHeight, width(), statusHeight);
    if (Loaded && !isMinimized())
        Resizer.ResizeForm(this, ProportionalLayout::ResizeMode::Apply);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Coming back from minimized: the size may have changed meanwhile.
    if (event->type() == QEvent::WindowStateChange && Loaded && !isMinimized())
        Resizer.ResizeForm(this, ProportionalLayout::ResizeMode::Apply);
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
    Engine->RememberMarks();
    const bool viaModem = Net->IsNetConnectViaModem();
    const bool online = Net->IsNetConnectOnline();
    if (ShouldOfferHangUp(Engine->DialledByProgram(), StartedFromCommandLine, HangUpMode,
                          viaModem, online)
        && AskYesNo(QStringLiteral("Soll die Internetverbindung beendet werden?")))
        Net->NetHangUp();
    SaveWindowPosition(this);
    SaveWindowSize(this);
}
