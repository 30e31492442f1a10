#pragma once

#include "CommandWindow.h"
#include "HeaderCache.h"
#include "MarkMemory.h"
#include "Pop3Replies.h"

#include <QList>
#include <QSet>
#include <QString>

class Pop3Session;

// The listing after a login: every message's number, size and header.
//
// With "Schnell einlesen" on and a server that names PIPELINING, the listing learns
// every number and size from one LIST and then sends the TOP commands ahead of their
// replies through the command window, and a deletion pass sends its DELE commands the
// same way. Replies are still judged one by one, in the order of the commands; the
// reader keeps what follows a complete reply for the next one. Without PIPELINING
// everything stays lock-step.
//
// Part of the session: it acts on the replies the session's step table hands it and
// sends through the session.
class ListingFlow
{
public:
    explicit ListingFlow(Pop3Session& session)
        : S(session)
    {
    }

    // A new session starts with no notice about the last one's listing and no ids.
    void Reset()
    {
        ListingNotice.clear();
        Ids.clear();
        Fresh.clear();
        RememberedComplete = false;
    }
    // The session timed out while waiting for its replies.
    void NoteTimeout();

    void AfterLogin(const QString& reply);
    void ActOnCapa(const QString& reply);
    void ActOnListAll(const QString& reply);
    void StartListing();
    void ReadMessageInfo(const QString& reply);
    void CollectTop(const QString& reply);
    QString PipedTop(const CommandWindow::Command& command, const QString& reply);
    QString PipedCheckpoint(const CommandWindow::Command& command, const QString& reply);
    void EndOfListNoted(const QString& note);
    // The listing is over and the user may act: `status` goes to the status line.
    void Finish(const QString& status);

    // Reading with unique ids (see IdListing.cpp).
    void ActOnUidl(const QString& reply);
    // The messages of a deletion pass are gone from the server: so are their headers.
    void ForgetDeleted(const QList<qint32>& numbers);
    void ForgetNew() { NewIds.clear(); }
    // Takes the marks of the rows into the memory of marks and writes it.
    void KeepMarks();
    // Forgets the marks kept for the account, not those of another one.
    void ForgetMarks(const QString& account)
    {
        if (Marks.Account() == account)
            Marks.Clear();
    }
    // The account whose rows carry ids (and whose marks are kept).
    const QString& MarksAccount() const { return Marks.Account(); }
    int NewRows() const { return NewRowCount; }

private:
    // The server refused the header of message `number`, shown at `position`.
    void HeaderRefused(int position, qint32 number, const QString& reply);
    bool WantsIds() const;
    void SendListAndIds(bool together);
    void TakeIds();
    void StartFastListing(const QList<ListedMessage>& messages);
    void StartIdListing();
    void ReadHeader(int position, qint32 number, HeaderFields header);
    // Gives the row of message `number` its id; once its header is there, its mark
    // comes back if the id had one (on the same header).
    void TagRow(int position, qint32 number);
    void RestoreMark(int position);
    // A session opened for an errand cannot go on without ids.
    bool ErrandNeedsIds(const QString& problem);
    void RememberListing();
    void NoteCacheWritten(bool written);

    Pop3Session& S;
    // The scan listing and the ids (by message number - 1) of this session; no ids
    // when the listing goes on without them.
    QList<ListedMessage> Listed;
    QList<QString> Ids;
    // The reply to UIDL, until the listing it must match has come.
    QString IdReply;
    // The headers of this listing by id, for the cache once the listing is complete.
    QList<HeaderCache::Entry> Fresh;
    // Ids shown as new, kept across the listings of one account while the program
    // runs, so that a deletion pass or F5 does not take the marks away.
    QSet<QString> NewIds;
    MarkMemory Marks;
    QString NewIdsAccount;
    int NewRowCount = 0;
    // The listing with ids was complete: it says which ids the server holds.
    bool RememberedComplete = false;
    // Headers of this listing the server refused; they are not remembered.
    qsizetype RefusedHeaders = 0;
    // The cache could not be written; said once per run.
    bool CacheWarned = false;
    // Said on screen once the listing is complete: the server's listing was broken.
    QString ListingNotice;
    // Accounts whose server named PIPELINING but answered only the first command of a
    // batch: read one at a time from then on.
    QSet<QString> ClaimedPipelining;
};
