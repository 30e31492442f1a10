#pragma once

#include "CommandWindow.h"
#include "ConnectionSecurity.h"
#include "DeletionPass.h"
#include "DetachedFlow.h"
#include "HeaderCache.h"
#include "ListingFlow.h"
#include "LoginFlow.h"
#include "LoginData.h"
#include "MessageListModel.h"
#include "ReplyDeadline.h"
#include "ReplyTimer.h"
#include "ReplyReader.h"
#include "SessionView.h"

#include <QAbstractSocket>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <memory>

class NetConnection;
class Pop3Connection;
class ProtocolLog;
class QSslSocket;
class QTextDocument;

inline bool IsOkReply(const QString& reply)
{
    return IsOkReply(QStringView(reply));
}

// One POP3 session at a time: login, listing, preview, deletion and logout, driven by
// the server's replies. The connection (Pop3Connection) carries the bytes, the reply
// reader frames them, the command window pairs each reply with its command; this
// class decides what each reply means. What each step expects and does is one line of
// a table (Steps in the .cpp); the login (LoginFlow), the listing (ListingFlow) and
// the deletion pass (DeletionPass) keep their handlers and their state apart. One
// object per program.
class Pop3Session : public QObject
{
    Q_OBJECT

public:
    // The steps keep the numbers the protocol log shows as labels ("SEND(1003)").
    enum Step : qint32 {
        StepIdle = 0,
        StepWaitGreeting = 1000,
        StepWaitUser = 1001,
        StepWaitPass = 1002,
        StepWaitList = 1003,
        StepWaitTop = 1004,
        // STARTTLS: the capability list, the STLS command, and the handshake after it.
        StepWaitCapa = 1010,
        StepWaitStls = 1011,
        StepWaitHandshake = 1012,
        // Before USER, on the channel that carries the login: the capability list, and
        // UTF8 when the server offers it (RFC 6856).
        StepWaitLoginCapa = 1013,
        StepWaitUtf8 = 1014,
        StepDeleteNext = 2001,
        StepWaitDele = 2002,
        StepWaitQuit = 2003,
        StepWaitLogout = 2004,
        StepWaitPreview = 3000,
        // Fast reading ("Schnell einlesen"): steps of their own, so that the lock-step
        // ones keep their meaning and their numbers in the log.
        StepWaitPipeCapa = 1020,
        StepWaitListAll = 1021,
        StepWaitTopPiped = 1022,
        StepWaitNoopPiped = 2020,
        StepWaitDelePiped = 2021,
        // Proofs that replies and commands still pair: a "LIST n" between the headers
        // of a fast listing, and the listing of what is left before QUIT makes the
        // deletions happen (with RSET and QUIT when it is not what was asked for).
        StepWaitCheckpoint = 1023,
        // The unique ids of the messages (UIDL), asked for with "Schnell einlesen" when
        // headers can be remembered.
        StepWaitUidl = 1024,
        // The QUIT that lets go of the mailbox after a listing or an errand; nothing
        // is marked for deletion then.
        StepWaitRelease = 1025,
        StepWaitCheckList = 2022,
        StepWaitReset = 2023,
        StepWaitQuitAfterReset = 2024,
    };

    static constexpr int PreviewLines = 200;
    // Commands sent ahead of their replies: at most this many, and at most this many
    // bytes of them, whichever limit comes first. Half of a fast listing's commands are
    // checkpoints, so this keeps 256 headers on their way, as many as before them.
    static constexpr int PipelineWindow = 512;
    static constexpr qsizetype PipelineWindowBytes = 16 * 1024;
    // A fast listing asks "LIST n" after every this many headers and after the last.
    // After each one: then a single reply too many, too few or out of turn shows at the
    // next checkpoint, before it could realign, whatever the timing. Measured at 20 ms
    // round trip it costs nothing (the replies share the round trips of the headers).
    static constexpr int CheckpointInterval = 1;
    // The header text all rows of a session may keep, in characters.
    static constexpr qsizetype HeaderTextLimit = 64 * 1024 * 1024;

