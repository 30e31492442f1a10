/*
 * A scripted POP3 server for tests, listening on a low local port. Each CRLF-ended command is
 * answered from an in-memory mailbox or by an Override callback. Replies can be cut into blocks,
 * delayed, merged, or sent over implicit TLS or after STLS. Only the newest connection (Client) is
 * served, and reads from older sockets are ignored. A reply goes from OnReadyRead through Split to
 * SendBlocks, which either writes at once or queues timed blocks in Outgoing for WriteNextBlock.
 * With MergeMs set, Deliver first gathers replies in Held. Deletions are kept in Deleted and
 * applied to Mailbox only after the QUIT reply, and then the connection is closed.
 */
#include "FakePop3Server.h"
#include "LowPort.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace {

// Every connection gets a QSslSocket, so that any of them can turn to TLS later; until
// then it is a plain TCP socket.
class SslCapableServer final : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    // Any accepted socket can start TLS later. If the descriptor cannot be adopted, the socket is
    // deleted and no pending connection is queued.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

} // namespace

FakePop3Server::FakePop3Server(QObject* parent)
    : QObject(parent)
    , Server(new SslCapableServer(this))
    , WriteTimer(new QTimer(this))
{
    // Single-shot because WriteNextBlock restarts it for the next due block at the front of
    // Outgoing.
    WriteTimer->setSingleShot(true);
    connect(WriteTimer, &QTimer::timeout, this, &FakePop3Server::WriteNextBlock);
    connect(Server, &QTcpServer::newConnection, this, &FakePop3Server::OnNewConnection);
}

FakePop3Server::~FakePop3Server() = default;

bool FakePop3Server::Listen()
{
    // Port() returns 0 until this has succeeded, since QTcpServer reports no port while it is not
    // listening.
    return ListenOnLowPort(Server);
}

quint16 FakePop3Server::Port() const
{
    return Server->serverPort();
}

void FakePop3Server::SetCredentials(const QByteArray& user, const QByteArray& password)
{
    User = user;
    Password = password;
}

// Exactly one CRLF is put between the parts, so a header that ends in its own CRLF gives the blank
// line TOP looks for: "Subject: x\r\n" and "hi" become "Subject: x\r\n\r\nhi".
QByteArray FakePop3Server::MakeMessage(const QByteArray& header, const QByteArray& body)
{
    return header + "\r\n" + body;
}

void FakePop3Server::SetTls(TlsMode mode, const QSslCertificate& certificate, const QSslKey& key)
{
    Tls = mode;
    TlsCertificate = certificate;
    TlsKey = key;
}

void FakePop3Server::StartTlsOn(QSslSocket* socket)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(TlsCertificate);
    configuration.setPrivateKey(TlsKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    // Plain-text bytes that arrived before the handshake must not be read as commands once it is
    // encrypted.
    LineBuffer.clear();
    socket->startServerEncryption();
}

void FakePop3Server::OnEncrypted()
{
    // Handshakes of sockets replaced by a newer connection are neither counted nor greeted.
    auto* socket = qobject_cast<QSslSocket*>(sender());
    if (!socket || socket != Client)
        return;
    ++Handshakes;
    // Implicit TLS greets only once the channel is encrypted.
    if (Tls == TlsMode::Implicit && !Greeting.isEmpty())
        SendBlocks(Split(Greeting), BlockDelayMs);
}

void FakePop3Server::OnNewConnection()
{
    // Each connection replaces Client and resets the session: line buffer, QUIT flag and deletion
    // marks sized to the current Mailbox.
    while (QTcpSocket* next = Server->nextPendingConnection()) {
        Client = next;
        connect(next, &QAbstractSocket::disconnected, next, &QObject::deleteLater);
        ++Connections;
        LineBuffer.clear();
        QuitReceived = false;
        Deleted = QList<bool>(Mailbox.size(), false);
        Client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(Client, &QTcpSocket::readyRead, this, &FakePop3Server::OnReadyRead);
        auto* ssl = qobject_cast<QSslSocket*>(next);
        connect(ssl, &QSslSocket::encrypted, this, &FakePop3Server::OnEncrypted);
        // A client that gives up on the certificate ends the handshake; nothing to do here.
        connect(ssl, &QSslSocket::sslErrors, ssl, [] {});
        // Implicit TLS starts the handshake at once and greets from OnEncrypted. Otherwise the
        // greeting goes out in plain text.
        if (Tls == TlsMode::Implicit)
            StartTlsOn(ssl);
        else if (!Greeting.isEmpty())
            SendBlocks(Split(Greeting), BlockDelayMs);
    }
}

