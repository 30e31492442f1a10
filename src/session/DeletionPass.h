#pragma once

#include "CommandWindow.h"
#include "Pop3Replies.h"

#include <QList>
#include <QString>

class Pop3Session;

// A deletion pass: the marks are read once, the DELE commands go out (lock-step or
// ahead of their replies), and only when every one was accepted does QUIT make the
// deletions happen. Reading fast, the server first lists what it would keep; when
// that is not exactly what was asked for, RSET takes the deletions back.
//
// Part of the session: it acts on the replies the session's step table hands it and
// sends through the session.
class DeletionPass
{
public:
    explicit DeletionPass(Pop3Session& session)
        : S(session)
    {
    }

    // A new session has no refused check to report.
    void Reset() { CheckFailure.clear(); }

    // Deletes the messages marked now.
    void Start();
    // A message of a pass by its unique id, and how the list named it (sender and
    // subject), so that a deletion the server confirmed and did not do can be named.
    struct Named
    {
        QString Id;
        QString Name;
    };
    // Starts a pass with these DELE commands; `named` says which id each one deletes
    // (empty without ids), `expected` is the listing that, less the deleted messages,
    // the server must show before QUIT. `checked`: the opening NOOP must be answered
    // "+OK" and the server lists what it keeps before QUIT (reading fast, and always
    // in a session opened to delete by ids).
    void Begin(QList<CommandWindow::Command> deletions, QList<Named> named, QList<ListedMessage> expected,
               bool checked);
    // A complete listing with ids after a pass: every id the pass deleted with the
    // server's "+OK" and that is still listed is said in a box and in the log.
    void ReportUndeleted(const QList<QString>& listedIds);
    void StartDeletionWalk(const QString& reply);
    void DeleteAnswered(const QString& reply);
    QString PipedDele(const CommandWindow::Command& command, const QString& reply);
    // Every DELE of the pass was accepted.
    void AllDeleted();
    void CheckBeforeQuit(const QString& reply);
    void AfterReset(const QString& reply);
    void AfterQuitWithoutDeleting(const QString& reply);
    void ReadAgainAfterQuit(const QString& reply);

private:
    void SendQuit();

    Pop3Session& S;
    // Why the check before QUIT refused the deletions.
    QString CheckFailure;
    // The numbers the running deletion pass deletes, and their ids and names.
    QList<qint32> PassNumbers;
    QList<Named> PassNames;
    // What the server must still list before QUIT, deleted messages aside.
    QList<ListedMessage> Expected;
    bool Checked = false;
    // Deleted with "+OK" and QUIT, not yet seen gone by a listing with ids.
    QList<Named> Confirmed;
    QString ConfirmedAccount;
};
