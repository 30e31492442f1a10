// The listing with unique ids: one LIST and one UIDL say which messages the server
// holds, the cache gives the headers of those seen before, and TOP goes out only for
// the rest. Part of ListingFlow; kept in a file of its own so that the listing by
// numbers reads as it always did.

#include "HeaderFields.h"
#include "ListingFlow.h"
#include "Pop3Connection.h"
#include "Pop3Session.h"
#include "ProtocolLog.h"
#include "SessionTexts.h"
#include "UidListing.h"

#include <limits>
#include <utility>

using enum Pop3Session::Step;

bool ListingFlow::WantsIds() const
{
    // A session for an errand finds its messages by id, whatever the setting.
    return (S.Account.FastReading || S.Away.KeepsList()) && S.Cache;
}

void ListingFlow::SendListAndIds(bool together)
{
    if (!WantsIds()) {
        S.CurrentStepId = StepWaitListAll;
        S.SendCommand(QStringLiteral("LIST") + CrLf);
        return;
    }
    // UIDL before LIST: a server may give a message its id only when asked, and the
    // size with it (GNU Mailutils adds an X-UIDL header to every message of an mbox
    // that has none yet), so only a LIST after UIDL names the sizes that the
    // checkpoints and the check before QUIT will see in this session.
    IdReply.clear();
    S.CurrentStepId = StepWaitUidl;
    if (!together) {
        S.SendCommand(QStringLiteral("UIDL") + CrLf);
        return;
    }
    // Both in one flight: the ids cost no round trip of their own.
    const auto logSent = [this](Pop3Session::Step step, const QString& line) {
        S.LogData->Append({QStringLiteral("--> SEND(") + QString::number(step) + QStringLiteral("): "), line},
                          Pop3Session::ColorSent);
    };
    const QString uidl = QStringLiteral("UIDL") + CrLf;
    const QString list = QStringLiteral("LIST") + CrLf;
    logSent(StepWaitUidl, uidl);
    logSent(StepWaitListAll, list);
    S.Connection->ArmWatchdog();
    if (!S.WriteToServer((uidl + list).toLatin1()))
        return;
    S.ExpectReply(false);
}

void ListingFlow::ActOnUidl(const QString& reply)
{
    // Judged once the listing it has to match is there.
    IdReply = reply;
    S.CurrentStepId = StepWaitListAll;
    if (!S.PipeliningOffered) {
        S.SendCommand(QStringLiteral("LIST") + CrLf);
        return;
    }
    // The reply to LIST went out right behind the one to UIDL and may be here already.
    S.ExpectReply(true);
    const ReplyReader::Result result = S.Reader.Feed(QStringView());
    if (result == ReplyReader::Result::TooLong) {
        S.AbortSession(ReplyTooLongText(S.Reader.PassedLimit()));
        return;
    }
    if (result == ReplyReader::Result::Complete) {
        S.ActOnListAll(S.Reader.TakeReply());
        return;
    }
    S.Connection->ArmWatchdog();
}

void ListingFlow::TakeIds()
{
    const QString reply = std::exchange(IdReply, QString());
    if (!IsOkReply(reply) && ErrandNeedsIds(QStringLiteral("der Server gab keine Kennungen")))
        return;
    const UidListing uids = ReadUidListing(reply, Listed);
    if (!uids.Problem.isEmpty() && ErrandNeedsIds(uids.Problem))
        return;
    if (!uids.Problem.isEmpty()) {
        S.LogNote(uids.Problem + QStringLiteral(" - es wird ohne Kennungen und ohne Zwischenspeicher eingelesen"));
        Ids.clear();
        if (S.PipeliningOffered)
            StartFastListing(Listed);
        else
            StartListing();
        return;
    }
    Ids = uids.Ids;
    if (S.Away.KeepsList()) {
        S.Away.IdsRead(Listed, Ids);
        return;
    }
    StartIdListing();
}

bool ListingFlow::ErrandNeedsIds(const QString& problem)
{
    if (!S.Away.KeepsList())
        return false;
    S.AbortSession(ErrandWithoutIdsText(problem));
    return true;
}

