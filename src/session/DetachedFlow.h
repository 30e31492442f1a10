#pragma once

#include "Pop3Replies.h"

#include <QList>
#include <QString>

class Pop3Session;

// The list without a session behind it. With unique ids the program need not hold
// the mailbox while the user decides: it can let go of it after the listing (QUIT,
// so that other mail programs may use it and no idle limit of the server strikes),
// and it notices at once when the server ends an idle session itself. The marks stay
// either way; deleting or previewing then opens a session of its own, reads UIDL and
// LIST again and acts on the messages by id, under the numbers they have now.
//
// Part of the session: it acts on the replies the session's step table hands it and
// sends through the session.
class DetachedFlow
{
public:
    explicit DetachedFlow(Pop3Session& session)
        : S(session)
    {
    }

    // What a session opened by this flow is for.
    enum class Errand { None, Delete, Preview };
    Errand Current() const { return Job; }
    // The session in progress keeps the list on screen (it was opened for an errand).
    bool KeepsList() const { return Job != Errand::None; }
    // The session ended on an error: the errand with it.
    void Reset() { Job = Errand::None; }

    // Whether the rows can be acted on without the session that listed them: they have
    // ids, and their pairing with the server's replies was never in doubt.
    bool CanWorkWithoutSession() const;

    // After a listing with ids, when the user chose to let go of the mailbox: sends
    // QUIT and answers true; `status` is shown once the server answered.
    bool ReleaseAfterListing(const QString& status);
    // The reply to the QUIT of a release.
    void Released(const QString& reply);
    // The server ended the session while the program waited for the user.
    void NoteDropped(const QString& reason);

    // Opens a session to delete the marked messages by id.
    void StartDeletion();
    // Opens a session to show the message of this row (1-based) by id.
    void StartPreview(int position);
    // The ids and the listing of a session opened for an errand.
    void IdsRead(const QList<ListedMessage>& listed, const QList<QString>& ids);
    // The preview of an errand was shown (or refused): the session ends.
    void PreviewDone();

    // The refusal when no session is open and none can be opened for deleting.
    static QString NoSessionText();

private:
    // What follows the QUIT that ends a session without deleting.
    enum class Then { FinishListing, Rest, ReadAgain };
    void Quit(Then then);
    // Sets up the errand and opens its session; false (and no errand) when it cannot start.
    bool Open(Errand errand);
    void Rest(const QString& status);
    void DeleteWhatIsLeft(const QList<ListedMessage>& listed, const QList<QString>& ids);

    struct Target
    {
        QString Id;
        qint64 Size = -1;
        // Sender and subject as the list shows them, to name the message.
        QString Name;
    };
    Pop3Session& S;
    Errand Job = Errand::None;
    QList<Target> Targets;
    Then AfterQuit = Then::Rest;
    QString StatusAfterQuit;
};
