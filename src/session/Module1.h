#pragma once

#include "MessageListModel.h"
#include "SessionView.h"

#include <QObject>
#include <QRgb>
#include <QString>
#include <QAbstractSocket>

class NetConnection;
class ProtocolLog;
class QSslSocket;
class QTextDocument;
class QTimer;

// Small helpers of the command channel.
bool IsOkReply(const QString& reply);
QString StripTrailingCrLf(const QString& text);
QString FormatByteSize(double bytes, qint16 decimals, bool fixed);
QString ChooseText(const QString& first, bool flag, const QString& second);

// The POP3 engine: one session with one server at a time, driven by the server's
// replies. Every command is paired with the step that waits for its reply; each
// reply moves the step machine on and sends the next command. One object per program.
class Module1 : public QObject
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
        StepDeleteNext = 2001,
        StepWaitDele = 2002,
        StepWaitQuit = 2003,
        StepWaitPreview = 3000,
    };

    static constexpr int WatchdogLimit = 90;
    static constexpr int PreviewLines = 200;
    static constexpr int DefaultPort = 110;

    static constexpr QRgb ColorReceived = 0x0000FF;
    static constexpr QRgb ColorSent = 0xFF0000;
    static constexpr QRgb ColorNote = 0x000000;

    // `net` is not owned; it must outlive the engine.
    explicit Module1(NetConnection* net, QObject* parent = nullptr);
    ~Module1() override;

    void SetView(SessionView* view);
    void SetPrompter(Prompter* prompter);
    // The window that owns a dial-up dialog, if the platform shows one.
    void SetDialParent(QObject* parent) { DialParent = parent; }
    // The watchdog counts ticks of this length; the program keeps 1000 ms.
    void SetTickInterval(int milliseconds);

    // The session state, read and written by the window, the dialogs and the command line.
    qint32 Step = StepIdle;
    qint32 MsgNr = 0;
    QString Pop3Server;
    qint32 Pop3Port = 0;
    QString MailboxName;
    QString MailboxPassword;
    qint32 WatchdogTicks = 0;
    QString ReplyBuffer;
    bool ListComplete = false;
    bool DialledByProgram = false;
    bool StartedFromCommandLine = false;
    bool HangUpRequested = false;

    MessageListModel* List() const { return ListModel; }
    // The protocol log for display; LogText() is the text exactly as written.
    QTextDocument* Log() const;
    QString LogText() const;
    QSslSocket* Socket() const { return Pop3Sock; }
    NetConnection* Net() const { return NetConn; }
    bool WatchdogRunning() const;
    // True while a command (or the greeting) waits for its reply.
    bool AwaitingReply() const { return ReplyExpected; }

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

private:
    void OnTick();
    void OnReadyRead();
    void OnConnected();
    void OnPeerClosed();
    void OnSocketError(QAbstractSocket::SocketError error);
    bool TakeLine(QString* line);
    void ActOnStep(const QString& reply, bool* repeat);
    void ReadMessageInfo(const QString& reply);
    // Adds a block of a TOP reply; true once the whole reply is in. The status line is
    // judged as soon as it is complete, and every block after that gets the note.
    bool CollectMultiLine(const QString& data, const QString& note);
    void CollectTop(const QString& data);
    void CollectPreview(const QString& data);
    void EndOfList();
    void DeleteNextStep(bool* repeat);
    void ResetSocket();
    void WireSocket();
    QString ConnectFailureText(QAbstractSocket::SocketError error) const;

    NetConnection* NetConn;
    SessionView* View;
    Prompter* Prompt;
    QObject* DialParent = nullptr;
    MessageListModel* ListModel;
    ProtocolLog* LogData;
    QTimer* Tick;
    QSslSocket* Pop3Sock;

    // Bytes of a reply line that has not been completed by CR LF yet.
    QString PendingData;
    // Kept between reads so that each reply does not allocate a fresh one.
    QByteArray ReadBuffer;
    bool ReplyExpected = false;
    bool Connected = false;
    // Counts the connections, so that a late event of a closed one is recognised.
    quint64 ConnectionSerial = 0;
};