    static constexpr QRgb ColorReceived = 0x0000FF;
    static constexpr QRgb ColorSent = 0xCC0000;
    static constexpr QRgb ColorNote = 0x000000;

    // `net` is not owned; it must outlive the session.
    explicit Pop3Session(NetConnection* net, QObject* parent = nullptr);
    ~Pop3Session() override;

    void SetView(SessionView* view);
    void SetPrompter(Prompter* prompter);
    // The window that owns a dial-up dialog, if the platform shows one.
    void SetDialParent(QObject* parent) { DialParent = parent; }
    // The watchdog counts ticks of this length; the program keeps 1000 ms.
    void SetTickInterval(int milliseconds);
    // How many commands may wait for their replies at once when reading fast; for
    // measuring. Values below 1 count as 1.
    void SetPipelineWindow(int commands);
    // How many headers a fast listing reads between two checkpoints; for measuring.
    // Values below 1 count as 1.
    void SetCheckpointInterval(int headers) { CheckpointEvery = std::max(headers, 1); }
    // Where certificates the user trusted are remembered; not owned. Without one they
    // are remembered only as long as the session lives.
    void SetTrustStore(CertificateTrustStore* store);

    // Where headers read with a unique id are remembered between listings; not owned.
    // Without one the session never asks for ids.
    void SetHeaderCache(HeaderCache* cache) { Cache = cache; }
    // Forgets what is remembered of the current account.
    void ForgetCachedHeaders()
    {
        if (Cache)
            Cache->Forget(AccountKey());
        Listing.ForgetNew();
        Listing.ForgetMarks(AccountKey());
    }
    // Rows of messages not seen at the last look before this one (with ids only).
    int NewRowCount() const { return Listing.NewRows(); }
    // Keeps the marks of rows with ids beyond the list (and in the cache folder), so
    // that the next listing checks the same messages again; done at every new
    // listing, and by the window when the marks change or the program ends.
    void RememberMarks() { Listing.KeepMarks(); }

    // With ids, end the session with QUIT after a listing and open one again for
    // deleting or a preview, so that the mailbox is free while the user decides.
    void SetReleaseAfterListing(bool release) { ReleaseWhenListed = release; }
    bool ReleasesAfterListing() const { return ReleaseWhenListed; }
    // Whether the rows can be deleted or previewed without the session that listed
    // them (they have ids and were never in doubt).
    bool CanWorkWithoutSession() const { return Away.CanWorkWithoutSession(); }
    // Why deleting the marks cannot start now; empty when it can.
    QString DeletionRefusal() const;

    // The account as the cache and the fast-reading memory know it: server, port and
    // mailbox; never the password.
    QString AccountKey() const;

    // The login data of the next session.
    void SetLogin(const LoginData& login) { Account = login; }
    const LoginData& Login() const { return Account; }

    MessageListModel* List() const { return ListModel; }
    // The protocol log for display; LogText() is the text exactly as written.
    QTextDocument* Log() const;
    QString LogText() const;
    QSslSocket* Socket() const;
    Step CurrentStep() const { return CurrentStepId; }
    bool WatchdogRunning() const;
    int WatchdogTicks() const;
    // True while a command (or the greeting) waits for its reply.
    bool AwaitingReply() const { return Reader.Waiting(); }
    // The list is complete (or the session ended) and the user may act on it.
    bool ListComplete() const { return ListDone; }
    // Waits for the user: the list is there and no reply is awaited.
    bool IsIdle() const { return ListDone && !Reader.Waiting(); }
    bool IsConnected() const;
    bool IsEncrypted() const;
    // False once replies and commands may no longer pair (or a deletion was not done as
    // asked): nothing can be deleted until the mailbox is read again.
    bool ListingTrusted() const { return !Untrusted; }
    // True when the server of this connection named PIPELINING and fast reading is on.
    bool PipeliningInUse() const { return Account.FastReading && PipeliningOffered; }
    // The program dialled the connection into the internet for this session.
    bool DialledByProgram() const { return Dialled; }
    void SetDialledByProgram(bool dialled) { Dialled = dialled; }

