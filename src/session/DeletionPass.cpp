#include "DeletionPass.h"

#include "Pop3Replies.h"
#include "Pop3Session.h"
#include "SessionTexts.h"

using enum Pop3Session::Step;

void DeletionPass::Start()
{
    // Not while a listing or another session's errand runs (the user is told), nor
    // while a preview waits for its reply, which a pass would take for its own.
    if (S.IsListBusy() || S.Reader.Waiting())
        return;
    if (const QString refusal = S.DeletionRefusal(); !refusal.isEmpty()) {
        S.Prompt->ShowError(refusal);
        return;
    }
    if (!S.IsConnected()) {
        S.Away.StartDeletion();
        return;
    }
    // The marks are read once, now, in display order; the pass deletes exactly these.
    const bool piped = S.PipeliningInUse();
    QList<CommandWindow::Command> deletions;
    QList<Named> named;
    QList<ListedMessage> listed;
    const MessageListModel& list = *S.ListModel;
    for (int row = 1; row <= list.RowCount(); ++row) {
        const qint32 number = LeadingDigits(list.CellText(row, MessageListModel::CellNr));
        // Every row with the number and size it shows ("?" where the size was unknown).
        listed.append({number, ListedSize64(list.CellText(row, MessageListModel::CellSize))});
        if (!list.IsChecked(row))
            continue;
        deletions.append({QStringLiteral("DELE ") + QString::number(number) + CrLf,
                          piped ? StepWaitDelePiped : StepWaitDele, number});
        if (const QString id = list.Id(row); !id.isEmpty())
            named.append({id, RowMessageName(list, row)});
    }
    if (deletions.isEmpty()) {
        S.Prompt->ShowInfo(QStringLiteral("Sie haben keine Nachrichten zum Löschen markiert ..."));
        return;
    }
    S.ListDone = false;
    Q_EMIT S.Busy();
    Begin(std::move(deletions), std::move(named), std::move(listed), S.Account.FastReading);
}

void DeletionPass::Begin(QList<CommandWindow::Command> deletions, QList<Named> named, QList<ListedMessage> expected,
                         bool checked)
{
    Checked = checked;
    const bool piped = S.PipeliningInUse();
    S.ListModel->SetMarksLocked(true);
    PassNumbers.clear();
    for (const CommandWindow::Command& c : deletions)
        PassNumbers.append(c.Number);
    PassNames = std::move(named);
    Expected = std::move(expected);
    Confirmed.clear();
    S.Pipelined = S.Pipelined || piped;
    // A second pass would interleave its DELE commands with this one's.
    S.View->SetButtonEnabled(SessionButton::Delete, false);
    S.ShowStatus(QStringLiteral("Die markierten Mails werden gelöscht ..."));
    S.Window.SetBounds(piped ? S.PipeWindow : 1, Pop3Session::PipelineWindowBytes);
    S.Window.Load(std::move(deletions));
    S.CurrentStepId = piped ? StepWaitNoopPiped : StepDeleteNext;
    S.SendCommand(QStringLiteral("NOOP") + CrLf);
}

void DeletionPass::StartDeletionWalk(const QString& reply)
{
    // Reading fast, a refused NOOP may be a reply that slipped: no DELE goes out.
    if (Checked && !IsOkReply(reply)) {
        S.AbortSession(NoopRefusedText(S.Account.Server));
        return;
    }
    if (S.Window.Size() == 0) {
        SendQuit();
        return;
    }
    S.CurrentStepId = Pop3Session::Step(S.Window.At(0).Step);
    S.SendFromWindow();
}

void DeletionPass::DeleteAnswered(const QString& reply)
{
    const CommandWindow::Command& done = S.Window.Answer();
    if (!IsOkReply(reply)) {
        S.AbortSession(DeleteFailureText(done.Number));
        return;
    }
    S.LogNote(QStringLiteral("Nachricht wurde gelöscht"));
    if (S.Window.Finished())
        S.FinishWalk();
    else
        S.SendFromWindow();
}

QString DeletionPass::PipedDele(const CommandWindow::Command& command, const QString& reply)
{
    if (!IsOkReply(reply))
        return DeleteFailureText(command.Number);
    S.LogNote(QStringLiteral("Nachricht wurde gelöscht"));
    return {};
}

void DeletionPass::AllDeleted()
{
    // Only now may QUIT make the deletions happen. Reading fast, the server first shows
    // what it would keep.
    if (Checked) {
        S.CurrentStepId = StepWaitCheckList;
        S.SendCommand(QStringLiteral("LIST") + CrLf);
        return;
    }
    SendQuit();
}

void DeletionPass::CheckBeforeQuit(const QString& reply)
{
    QString failure = RemainingMismatch(reply, Expected, PassNumbers);
    if (failure.isEmpty() && S.Reader.PendingSize() > 0)
        failure = QStringLiteral("nach der Liste kamen weitere Antworten");
    if (failure.isEmpty()) {
        S.LogNote(QStringLiteral("Kontrolle vor QUIT: genau die markierten Nachrichten sind zum Löschen vorgemerkt"));
        SendQuit();
        return;
    }
    CheckFailure = CheckBeforeQuitFailureText(S.Account.Server, failure);
    S.LogNote(CheckBeforeQuitNote(failure));
    S.CurrentStepId = StepWaitReset;
    S.SendCommand(QStringLiteral("RSET") + CrLf);
}

void DeletionPass::AfterReset(const QString& reply)
{
    if (!IsOkReply(reply)) {
        // Without QUIT the server keeps every message (RFC 1939), whatever it marked.
        S.AbortUntrusted(CheckFailure);
        return;
    }
    S.LogNote(QStringLiteral("Löschungen zurückgenommen"));
    S.CurrentStepId = StepWaitQuitAfterReset;
    S.SendCommand(QStringLiteral("QUIT") + CrLf);
}

void DeletionPass::AfterQuitWithoutDeleting(const QString&)
{
    S.AbortUntrusted(CheckFailure);
}

void DeletionPass::SendQuit()
{
    S.CurrentStepId = StepWaitQuit;
    S.SendCommand(QStringLiteral("QUIT") + CrLf);
}

void DeletionPass::ReadAgainAfterQuit(const QString&)
{
    // The server confirmed QUIT: the deleted messages are gone, and so are their
    // headers. Whether they really are, the listing that follows shows.
    S.Listing.ForgetDeleted(PassNumbers);
    Confirmed = PassNames;
    ConfirmedAccount = S.AccountKey();
    Q_EMIT S.PassFinished();
    S.StartSession();
}

void DeletionPass::ReportUndeleted(const QList<QString>& listedIds)
{
    // Ids mean something only on the account of the pass.
    if (Confirmed.isEmpty() || ConfirmedAccount != S.AccountKey()) {
        Confirmed.clear();
        return;
    }
    const QSet<QString> listed(listedIds.begin(), listedIds.end());
    QStringList names;
    for (const Named& n : std::as_const(Confirmed)) {
        if (listed.contains(n.Id))
            names.append(n.Name);
    }
    Confirmed.clear();
    if (names.isEmpty())
        return;
    const QString text = NotDeletedText(names);
    S.LogNote(QString(text).replace(u'\n', u' '));
    S.Prompt->ShowError(text);
}
