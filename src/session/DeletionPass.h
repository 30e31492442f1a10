#pragma once

#include "CommandWindow.h"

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
    // The numbers the running deletion pass deletes.
    QList<qint32> PassNumbers;
};