    // A new session that reads the mailbox; false when it could not start (no way into
    // the internet).
    bool StartSession();
    bool StartSession(const LoginData& login);
    // A block as received; public so that a harness can feed the reply path directly.
    void DispatchReply(const QString& data);
    void SendCommand(const QString& line);
    void AppendLog(const QString& text, QRgb colour);
    void LogNote(const QString& text);
    void AbortSession(const QString& message);
    // Deletes the messages marked now; the marks are read once, here, and cannot be
    // changed until the pass is over.
    // Without a session, one is opened for it when the rows have ids.
    void DeleteMarked() { Pass.Start(); }
    void RequestPreview();
    // Stops a listing or a deletion pass at once; a pass ends without QUIT, so nothing
    // of it is deleted. The rows read so far stay.
    void Cancel();
    // Shows the wait notice and answers true while a listing or deletion pass runs.
    bool IsListBusy();
    // Drops the connection without QUIT, as the window does when it closes.
    void CloseConnection();
    // Ends the session with QUIT (nothing is marked for deletion on the server then, so
    // nothing is deleted). With `readAgain` the mailbox is then read afresh with the
    // same login data; otherwise the list stays on screen and a new login is possible.
    // Refused with the busy notice while a listing or deletion pass runs.
    void Logout(bool readAgain);

Q_SIGNALS:
    // A listing or a deletion pass started; Idle() follows when it is over.
    void Busy();
    // The listing is complete and the user may act on it.
    void ListingFinished();
    // The server confirmed QUIT after a deletion pass; the mailbox is read afresh.
    void PassFinished();
    // The session ended on an error, a time-out or the user's decline.
    void SessionAborted();
    // The session waits for the user: after a listing, an abort or a logout.
    void Idle();

private:
    friend class LoginFlow;
    friend class ListingFlow;
    friend class DeletionPass;
    friend class DetachedFlow;

    // What one step expects and does. A step with a failure text ends the session when
    // its reply is not "+OK"; otherwise its note is logged and its handler decides.
    // Steps whose commands go out ahead of their replies have a piped handler instead,
    // which answers a failure text or nothing.
    struct StepRule
    {
        Step Id;
        ReplyReader::Shape Shape;
        qsizetype Limit;
        QStringView Failure;
        QStringView Note;
        void (Pop3Session::*Handler)(const QString& reply);
        QString (Pop3Session::*Piped)(const CommandWindow::Command& command, const QString& reply) = nullptr;
        // Every block of the reply after its "+OK" line is noted in the log.
        bool NotesBlocks = false;
    };
    static const StepRule Steps[];
    static const StepRule* RuleOf(Step step);

    // Opens a session for the listing or for the errand DetachedFlow has set up.
    bool OpenSession();
    // The session is over: no watchdog, no connection, no step.
    void EndConnection();

    // ---- connection events
    void OnBlock(const QString& data);
    void OnPeerClosed();
    void OnFailed(QAbstractSocket::SocketError error);

    // ---- replies
    void ActOnReply(const QString& reply);
    void DispatchPipelined(const QString& data);
    void ExpectReply(bool keepPending);
    bool WriteToServer(const QByteArray& bytes);
    void ShowStatus(const QString& text);
    void ShowRowCount();