void ListingFlow::StartIdListing()
{
    const QString account = S.AccountKey();
    S.Cache->Open(account, S.ListModel->ExtraHeaderNames());
    Marks.Open(account, S.Cache);
    if (NewIdsAccount != account) {
        NewIds.clear();
        NewIdsAccount = account;
    }
    // New: not listed at the last look before this one. Ids new at an earlier listing
    // of this run stay new, so that reading again after a deletion keeps the marks.
    // With no earlier look at all nothing is new: there is nothing to compare with.
    const bool earlier = S.Cache->HasEarlierLook();
    QSet<QString> fresh;
    for (const QString& id : std::as_const(Ids)) {
        if ((earlier && !S.Cache->Seen(id)) || NewIds.contains(id))
            fresh.insert(id);
    }
    NewIds = fresh;
    NewRowCount = 0;
    Fresh.clear();
    RefusedHeaders = 0;
    Fresh.reserve(Listed.size());
    QList<ListedMessage> missing;
    for (const ListedMessage& m : std::as_const(Listed)) {
        const HeaderFields* known = S.Cache->Find(Ids.at(m.Number - 1), m.Size);
        if (!known) {
            missing.append(m);
            continue;
        }
        const int position = S.ListModel->RowCount() + 1;
        S.ListModel->AddRow(position, m.Number, m.Size);
        TagRow(position, m.Number);
        ReadHeader(position, m.Number, *known);
    }
    S.ShowRowCount();
    S.LogNote(ListingCountNote(Listed.size()) + QStringLiteral(", ") + QString::number(Listed.size() - missing.size())
              + QStringLiteral(" Kopfzeilen aus dem Zwischenspeicher"));
    if (S.ListModel->HeaderTextSize() > Pop3Session::HeaderTextLimit) {
        S.AbortSession(HeaderTextTooLargeText(Pop3Session::HeaderTextLimit));
        return;
    }
    if (missing.isEmpty()) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    // One at a time there is no pairing to prove after each header: a single "LIST n"
    // after the last one still catches a reply too many or too few.
    const bool piped = S.PipeliningOffered;
    QList<CommandWindow::Command> tops =
        FastListingCommands(missing, piped ? S.CheckpointEvery : std::numeric_limits<int>::max(), StepWaitTopPiped,
                            StepWaitCheckpoint);
    S.CurrentStepId = StepWaitTopPiped;
    S.Pipelined = true;
    S.VerifiedRows = S.ListModel->RowCount();
    S.Window.SetBounds(piped ? S.PipeWindow : 1, Pop3Session::PipelineWindowBytes);
    S.Window.Load(std::move(tops));
    S.SendFromWindow();
}

void ListingFlow::ReadHeader(int position, qint32 number, HeaderFields header)
{
    S.ListModel->SetHeader(position, header);
    RestoreMark(position);
    if (Ids.isEmpty())
        return;
    const QString& id = Ids.at(number - 1);
    if (NewIds.contains(id)) {
        S.ListModel->SetNew(position, true);
        ++NewRowCount;
    }
    Fresh.append({id, Listed.at(number - 1).Size, std::move(header)});
}

void ListingFlow::RememberListing()
{
    // Only a complete listing says which ids the server holds; a header the server
    // refused is simply not remembered, and asked for again next time.
    if (Ids.isEmpty() || !S.Cache || Fresh.size() + RefusedHeaders != Ids.size())
        return;
    RememberedComplete = true;
    NoteCacheWritten(S.Cache->Replace(Fresh));
    // Marks of messages that are gone are kept no longer.
    Marks.KeepOnly(Ids);
    NoteCacheWritten(Marks.Write(S.Cache));
}

void ListingFlow::TagRow(int position, qint32 number)
{
    if (!Ids.isEmpty())
        S.ListModel->SetId(position, Ids.at(number - 1));
}

void ListingFlow::RestoreMark(int position)
{
    const MessageRow* row = S.ListModel->Row(position);
    if (row && !row->Id.isEmpty() && Marks.IsMarked(row->Id, MarkMemory::HeaderPrint(*row)))
        S.ListModel->SetChecked(position, true);
}

void ListingFlow::KeepMarks()
{
    if (Marks.Account().isEmpty())
        return;
    Marks.Harvest(*S.ListModel);
    NoteCacheWritten(Marks.Write(S.Cache));
}

void ListingFlow::NoteCacheWritten(bool written)
{
    // The program works on without the file; saying so at every listing would only
    // bury the log.
    if (written || CacheWarned)
        return;
    CacheWarned = true;
    S.LogNote(QStringLiteral("Der Zwischenspeicher kann nicht geschrieben werden (") + S.Cache->WriteError()
              + QStringLiteral(") - die Kopfzeilen werden nur bis zum Programmende behalten"));
}

void ListingFlow::ForgetDeleted(const QList<qint32>& numbers)
{
    if (Ids.isEmpty() || !S.Cache)
        return;
    QList<QString> gone;
    for (qint32 n : numbers) {
        if (n >= 1 && n <= Ids.size())
            gone.append(Ids.at(n - 1));
    }
    NoteCacheWritten(S.Cache->Remove(gone));
}
