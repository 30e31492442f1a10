#include "DetachedFlow.h"

#include "Pop3Connection.h"
#include "Pop3Session.h"
#include "SessionTexts.h"

#include <QHash>

using enum Pop3Session::Step;

bool DetachedFlow::CanWorkWithoutSession() const
{
    // Every row of a listing with ids has one; a listing without ids gives none. The
    // ids mean something only on the account that listed them.
    return S.Cache && !S.Untrusted && S.ListModel->RowCount() > 0 && !S.ListModel->Id(1).isEmpty()
           && S.Listing.MarksAccount() == S.AccountKey();
}

QString DetachedFlow::NoSessionText()
{
    return QStringLiteral("Die Verbindung zum Server besteht nicht mehr. Bitte melden Sie sich erneut an.");
}

// ---------------------------------------------------------------- ending a session without deleting

bool DetachedFlow::ReleaseAfterListing(const QString& status)
{
    if (!S.ReleaseWhenListed || !S.IsConnected() || !CanWorkWithoutSession())
        return false;
    StatusAfterQuit = ReleasedStatus(status);
    Quit(Then::FinishListing);
    return true;
}

void DetachedFlow::Quit(Then then)
{
    // Nothing is marked for deletion on the server in this session: QUIT deletes nothing.
    AfterQuit = then;
    S.CurrentStepId = StepWaitRelease;
    S.SendCommand(QStringLiteral("QUIT") + CrLf);
}

void DetachedFlow::Released(const QString&)
{
    // Whatever the server answered, the session is over and nothing was deleted. (A
    // reply after it in the same block was judged a surplus before this; one that
    // comes later finds the connection closed. Every row was proven by the checkpoint
    // after its header, so such a late reply can no longer move one.)
    S.EndConnection();
    const Then then = AfterQuit;
    Job = Errand::None;
    switch (then) {
    case Then::FinishListing:
        S.View->SetButtonEnabled(SessionButton::Login, true);
        S.Listing.Finish(StatusAfterQuit);
        return;
    case Then::ReadAgain:
        S.StartSession();
        return;
    case Then::Rest:
        Rest(ReleasedStatus(ListingCompleteStatus({})));
        return;
    }
}

void DetachedFlow::Rest(const QString& status)
{
    S.ListModel->SetMarksLocked(false);
    S.View->SetButtonEnabled(SessionButton::Login, true);
    S.View->SetButtonEnabled(SessionButton::Delete, CanWorkWithoutSession());
    S.ShowStatus(status);
    S.ListDone = true;
    Q_EMIT S.Idle();
}

void DetachedFlow::NoteDropped(const QString& reason)
{
    S.EndConnection();
    const bool byIds = CanWorkWithoutSession();
    S.LogNote(DroppedNote(S.Account.Server, reason, byIds));
    Rest(DroppedStatus(byIds));
}

// ---------------------------------------------------------------- errands

void DetachedFlow::StartDeletion()
{
    Targets.clear();
    const MessageListModel& list = *S.ListModel;
    for (int pos = 1; pos <= list.RowCount(); ++pos) {
        if (!list.IsChecked(pos))
            continue;
        const MessageRow& row = *list.Row(pos);
        Targets.append({row.Id, ListedSize64(row.Cells[MessageListModel::CellSize]), RowMessageName(list, pos)});
    }
    if (Targets.isEmpty()) {
        S.Prompt->ShowInfo(QStringLiteral("Sie haben keine Nachrichten zum Löschen markiert ..."));
        return;
    }
    if (!Open(Errand::Delete))
        return;
    // The marks read above are the ones deleted; until the errand is over they stay.
    S.ListModel->SetMarksLocked(true);
    S.View->SetButtonEnabled(SessionButton::Delete, false);
    S.ShowStatus(QStringLiteral("Erneute Anmeldung, um die markierten Mails zu löschen ..."));
}

void DetachedFlow::StartPreview(int position)
{
    const MessageRow* row = S.ListModel->Row(position);
    if (!row || row->Id.isEmpty())
        return;
    Targets = {{row->Id, ListedSize64(row->Cells[MessageListModel::CellSize]), {}}};
    if (!Open(Errand::Preview))
        return;
    S.View->SetButtonEnabled(SessionButton::Delete, false);
    S.ShowStatus(QStringLiteral("Erneute Anmeldung für die Vorschau ..."));
}

bool DetachedFlow::Open(Errand errand)
{
    // The session reads the errand while it starts; one that cannot start leaves none.
    Job = errand;
    if (S.OpenSession())
        return true;
    Job = Errand::None;
    return false;
}

void DetachedFlow::IdsRead(const QList<ListedMessage>& listed, const QList<QString>& ids)
{
    if (Job == Errand::Delete) {
        DeleteWhatIsLeft(listed, ids);
        return;
    }
    // The message of the row, by its id and size, under the number it has now.
    const Target wanted = Targets.value(0);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids.at(i) == wanted.Id && listed.at(i).Size == wanted.Size) {
            S.MessageNumber = listed.at(i).Number;
            S.CurrentStepId = StepWaitPreview;
            S.SendCommand(QStringLiteral("TOP ") + QString::number(S.MessageNumber) + u' '
                          + QString::number(Pop3Session::PreviewLines) + CrLf);
            return;
        }
    }
    S.Prompt->ShowInfo(QStringLiteral("Die Nachricht ist nicht mehr auf dem Server."));
    Quit(Then::Rest);
}