void FakePop3Server::DropConnection()
{
    // Abort closes the socket at once and discards anything not yet written.
    if (Client)
        Client->abort();
}

void FakePop3Server::OnReadyRead()
{
    QTcpSocket* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != Client)
        return;
    LineBuffer += socket->readAll();
    {
        // Commands on their way: the complete lines read, plus replies not yet out.
        int ahead = int(LineBuffer.count("\r\n")) + PendingWrites + (Held.isEmpty() ? 0 : 1);
        MaxAhead = std::max(MaxAhead, ahead);
    }
    qsizetype end;
    bool answeredInThisRead = false;
    while ((end = LineBuffer.indexOf("\r\n")) >= 0) {
        const QByteArray command = LineBuffer.left(end);
        LineBuffer.remove(0, end + 2);
        auto* ssl = qobject_cast<QSslSocket*>(socket);
        Received.append(QString::fromLatin1(command));
        // Two commands in one read, or a command while a reply is still to go out: the
        // client did not wait for the reply before sending.
        if (StrictLockStep && (answeredInThisRead || PendingWrites > 0 || !Held.isEmpty()))
            StrictViolations.append(QString::fromLatin1(command));
        answeredInThisRead = true;
        ReceivedEncrypted.append(ssl && ssl->isEncrypted());
        Q_EMIT CommandReceived(QString::fromLatin1(command));
        // A CommandReceived handler may drop or replace the client. The rest of the buffer then
        // stays unanswered.
        if (socket != Client)
            return; // the test dropped the connection
        std::optional<QList<QByteArray>> blocks;
        // A returned list is sent block by block without Split. Only nullopt falls back to
        // DefaultReply, so an overridden STLS never starts a handshake.
        if (Override)
            blocks = Override(command);
        if (!Client)
            return;
        const bool startTls = !blocks && Tls == TlsMode::StartTls && ssl && !ssl->isEncrypted()
                              && command.toUpper() == "STLS";
        if (!blocks)
            blocks = Split(DefaultReply(command));
        // While merging, every block passes through Deliver, so replies that come in within the
        // window leave as one stream that is split again.
        if (MergeMs > 0) {
            for (const QByteArray& b : *blocks)
                Deliver(b);
        } else {
            SendBlocks(*blocks, BlockDelayMs);
        }
        if (startTls) {
            // The handshake follows the +OK at once; whatever the client sent after
            // STLS in plain text is dropped, as RFC 2595 asks.
            Client->flush();
            StartTlsOn(ssl);
            return;
        }
        if (QuitReceived) {
            // Commit after the reply has gone out, then hang up like a real server.
            QList<QByteArray> kept, keptIds;
            // Message ids are thinned out together with the messages only when there is one id for
            // each message; otherwise they are left as they were.
            const bool withIds = UniqueIds.size() == Mailbox.size();
            for (int i = 0; i < Mailbox.size(); ++i)
                if (!Deleted.value(i)) {
                    kept.append(Mailbox[i]);
                    if (withIds)
                        keptIds.append(UniqueIds[i]);
                }
            Mailbox = kept;
            if (withIds)
                UniqueIds = keptIds;
            Deleted = QList<bool>(Mailbox.size(), false);
            QPointer<QTcpSocket> closing = socket;
            // Not before every reply queued so far, a reply that goes out in pieces
            // included, is complete.
            const qint64 drained = Outgoing.isEmpty() ? 0 : Outgoing.last().DueMs - Clock.elapsed();
            // Extra wait while merging: MergeMs, one delay for each block of this reply plus one,
            // and 200 ms. With MergeMs 50, BlockDelayMs 20 and 2 blocks this is 50+60+200 = 310
            // ms, added to the drain time and 10 ms.
            const int held = MergeMs > 0 ? MergeMs + BlockDelayMs * (int(blocks->size()) + 1) + 200 : 0;
            QTimer::singleShot(int(std::max<qint64>(drained, 0)) + 10 + held, this, [closing] {
                if (closing)
                    closing->disconnectFromHost();
            });
            return;
        }
    }
}

