#pragma once

#include "CommandLine.h"
#include "MessageListModel.h"
#include "ListMarking.h"
#include "MimeHeaderDecoder.h"
#include "ProportionalLayout.h"
#include "SessionView.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

class BannerPicture;
class BodyForm;
class FilterBar;
class HeaderCache;
class MessageFilter;
class Pop3Session;
class NetConnection;
class QGroupBox;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QPlainTextEdit;
class QTimer;
class QTreeView;

// The window's buttons: the two the session switches, the selection and marking row
// under the list, and About, help and quit.
enum class MainButton {
    Login,
    Delete,
    ClearSelection,
    SelectAll,
    InvertSelection,
    MarkSelection,
    ClearMarks,
    Info,
    Help,
    Quit
};

// What the selection and marking row does to the list.
enum class MarkMode {
    ClearSelection,  // no row selected; the marks stay
    SelectAll,       // every row selected
    InvertSelection, // selected rows unselected and the others selected
    MarkSelection,   // the selected rows marked as well
    ClearMarks       // no row marked, selected or not
};

// The main window: the message list, the protocol log, the status bar, the time-out
// bar and the buttons. It owns the engine and is the engine's view of the world.
class MainWindow : public QWidget, public SessionView, public Prompter, public CommandLineHost
{
    Q_OBJECT

public:
    // `net` is not owned and must outlive the window.
    explicit MainWindow(NetConnection* net, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load steps, ending with the command line. False when the program is to end
    // without showing the window (hang-up mode).
    bool Load(const QString& commandLine);

    Pop3Session* Engine;

    // The frame around the list; its caption counts the messages.
    QGroupBox* ListFrame;
    QTreeView* MessageList;
    // The selection and marking buttons under the list.
    QWidget* SelectionButtonBar;
    QGroupBox* LogFrame;
    QPlainTextEdit* LogView;
    // The time-out bar with the banner under it.
    QWidget* TickBarAndBannerFrame;
    QProgressBar* TickBar;
    // One of the two banners is shown (ChooseBanner).
    BannerPicture* MakerBanner;
    BannerPicture* MagazineBanner;
    // Login, delete, About, help and quit.
    QWidget* MainButtonBar;
    QStatusBar* StatusBar;
    QLabel* StatusText;
    QLabel* StatusClock;
    QLabel* StatusDate;
    // A lock with the protocol while the connection is encrypted.
    QLabel* StatusLock;
    // The list's right-click menu and its check item for the header cells as received.
    QMenu* ListMenu = nullptr;
    QAction* RawHeadersAction = nullptr;
    QAction* ForgetCacheAction = nullptr;
    // "Postfach nach dem Einlesen freigeben": let go of the mailbox after a listing
    // with ids; remembered.
    QAction* ReleaseMailboxAction = nullptr;
    // The headers remembered per account, in the user's cache folder.
    std::unique_ptr<HeaderCache> Headers;

    // The column last clicked to choose the sort order; none at first and after a new
    // listing.
    std::optional<MessageListModel::Cell> LastSortColumn;

    QPushButton* Button(MainButton which) const { return Buttons.at(which); }
    // Shown instead of the banner while a listing or deletion pass runs.
    QPushButton* CancelButton = nullptr;
    void ButtonClick(MainButton button);
    void ChangeSelection(MarkMode mode);
    void ToggleMarksOfSelection();
    // A click on the header of a visible column.
    void HeaderClick(MessageListModel::Cell column);
    // The list's right-click menu: "Neu einlesen" (F5) ends the session with QUIT and
    // reads the mailbox afresh, "Abmelden" (Shift+F5) only ends it.
    QAction* ReReadAction = nullptr;
    QAction* LogoutAction = nullptr;
    void EndSession(bool readAgain);
    // Switches the list between the decoded header display and the cells as received,
    // and remembers the choice.
    void SetRawHeaders(bool raw);
    BodyForm* PreviewWindow() const;
    bool Unloaded() const { return UnloadDone; }
    // The command line started a session, or asked for hang-up mode.
    bool SessionFromCommandLine() const { return StartedFromCommandLine; }
    bool HangUpRequested() const { return HangUpMode; }

    // The filter above the list (Ctrl+F) and the model between list and view that
    // shows only the rows it matches.
    FilterBar* ListFilterBar = nullptr;
    MessageFilter* Filter = nullptr;
    // Marking by the rules and by what a row is, with its entries in the list's
    // right-click menu.
    ListMarking* Marking = nullptr;
    QAction* MarkSenderAction = nullptr;
    QAction* MarkDomainAction = nullptr;
    QAction* MarkSubjectAction = nullptr;
    QAction* MarkRulesAction = nullptr;
    // Marks every row like the one at this list position (1-based), shown or not,
    // and says in the status bar how many.
    void MarkRowsLike(int position, ListMarking::Likeness likeness);
    // The rules dialog; what it keeps is saved and applied to the list at once.
    void EditMarkRules();
    // Applies the rules to the list as it stands; after every listing.
    void ApplyMarkRules();

    // SessionView
    void SetStatusText(const QString& text) override;
    QString WindowCaption() const override;
    void SetWindowCaption(const QString& caption) override;
    void SetListCaption(const QString& caption) override;
    void SetButtonEnabled(SessionButton button, bool enabled) override;
    void SetTickBarValue(double value) override;
    int SelectedRow() const override;
    void ShowPreview(const QString& text, const QString& caption) override;
    void SetEncryption(const QString& description) override;

    // Prompter
    void ShowInfo(const QString& text) override;
    void ShowError(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool AskTrustCertificate(const CertificateCheck& check) override;

    // CommandLineHost
    bool AskYesNoInformation(const QString& text) override;
    void ShowOnlineHelp() override;
    void CloseMainWindowAndQuit() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateListMenu();
    void UpdateSessionActions();
    void ForgetSortColumn();
    void FitDateColumn();
    void UnloadSteps();
    void UpdateClock();
    void ScrollLogToEnd();
    void ApplyListCaption();
    void CreateFilterBar();
    void CreateMarkingMenu();
    // The marks outlive the list: kept by id a moment after they change, and at the end.
    void KeepMarksByIds();
    // The frame's caption: the engine's count, or "N von M" while the filter hides rows.
    void UpdateListTitle();
    // List positions (1-based) of the rows the filter shows, and of the selected rows.
    QList<int> ShownPositions() const;
    QList<int> SelectedPositions() const;

    std::map<MainButton, QPushButton*> Buttons;
    NetConnection* Net;
    // Decodes the list's header display; installed into the engine's list model.
    MimeHeaderDecoder HeaderDecoding;
    std::unique_ptr<CertificateTrustStore> TrustStore;
    // The proportional layout of the list, the log and the button groups.
    ProportionalLayout::FormLayout Resizer;
    QPointer<BodyForm> BodyWindow;
    QTimer* ClockTimer;
    QTimer* ListCaptionTimer;
    QString PendingListCaption;
    QString EngineListCaption;
    QTimer* ListTitleTimer = nullptr;
    QTimer* MarksTimer = nullptr;
    // The list position the right-click menu was opened on, 0 for none.
    int MenuPosition = 0;
    bool LogScrollPending = false;
    bool UnloadDone = false;
    bool StartedFromCommandLine = false;
    bool HangUpMode = false;
    bool Loaded = false;
};
