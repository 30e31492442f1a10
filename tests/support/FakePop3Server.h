#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <functional>
#include <optional>

class QSslSocket;
class QTcpServer;
class QTcpSocket;
class QTimer;

// A scripted POP3 server on 127.0.0.1 for the engine's tests. By default it serves a
// mailbox the way a server following RFC 1939 does (deletions take effect on QUIT);
// a test can replace any reply, cut replies into blocks of any size, delay them,
// stay silent or drop the connection.
class FakePop3Server : public QObject
{
    Q_OBJECT

public:
    explicit FakePop3Server(QObject* parent = nullptr);
    ~FakePop3Server() override;

    bool Listen();
    quint16 Port() const;

    // Whole messages with CRLF line ends; sizes are their byte counts.
    void SetMessages(const QList<QByteArray>& messages) { Mailbox = messages; }
    QList<QByteArray> Messages() const { return Mailbox; }
    void SetCredentials(const QByteArray& user, const QByteArray& password);

    // Sent on connect; empty means the server accepts but never greets.
    QByteArray Greeting = "+OK fake POP3 server ready\r\n";
    // Every reply is cut into blocks of this many bytes (0: one block) ...
    int BlockSize = 0;
    // ... written this many milliseconds apart (and this long after the command).
    int BlockDelayMs = 0;
    // Replies are held for this many milliseconds after the first of them and then go
    // out as one stream, cut into BlockSize pieces across reply boundaries (0: each
    // reply goes out on its own).
    int MergeMs = 0;

    // The unique id of each message for UIDL, one per message of SetMessages (they go
    // with their messages on QUIT); when the counts differ, UIDL is refused.
    QList<QByteArray> UniqueIds;

    // The capability list CAPA answers with; without CapaKnown, CAPA is refused. UTF8
    // is accepted when the list names it.
    QList<QByteArray> Capabilities{"TOP", "USER", "UIDL", "PIPELINING"};
    bool CapaKnown = true;
    // Lock-step check: a command that arrives before the reply to the one before it
    // has gone out is recorded as a violation.
    bool StrictLockStep = false;
    QStringList Violations() const { return StrictViolations; }
    // The largest number of commands that were received but not yet answered at once.
    int MostAhead() const { return MaxAhead; }

    // Replaces the reply to a command line (given without CR LF). Return std::nullopt
    // for the normal reply, an empty list to stay silent, or the blocks to send.
    using Responder = std::function<std::optional<QList<QByteArray>>(const QByteArray& command)>;
    void SetResponder(Responder responder) { Override = std::move(responder); }

    // The normal reply to a command, as one piece.
    QByteArray DefaultReply(const QByteArray& command);

    // Command lines received on all connections, without CR LF.
    QStringList Commands() const { return Received; }
    void ClearCommands() { Received.clear(); }
    // The newest connection is the one served; an earlier one stays open, unanswered,
    // until its client closes it, as a real server does not hang up on one client
    // because another came.
    int ConnectionCount() const { return Connections; }
    void DropConnection();
    // Writes blocks to the current client, each after its own pause of `delayMs`, so
    // that they arrive apart (0: all at once).
    void SendBlocks(QList<QByteArray> blocks, int delayMs);

    static QByteArray MakeMessage(const QByteArray& header, const QByteArray& body);

    // Plain: no TLS at all (STLS is refused, CAPA does not offer it). Implicit: the
    // handshake starts as soon as a client connects and the greeting follows it.
    // StartTls: plain until STLS, then "+OK" and the handshake.
    enum class TlsMode { Plain, Implicit, StartTls };
    void SetTls(TlsMode mode, const QSslCertificate& certificate, const QSslKey& key);
    // Whether CAPA names STLS in StartTls mode.
    bool OfferStls = true;
    // For each entry of Commands(): whether it arrived over an encrypted channel.
    QList<bool> CommandsEncrypted() const { return ReceivedEncrypted; }
    // Connections whose handshake the server finished.
    int HandshakeCount() const { return Handshakes; }


Q_SIGNALS:
    void CommandReceived(const QString& command);

private:
    void OnNewConnection();
    void OnReadyRead();
    void OnEncrypted();
    void StartTlsOn(QSslSocket* socket);
    QList<QByteArray> Split(const QByteArray& reply) const;

    QTcpServer* Server;
    QPointer<QTcpSocket> Client;
    QList<QByteArray> Mailbox;
    QList<bool> Deleted;
    QByteArray User, Password;
    QByteArray LineBuffer;
    Responder Override;
    QStringList Received;
    QStringList StrictViolations;
    int MaxAhead = 0;
    // Writes that are scheduled but not yet done, and the held bytes of a merge.
    int PendingWrites = 0;
    QByteArray Held;
    void Deliver(const QByteArray& bytes);
    struct QueuedBlock
    {
        QPointer<QTcpSocket> Target;
        QByteArray Bytes;
        qint64 DueMs;
    };
    QElapsedTimer Clock;
    QList<QueuedBlock> Outgoing;
    QTimer* WriteTimer;
    void WriteNextBlock();
    QList<bool> ReceivedEncrypted;
    int Connections = 0;
    int Handshakes = 0;
    TlsMode Tls = TlsMode::Plain;
    QSslCertificate TlsCertificate;
    QSslKey TlsKey;
    bool QuitReceived = false;
};