    // ---- step handlers (the table names them; those of the login, the listing and the
    // deletion pass hand the reply on to the flow that keeps their state)
    void Ignore(const QString& reply);
    void AfterGreeting(const QString& reply) { SignIn.AfterGreeting(reply); }
    void ReadCapabilities(const QString& reply) { SignIn.ReadCapabilities(reply); }
    void BeginStartTls(const QString& reply) { SignIn.BeginStartTls(reply); }
    void ReadLoginCapabilities(const QString& reply) { SignIn.ReadLoginCapabilities(reply); }
    void Utf8Answered(const QString& reply) { SignIn.Utf8Answered(reply); }
    void SendPass(const QString& reply) { SignIn.SendPass(reply); }
    void CollectPreview(const QString& reply);
    void LoggedOut(const QString& reply);
    void FinishLogout();
    void AfterLogin(const QString& reply) { Listing.AfterLogin(reply); }
    void ActOnCapa(const QString& reply) { Listing.ActOnCapa(reply); }
    void ActOnListAll(const QString& reply) { Listing.ActOnListAll(reply); }
    void ActOnUidl(const QString& reply) { Listing.ActOnUidl(reply); }
    void ReadMessageInfo(const QString& reply) { Listing.ReadMessageInfo(reply); }
    void CollectTop(const QString& reply) { Listing.CollectTop(reply); }
    QString PipedTop(const CommandWindow::Command& command, const QString& reply)
    {
        return Listing.PipedTop(command, reply);
    }
    QString PipedCheckpoint(const CommandWindow::Command& command, const QString& reply)
    {
        return Listing.PipedCheckpoint(command, reply);
    }
    void StartDeletionWalk(const QString& reply) { Pass.StartDeletionWalk(reply); }
    void DeleteAnswered(const QString& reply) { Pass.DeleteAnswered(reply); }
    QString PipedDele(const CommandWindow::Command& command, const QString& reply)
    {
        return Pass.PipedDele(command, reply);
    }
    void CheckBeforeQuit(const QString& reply) { Pass.CheckBeforeQuit(reply); }
    void AfterReset(const QString& reply) { Pass.AfterReset(reply); }
    void AfterQuitWithoutDeleting(const QString& reply) { Pass.AfterQuitWithoutDeleting(reply); }
    void ReadAgainAfterQuit(const QString& reply) { Pass.ReadAgainAfterQuit(reply); }
    void Released(const QString& reply) { Away.Released(reply); }
    // Ends the session: its replies can no longer be paired with its commands.
    void AbortUntrusted(const QString& reason);
    // Times a reply that has begun; `bytes` came with the block just read. False when
    // the reply came too slowly and the session ended.
    bool TrackDeadline(qsizetype bytes);

    // ---- walks of commands
    void SendFromWindow();
    void FinishWalk();

    NetConnection* NetConn;
    Pop3Connection* Connection;
    // Stand-ins until the window binds itself, so the session never has to ask.
    std::unique_ptr<SessionView> FallbackView;
    std::unique_ptr<Prompter> FallbackPrompter;
    SessionView* View;
    Prompter* Prompt;
    QObject* DialParent = nullptr;
    MessageListModel* ListModel;
    ProtocolLog* LogData;

    LoginData Account;
    Step CurrentStepId = StepIdle;
    ReplyReader Reader;
    CommandWindow Window;
    int PipeWindow = PipelineWindow;
    int CheckpointEvery = CheckpointInterval;
    // Rows of a fast listing that a checkpoint has confirmed.
    int VerifiedRows = 0;
    // The message a lock-step listing or a preview asks about.
    qint32 MessageNumber = 0;
    bool ListDone = false;
    bool Dialled = false;
    // What follows the QUIT of a logout: a new listing or nothing.
    bool ReadAgainAfterLogout = false;
    // The server of this connection named PIPELINING in its CAPA reply.
    bool PipeliningOffered = false;
    // Commands of this connection went out ahead of their replies, so any reply that
    // nobody waits for means the pairing slipped somewhere.
    bool Pipelined = false;
    bool Untrusted = false;
    HeaderCache* Cache = nullptr;
    bool ReleaseWhenListed = false;
    LoginFlow SignIn;
    ListingFlow Listing;
    DeletionPass Pass;
    DetachedFlow Away;
    ReplyTimer* Deadline;
};