QList<QByteArray> FakePop3Server::Split(const QByteArray& reply) const
{
    // With BlockSize 4, "+OK\r\n" (5 bytes) becomes "+OK\r" and "\n". A size of 0 or less keeps
    // every reply whole.
    if (BlockSize <= 0 || reply.size() <= BlockSize)
        return {reply};
    QList<QByteArray> blocks;
    for (qsizetype i = 0; i < reply.size(); i += BlockSize)
        blocks.append(reply.mid(i, BlockSize));
    return blocks;
}

void FakePop3Server::SendBlocks(QList<QByteArray> blocks, int delayMs)
{
    if (blocks.isEmpty() || !Client)
        return;
    if (delayMs <= 0) {
        for (const QByteArray& b : blocks)
            Client->write(b);
        Client->flush();
        return;
    }
    // Each block is written after its own pause, so the client sees separate arrivals;
    // blocks of a later reply queue up behind those of an earlier one, as on a wire.
    QPointer<QTcpSocket> target = Client;
    if (!Clock.isValid())
        Clock.start();
    // Blocks are scheduled after the later of now and the last queued block. With delay 100 at
    // time 0 and an empty queue, three blocks fall due at 100, 200 and 300.
    qint64 due = std::max(Clock.elapsed(), Outgoing.isEmpty() ? 0 : Outgoing.last().DueMs);
    for (const QByteArray& block : blocks) {
        due += delayMs;
        Outgoing.append({target, block, due});
    }
    PendingWrites += int(blocks.size());
    // A running timer already targets the front block, which is due no later than the new ones.
    if (!WriteTimer->isActive())
        WriteTimer->start(int(std::max<qint64>(Outgoing.front().DueMs - Clock.elapsed(), 0)));
}

void FakePop3Server::WriteNextBlock()
{
    // Every block that is due goes out now, each with a write of its own.
    while (!Outgoing.isEmpty() && Outgoing.front().DueMs <= Clock.elapsed()) {
        const QueuedBlock next = Outgoing.takeFirst();
        --PendingWrites;
        // Blocks for a socket that has been closed or deleted are dropped, but they are still
        // counted off PendingWrites.
        if (next.Target && next.Target->state() == QAbstractSocket::ConnectedState) {
            next.Target->write(next.Bytes);
            next.Target->flush();
        }
    }
    if (!Outgoing.isEmpty())
        WriteTimer->start(int(std::max<qint64>(Outgoing.front().DueMs - Clock.elapsed(), 0)));
}

void FakePop3Server::Deliver(const QByteArray& bytes)
{
    // Only the first piece starts the timer. Merged data is discarded if Client has changed by the
    // time it fires.
    const bool first = Held.isEmpty();
    Held += bytes;
    if (!first)
        return;
    QPointer<QTcpSocket> target = Client;
    QTimer::singleShot(MergeMs, this, [this, target] {
        const QByteArray stream = std::exchange(Held, QByteArray());
        if (target && target == Client)
            SendBlocks(Split(stream), BlockDelayMs);
    });
}

// A line that starts with '.' gets one more '.'. A final CRLF is added so the closing ".\r\n"
// stands on its own line, and empty input stays empty.
static QByteArray DotStuffed(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf("\r\n", start);
        const qsizetype next = end < 0 ? text.size() : end + 2;
        if (text[start] == '.')
            out += '.';
        out += text.mid(start, next - start);
        start = next;
    }
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