void DetachedFlow::PreviewDone()
{
    Quit(Then::Rest);
}

void DetachedFlow::DeleteWhatIsLeft(const QList<ListedMessage>& listed, const QList<QString>& ids)
{
    QHash<QString, qsizetype> now;
    now.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        now.insert(ids.at(i), i);
    // A marked message counts only under its id and with the size it was listed with.
    // An id that came back with another size may be the same message with header
    // lines added (GNU Mailutils writes some into every message of an mbox when
    // another client's deletions are written back), or another message under a reused
    // id: without its header there is no telling, so it is left alone until the list
    // shows it again.
    QList<CommandWindow::Command> deletions;
    QList<DeletionPass::Named> named;
    QStringList gone, changed;
    const bool piped = S.PipeliningInUse();
    for (const Target& t : std::as_const(Targets)) {
        const auto at = now.constFind(t.Id);
        if (at == now.constEnd() || listed.at(*at).Size != t.Size) {
            (at == now.constEnd() ? gone : changed).append(t.Name);
            continue;
        }
        const qint32 number = listed.at(*at).Number;
        deletions.append({QStringLiteral("DELE ") + QString::number(number) + CrLf,
                          piped ? StepWaitDelePiped : StepWaitDele, number});
        named.append({t.Id, t.Name});
    }
    const QString missing = MissingMarkedText(gone, changed);
    if (deletions.isEmpty()) {
        S.Prompt->ShowInfo(missing + QStringLiteral("\n\nEs wird nichts gelöscht; die Liste wird neu eingelesen."));
        S.LogNote(QStringLiteral("Keine der markierten Nachrichten ist unverändert auf dem Server - es wird nichts "
                                 "gelöscht"));
        Quit(Then::ReadAgain);
        return;
    }
    if (!missing.isEmpty()) {
        S.LogNote(QString(missing).replace(u'\n', u' '));
        const QString question = missing + QStringLiteral("\n\nDie übrigen ") + QString::number(deletions.size())
                                 + QStringLiteral(" markierten Nachrichten löschen?");
        if (!S.Prompt->AskYesNo(question)) {
            S.LogNote(QStringLiteral("Löschen vom Benutzer abgelehnt - es wird nichts gelöscht"));
            Quit(Then::Rest);
            return;
        }
    }
    Job = Errand::None;
    S.Pass.Begin(std::move(deletions), std::move(named), listed, true);
}

// ---------------------------------------------------------------- logout and preview of the session

void Pop3Session::Logout(bool readAgain)
{
    if (IsListBusy())
        return;
    // A preview still on its way: its reply would be taken for the answer to QUIT.
    if (Reader.Waiting())
        return;
    ReadAgainAfterLogout = readAgain;
    if (!IsConnected()) {
        FinishLogout();
        return;
    }
    CurrentStepId = StepWaitLogout;
    ShowStatus(QStringLiteral("Die Verbindung wird beendet ..."));
    SendCommand(QStringLiteral("QUIT") + CrLf);
}

void Pop3Session::LoggedOut(const QString&)
{
    FinishLogout();
}

void Pop3Session::FinishLogout()
{
    EndConnection();
    if (ReadAgainAfterLogout && !Account.Server.isEmpty()) {
        StartSession();
        return;
    }
    View->SetButtonEnabled(SessionButton::Login, true);
    // With ids the marked messages can still be deleted: a session opens for it.
    View->SetButtonEnabled(SessionButton::Delete, Away.CanWorkWithoutSession());
    ShowStatus(Away.CanWorkWithoutSession() ? ReleasedStatus(QStringLiteral("Konto eingelesen"))
                                            : QStringLiteral("Abgemeldet"));
    Q_EMIT Idle();
}

void Pop3Session::RequestPreview()
{
    if (IsListBusy())
        return;
    const int row = View->SelectedRow();
    // No row picked, or a reply still on its way: sending now would mix two replies.
    if (row < 1 || row > ListModel->RowCount() || Reader.Waiting())
        return;
    if (!IsConnected()) {
        if (Away.CanWorkWithoutSession())
            Away.StartPreview(row);
        else
            Prompt->ShowError(DetachedFlow::NoSessionText());
        return;
    }
    MessageNumber = LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr));
    CurrentStepId = StepWaitPreview;
    SendCommand(QStringLiteral("TOP ") + QString::number(MessageNumber) + u' ' + QString::number(PreviewLines) + CrLf);
}

void Pop3Session::CollectPreview(const QString& reply)
{
    // A message the server will not show (gone meanwhile, unreadable) says nothing
    // about the others: the session, the list and the marks stay as they are.
    if (!IsOkReply(reply))
        Prompt->ShowError(PreviewRefusedText(MessageNumber, reply));
    else
        View->ShowPreview(reply, PreviewCaption(View->WindowCaption(), PreviewLines, MessageNumber));
    if (Away.Current() == DetachedFlow::Errand::Preview)
        Away.PreviewDone();
}
