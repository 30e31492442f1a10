#pragma once

#include "CommandWindow.h"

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

    // A new session starts with no notice about the last one's listing.
    void Reset() { ListingNotice.clear(); }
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

private:
    // The server refused the header of message `number`, shown at `position`.
    void HeaderRefused(int position, qint32 number, const QString& reply);

    Pop3Session& S;
    // Said on screen once the listing is complete: the server's listing was broken.
    QString ListingNotice;
    // Accounts whose server named PIPELINING but answered only the first command of a
    // batch: read one at a time from then on.
    QSet<QString> ClaimedPipelining;
};