QByteArray FakePop3Server::DefaultReply(const QByteArray& command)
{
    const QList<QByteArray> words = command.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    // The argument counts from 1. Non-numbers, out-of-range numbers and deleted messages are
    // rejected, so "DELE 0" fails and "DELE 2" with three messages gives index 1.
    const auto messageAt = [&](int argument, int* index) {
        bool ok = false;
        const int n = words.value(argument).toInt(&ok);
        if (!ok || n < 1 || n > Mailbox.size() || Deleted.value(n - 1))
            return false;
        *index = n - 1;
        return true;
    };
    int i = 0;
    // An empty configured user or password accepts any value.
    if (verb == "USER")
        return (User.isEmpty() || words.value(1) == User) ? "+OK\r\n" : "-ERR unknown mailbox\r\n";
    if (verb == "PASS")
        return (Password.isEmpty() || command.mid(5) == Password) ? "+OK logged in\r\n"
                                                                   : "-ERR authentication failed\r\n";
    if (verb == "NOOP")
        return "+OK\r\n";
    if (verb == "CAPA") {
        // When CapaKnown is false, the server behaves as one that has no CAPA command.
        if (!CapaKnown)
            return "-ERR unknown command\r\n";
        const auto* ssl = qobject_cast<const QSslSocket*>(Client.data());
        const bool stls = Tls == TlsMode::StartTls && OfferStls && !(ssl && ssl->isEncrypted());
        QByteArray list = "+OK Capability list follows\r\n";
        for (const QByteArray& capability : Capabilities)
            list += capability + "\r\n";
        return list + (stls ? "STLS\r\n" : "") + ".\r\n";
    }
    if (verb == "STLS") {
        const auto* ssl = qobject_cast<const QSslSocket*>(Client.data());
        if (Tls == TlsMode::StartTls && OfferStls && !(ssl && ssl->isEncrypted()))
            return "+OK Begin TLS negotiation\r\n";
        return "-ERR STLS not available\r\n";
    }
    if (verb == "UTF8") {
        // RFC 6856: known where the capability list names it.
        for (const QByteArray& capability : Capabilities)
            if (capability.split(' ').value(0).toUpper() == "UTF8")
                return "+OK UTF8 enabled\r\n";
        return "-ERR unknown command\r\n";
    }
    if (verb == "RSET") {
        Deleted.fill(false);
        return "+OK\r\n";
    }
    if (verb == "QUIT") {
        QuitReceived = true;
        return "+OK bye\r\n";
    }
    // UIDL with an argument, or without one id for each message, falls through to "unknown
    // command".
    if (verb == "UIDL" && words.size() == 1 && UniqueIds.size() == Mailbox.size()) {
        QByteArray listing;
        for (int m = 0; m < Mailbox.size(); ++m) {
            if (!Deleted.value(m))
                listing += QByteArray::number(m + 1) + ' ' + UniqueIds[m] + "\r\n";
        }
        return "+OK\r\n" + listing + ".\r\n";
    }
    if (verb == "LIST" && words.size() == 1) {
        QByteArray listing;
        int count = 0;
        for (int m = 0; m < Mailbox.size(); ++m) {
            if (Deleted.value(m))
                continue;
            ++count;
            // Sizes are the raw byte counts of the stored messages, without dot-stuffing.
            listing += QByteArray::number(m + 1) + ' ' + QByteArray::number(Mailbox[m].size()) + "\r\n";
        }
        return "+OK " + QByteArray::number(count) + " messages\r\n" + listing + ".\r\n";
    }
    if (verb == "LIST") {
        if (!messageAt(1, &i))
            return "-ERR no such message\r\n";
        return "+OK " + QByteArray::number(i + 1) + ' ' + QByteArray::number(Mailbox[i].size()) + "\r\n";
    }
    if (verb == "DELE") {
        if (!messageAt(1, &i))
            return "-ERR no such message\r\n";
        Deleted[i] = true;
        return "+OK message deleted\r\n";
    }
    if (verb == "TOP") {
        if (!messageAt(1, &i))
            return "-ERR no such message\r\n";
        // A count that is not a number gives 0 body lines. "TOP 1 2" on the body "a\r\nb\r\nc"
        // returns the header, a blank line, then "a\r\nb\r\n".
        const int lines = words.value(2).toInt();
        const QByteArray& m = Mailbox[i];
        // A message without a blank line is all header, with an empty body.
        qsizetype split = m.indexOf("\r\n\r\n");
        QByteArray header = split < 0 ? m : m.left(split + 2);
        QByteArray body = split < 0 ? QByteArray() : m.mid(split + 4);
        QByteArray taken;
        qsizetype pos = 0;
        for (int l = 0; l < lines && pos < body.size(); ++l) {
            qsizetype end = body.indexOf("\r\n", pos);
            const qsizetype next = end < 0 ? body.size() : end + 2;
            taken += body.mid(pos, next - pos);
            pos = next;
        }
        return "+OK\r\n" + DotStuffed(header) + "\r\n" + DotStuffed(taken) + ".\r\n";
    }
    return "-ERR unknown command\r\n";
}
