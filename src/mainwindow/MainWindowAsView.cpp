// The main window as the session's view of the world: its status bar, captions,
// buttons and boxes, and what the command line asks of it.

#include "MainWindow.h"

#include "BodyForm.h"
#include "CertificateForm.h"
#include "MessageBoxes.h"
#include "MessageFilter.h"
#include "Pop3Session.h"
#include "WindowServices.h"

#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {

MainButton ButtonOf(SessionButton button)
{
    switch (button) {
    case SessionButton::Login:
        return MainButton::Login;
    case SessionButton::Delete:
        break;
    }
    return MainButton::Delete;
}

} // namespace

// ---------------------------------------------------------------- SessionView

void MainWindow::SetStatusText(const QString& text)
{
    // A new status ends a phase of the session: the list count shown with it is final.
    ApplyListCaption();
    StatusText->setText(text);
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
    const auto it = Buttons.find(ButtonOf(button));
    if (it != Buttons.end())
        it->second->setEnabled(enabled);
    if (button == SessionButton::Login)
        UpdateSessionActions();
}

void MainWindow::SetTickBarValue(double value)
{
    TickBar->setValue(int(value));
}

int MainWindow::SelectedRow() const
{
    const QModelIndex current = MessageList->currentIndex();
    if (current.isValid() && MessageList->selectionModel()->isRowSelected(current.row(), {}))
        return Filter->PositionOf(current);
    const QModelIndexList rows = MessageList->selectionModel()->selectedRows();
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
    StatusLock->setVisible(!description.isEmpty());
    StatusLock->setToolTip(QStringLiteral("Verschlüsselte Verbindung: ") + description);
    StatusLock->setAccessibleName(description.isEmpty() ? QString() : QStringLiteral("Verschlüsselt"));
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
    // The command line asks for this in hang-up mode only.
    HangUpMode = true;
    UnloadSteps();
}
