#pragma once

#include "ConnectionSecurity.h"
#include "MessageListModel.h"
#include "ReplyReader.h"
#include "SessionView.h"

#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QAbstractSocket>
#include <algorithm>
#include <QSslError>
#include <memory>

class NetConnection;
class ProtocolLog;
class QSslSocket;
class QTextDocument;
class QTimer;

inline bool IsOkReply(const QString& reply)
{
    return IsOkReply(QStringView(reply));
}

// The POP3 engine: one session with one server at a time, driven by the server's
// replies. Every command is paired with the step that waits for its reply; each
// reply moves the step machine on and sends the next command. One object per program.
class Pop3Session : public QObject
{
    Q_OBJECT

public:
    enum : qint32 {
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
    };

    static constexpr int WatchdogLimit = 90;
    static constexpr int PreviewLines = 200;
    // Commands sent ahead of their replies: at most this many, and at most this many
    // bytes of them, whichever limit comes first.
    static constexpr int PipelineWindow = 256;
    static constexpr qsizetype PipelineWindowBytes = 16 * 1024;

    static constexpr QRgb ColorReceived = 0x0000FF;
    static constexpr QRgb ColorSent = 0xFF0000;
    static constexpr QRgb ColorNote = 0x000000;

    // `net` is not owned; it must outlive the engine.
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
    void SetPipelineWindow(int commands) { PipeWindow = std::max(commands, 1); }
    // Where certificates the user trusted are remembered; not owned. Without one they
    // are remembered only as long as the engine lives.
    void SetTrustStore(CertificateTrustStore* store);

    // The session state, read and written by the window, the dialogs and the command line.
    qint32 Step = StepIdle;
    qint32 MsgNr = 0;
    QString Pop3Server;
    qint32 Pop3Port = 0;
    ConnectionSecurity Security = ConnectionSecurity::None;
    QString MailboxName;
    QString MailboxPassword;
    qint32 WatchdogTicks = 0;
    QString ReplyBuffer;
    bool ListComplete = false;
    bool DialledByProgram = false;
    bool StartedFromCommandLine = false;
    bool HangUpRequested = false;
    // "Schnell einlesen": ask the server whether it takes commands ahead of their
    // replies (CAPA, PIPELINING) and then list and delete without waiting for each.
    bool FastReading = false;

    MessageListModel* List() const { return ListModel; }
    // The protocol log for display; LogText() is the text exactly as written.
    QTextDocument* Log() const;
    QString LogText() const;
    QSslSocket* Socket() const { return Pop3Sock; }
    bool WatchdogRunning() const;
    // True while a command (or the greeting) waits for its reply.
    bool AwaitingReply() const { return Reader.Waiting(); }
    // True while the socket is connected to the server.
    bool IsConnected() const;
    // True when the server of this connection named PIPELINING and fast reading is on.
    bool PipeliningInUse() const { return FastReading && PipeliningOffered; }
    // True once the channel of this session is encrypted.
    bool IsEncrypted() const;

    void StartSession();
    void DispatchReply(const QString& data);
    void SendCommand(const QString& line);
    void AppendLog(const QString& text, QRgb colour);
    void LogNote(const QString& text);
    void ShowStatus(const QString& text);
    void ArmWatchdog();
    void StopWatchdog();
    void AbortSession(const QString& message);
    void DeleteMarked();
    void SendNoop();
    void RequestPreview();
    // Shows the wait notice and answers true while a listing or deletion pass runs.
    bool IsListBusy();
    // Drops the connection without QUIT, as the window does when it closes.
    void CloseConnection();
    // Ends the session with QUIT (nothing is marked for deletion on the server then, so
    // nothing is deleted). With `readAgain` the mailbox is then read afresh with the
    // same login data; otherwise the list stays on screen and a new login is possible.
    // Refused with the busy notice while a listing or deletion pass runs.
    void Logout(bool readAgain);

private:
    // A step whose reply is judged by "+OK" alone.
    struct StatusStep
    {
        qint32 Step;
        QStringView Failure;
        QStringView Note;
        void (Pop3Session::*Next)();
    };
    static const StatusStep StatusSteps[];

    void OnTick();
    void OnReadyRead();
    void OnConnected();
    void OnPeerClosed();
    void OnSocketError(QAbstractSocket::SocketError error);
    void ActOnReply(const QString& reply);
    void ReadMessageInfo(const QString& reply);
    void CollectTop(const QString& reply);
    void CollectPreview(const QString& reply);
    QString MultiLineNote() const;
    void AfterGreeting();
    void ReadCapabilities(const QString& reply);
    void BeginStartTls(const QString& reply);
    void OnEncrypted();
    void OnSslErrors(const QList<QSslError>& errors);
    void AskCertificateTrust(const CertificateCheck& check, const QList<QSslError>& errors);
    // Ends a session whose encryption did not come about; the password was not sent.
    void AbortInsecure(const QString& reason);
    void SendUser();
    void SendPass();
    void StartListing();
    void EndOfList();
    void DeleteNext();
    void FinishLogout();
    void EndOfListNoted(const QString& note);
    QString TooLongText() const;

    // ---- fast reading: pipelined listing and deletion
    struct PipedCommand
    {
        qint32 Position; // the row
        qint32 Number;   // the message number sent
        qint32 Size;     // from the listing; unused when deleting
        qsizetype Length = 0;
    };
    void AfterLogin();
    void ActOnCapa(const QString& reply);
    void ActOnListAll(const QString& reply);
    void StartPipedDeletion();
    void StartPipeline(qint32 step);
    void TopUpPipeline();
    // Sets the reader up for the reply to the current step's command.
    void ExpectReply(bool keepPending);
    // Writes to the server at once; false (and the session ended) when it is gone.
    bool WriteToServer(const QByteArray& bytes);
    void ShowRowCount();
    void DispatchPipelined(const QString& data);
    QString ActOnPipedReply(const QString& reply);
    void FinishPipeline();
    void ResetSocket();
    void WireSocket();
    QString ConnectFailureText(QAbstractSocket::SocketError error) const;

    NetConnection* NetConn;
    // Stand-ins until the window binds itself, so the engine never has to ask.
    std::unique_ptr<SessionView> FallbackView;
    std::unique_ptr<Prompter> FallbackPrompter;
    std::unique_ptr<CertificateTrustStore> FallbackTrust;
    CertificateTrustStore* Trust;
    SessionView* View;
    Prompter* Prompt;
    QObject* DialParent = nullptr;
    MessageListModel* ListModel;
    ProtocolLog* LogData;
    QTimer* Tick;
    QSslSocket* Pop3Sock;

    ReplyReader Reader;
    // Kept between reads so that each reply does not allocate a fresh one.
    QByteArray ReadBuffer;
    bool Connected = false;
    // The certificate dialog is open; the connection waits for the user's answer.
    bool TrustQuestionOpen = false;
    // What follows the QUIT of a logout: a new listing or nothing.
    bool ReadAgainAfterLogout = false;
    // Counts the connections, so that a late event of a closed one is recognised.
    quint64 ConnectionSerial = 0;

    // The server of this connection named PIPELINING in its CAPA reply.
    bool PipeliningOffered = false;
    int PipeWindow = PipelineWindow;
    // The commands of the running pipeline in order; those before PipeSent are on the
    // wire, those before PipeAnswered have their reply.
    QList<PipedCommand> PipeTodo;
    qsizetype PipeSent = 0;
    qsizetype PipeAnswered = 0;
    qsizetype PipeBytesInFlight = 0;
};
