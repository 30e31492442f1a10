#include "ListingFlow.h"

#include "HeaderFields.h"
#include "Pop3Connection.h"
#include "Pop3Replies.h"
#include "Pop3Session.h"
#include "SessionTexts.h"

using enum Pop3Session::Step;

void ListingFlow::NoteTimeout()
{
    // A server that names PIPELINING but answers only the first command of a batch
    // would cost this wait at every listing.
    if (S.CurrentStepId == StepWaitTopPiped && S.Window.Answered() <= 1 && S.Window.Sent() > 1) {
        ClaimedPipelining.insert(S.AccountKey());
        S.LogNote(QStringLiteral("Der Server hat von mehreren Befehlen nur den ersten beantwortet - beim nächsten "
                                 "Einlesen werden die Nachrichten einzeln abgefragt"));
    }
}

void ListingFlow::AfterLogin(const QString&)
{
    // A session for an errand needs the ids, whatever the setting.
    if (!S.Account.FastReading && !S.Away.KeepsList()) {
        StartListing();
        return;
    }
    S.CurrentStepId = StepWaitPipeCapa;
    S.SendCommand(QStringLiteral("CAPA") + CrLf);
}

void ListingFlow::ActOnCapa(const QString& reply)
{
    S.PipeliningOffered = OffersCapability(reply, u"PIPELINING");
    if (!S.PipeliningOffered) {
        S.LogNote(QStringLiteral("Der Server bietet kein PIPELINING an - die Nachrichten werden einzeln abgefragt"));
        // With ids, one LIST and one UIDL say which headers are still to be read.
        if (WantsIds())
            SendListAndIds(false);
        else
            StartListing();
        return;
    }
    if (ClaimedPipelining.contains(S.AccountKey())) {
        S.PipeliningOffered = false;
        if (S.Away.KeepsList()) {
            SendListAndIds(false);
            return;
        }
        S.LogNote(QStringLiteral("Der Server bietet PIPELINING an, hat aber zuletzt nur den ersten von mehreren "
                                 "Befehlen beantwortet - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    S.LogNote(QStringLiteral("Der Server bietet PIPELINING an - die Nachrichten werden schnell eingelesen"));
    SendListAndIds(true);
}

void ListingFlow::ActOnListAll(const QString& reply)
{
    // LIST is the last command in flight: a reply after it answers nothing.
    if (S.PipeliningOffered && S.Reader.PendingSize() > 0) {
        S.AbortUntrusted(SurplusRepliesText(S.Account.Server));
        return;
    }
    // It went out right behind UIDL, ahead of that reply: from now on any reply nobody
    // waits for means the pairing slipped, even when every header comes from the
    // cache and no other command goes out ahead.
    if (S.PipeliningOffered && WantsIds())
        S.Pipelined = true;
    if (!IsOkReply(reply) && ErrandNeedsIds(QStringLiteral("der Server gab keine Nachrichtenliste")))
        return;
    if (!IsOkReply(reply)) {
        // The one-at-a-time way asks for each message on its own; that may still work.
        S.PipeliningOffered = false;
        Ids.clear();
        S.LogNote(QStringLiteral("Die Nachrichtenliste kam nicht - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    // The numbers run from 1 without a gap after a login. A listing that breaks that
    // (a repeat, a gap, a line out of order or unreadable, more lines than announced)
    // is not trusted for any row: the messages are then asked for one at a time.
    const ScanListing listing = ReadScanListing(reply);
    if (!listing.Problem.isEmpty() && ErrandNeedsIds(listing.Problem))
        return;
    if (!listing.Problem.isEmpty()) {
        S.PipeliningOffered = false;
        ListingNotice = QStringLiteral("Die Nachrichtenliste des Servers war fehlerhaft, die Nachrichten wurden "
                                       "einzeln eingelesen");
        S.LogNote(listing.Problem + QStringLiteral(" - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    if (WantsIds()) {
        Listed = listing.Messages;
        TakeIds();
        return;
    }
    StartFastListing(listing.Messages);
}

void ListingFlow::StartFastListing(const QList<ListedMessage>& messages)
{
    // Checkpoints between the headers prove that replies and commands still pair.
    QList<CommandWindow::Command> tops =
        FastListingCommands(messages, S.CheckpointEvery, StepWaitTopPiped, StepWaitCheckpoint);
    S.LogNote(ListingCountNote(messages.size()));
    if (tops.isEmpty()) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    S.CurrentStepId = StepWaitTopPiped;
    S.Pipelined = true;
    S.VerifiedRows = 0;
    S.Window.SetBounds(S.PipeWindow, Pop3Session::PipelineWindowBytes);
    S.Window.Load(std::move(tops));
    S.SendFromWindow();
}

void ListingFlow::StartListing()
{
    S.CurrentStepId = StepWaitList;
    S.MessageNumber = 1;
    S.SendCommand(QStringLiteral("LIST 1") + CrLf);
}

void ListingFlow::ReadMessageInfo(const QString& reply)
{
    // At least two fields when split at single blanks, that is at least one blank; the
    // size is the number the last field begins with.
    const QString line = StripTrailingCrLf(reply);
    const std::optional<qint64> size = ListedSize(line);
    if (!IsOkReply(reply) || !size) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht (Trotz ''-ERR'' ist dies KEIN Fehler!)"));
        return;
    }
    const qint32 n = S.MessageNumber;
    // A reply about another message than the one asked for cannot give this row.
    if (const std::optional<qint32> named = ListedNumber(line); named && *named != n) {
        S.AbortUntrusted(OtherMessageListedText(S.Account.Server, n, *named));
        return;
    }
    S.LogNote(MessageInfoNote(n));
    S.ListModel->AddRow(n, n, *size);
    S.ShowRowCount();
    S.CurrentStepId = StepWaitTop;
    S.SendCommand(QStringLiteral("TOP ") + QString::number(n) + QStringLiteral(" 0") + CrLf);
}

void ListingFlow::CollectTop(const QString& reply)
{
    if (!IsOkReply(reply))
        HeaderRefused(S.MessageNumber, S.MessageNumber, reply);
    else
        S.ListModel->SetHeader(S.MessageNumber, ParseHeaderFields(reply, S.ListModel->ExtraHeaderNames()));
    if (S.ListModel->HeaderTextSize() > Pop3Session::HeaderTextLimit) {
        S.AbortSession(HeaderTextTooLargeText(Pop3Session::HeaderTextLimit));
        return;
    }
    S.CurrentStepId = StepWaitList;
    S.MessageNumber = S.MessageNumber + 1;
    S.SendCommand(QStringLiteral("LIST ") + QString::number(S.MessageNumber) + CrLf);
}

QString ListingFlow::PipedTop(const CommandWindow::Command& command, const QString& reply)
{
    // A row appears once its header is there, so the rows reach the view complete and
    // in batches, and a session that ends early keeps every row it has read.
    const int position = S.ListModel->RowCount() + 1;
    S.ListModel->AddRow(position, command.Number, command.Size);
    TagRow(position, command.Number);
    if (!IsOkReply(reply)) {
        HeaderRefused(position, command.Number, reply);
        S.ShowRowCount();
        return {};
    }
    S.LogNote(HeaderReadNote(command.Number));
    ReadHeader(position, command.Number, ParseHeaderFields(reply, S.ListModel->ExtraHeaderNames()));
    S.ShowRowCount();
    if (S.ListModel->HeaderTextSize() > Pop3Session::HeaderTextLimit)
        return HeaderTextTooLargeText(Pop3Session::HeaderTextLimit);
    return {};
}

void ListingFlow::HeaderRefused(int position, qint32 number, const QString& reply)
{
    ++RefusedHeaders;
    // A server may refuse one header and give the rest: one that another program has
    // just taken out of the mailbox, or a message file it cannot open. That message
    // keeps its row, with the reason where the subject would be; it can still be
    // marked and deleted. Whether the replies still pair is for the checkpoint to say,
    // as after any header.
    S.LogNote(HeaderRefusedNote(number, reply));
    S.ListModel->SetCellText(position, MessageListModel::CellSubject, HeaderRefusedCell(reply));
    RestoreMark(position);
}

QString ListingFlow::PipedCheckpoint(const CommandWindow::Command& command, const QString& reply)
{
    // A passing checkpoint needs no note: its reply in the log says it all.
    if (CheckpointConfirms(reply, command.Number, command.Size)) {
        S.VerifiedRows = S.ListModel->RowCount();
        return {};
    }
    // Rows since the last checkpoint may show the header of another message.
    S.ListModel->KeepFirstRows(S.VerifiedRows);
    S.Untrusted = true;
    return CheckpointMismatchText(S.Account.Server, command.Number);
}

void ListingFlow::EndOfListNoted(const QString& note)
{
    S.LogNote(note);
    RememberListing();
    const QString status = Ids.isEmpty() ? ListingCompleteStatus(ListingNotice)
                                         : NewMessagesStatus(S.ListModel->RowCount(), NewRowCount, ListingNotice);
    S.Connection->StopWatchdog();
    // Letting go of the mailbox: the listing is finished once the server has the QUIT.
    if (S.Away.ReleaseAfterListing(status))
        return;
    Finish(status);
}

void ListingFlow::Finish(const QString& status)
{
    S.ShowStatus(status);
    S.ListModel->AnnounceRows();
    S.View->SetButtonEnabled(SessionButton::Delete, true);
    S.ListDone = true;
    Q_EMIT S.ListingFinished();
    Q_EMIT S.Idle();
    // A deletion the server confirmed and did not do shows in the listing after it.
    if (RememberedComplete)
        S.Pass.ReportUndeleted(Ids);
}
