#include "FaultProxy.h"
#include "LowPort.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

namespace {

// Only the beginning of a line is needed to know the command; a client that sends
// megabytes without a line end is not kept in memory for that.
constexpr qsizetype InspectLimit = 1024;

} // namespace

struct FaultProxy::Pending
{
    qint64 Due;
    QByteArray Bytes;
    std::function<void()> Then;
};

struct FaultProxy::Link
{
    QPointer<QTcpSocket> Client;
    QPointer<QTcpSocket> Server;
    // One direction: the bytes waiting for their time, and the timer that sends them.
    struct Direction
    {
        std::deque<Pending> Queue;
        QTimer* Timer = nullptr;
    } Up, Down;
    // The client's line so far, for recognising its command.
    QByteArray Line;
    // Parts of the current line that were held back because it may be the one to cut.
    bool LineHeld = false;
    // After a cut command has reached the server: its reply is awaited ...
    bool WatchReply = false;
    // ... and passed on (AfterReply) or swallowed (SwallowReply).
    bool ForwardReply = false;
    QByteArray Reply;
    bool Dead = false;
    QElapsedTimer Clock;
};

FaultProxy::FaultProxy(const QString& backendHost, quint16 backendPort, QObject* parent)
    : QObject(parent)
    , Server(new QTcpServer(this))
    , BackendHost(backendHost)
    , BackendPort(backendPort)
{
    connect(Server, &QTcpServer::newConnection, this, &FaultProxy::OnNewConnection);
}

FaultProxy::~FaultProxy()
{
    for (Link* link : Links) {
        if (link->Client)
            link->Client->disconnect(this);
        if (link->Server)
            link->Server->disconnect(this);
        if (link->Client)
            link->Client->abort();
        if (link->Server)
            link->Server->abort();
        delete link;
    }
    qDeleteAll(Closed);
}

bool FaultProxy::Listen(quint16 port)
{
    if (port == 0)
        return ListenOnLowPort(Server);
    return Server->listen(QHostAddress::LocalHost, port);
}

quint16 FaultProxy::Port() const
{
    return Server->serverPort();
}

void FaultProxy::SetDelay(int clientToServerMs, int serverToClientMs)
{
    UpDelayMs = std::max(clientToServerMs, 0);
    DownDelayMs = std::max(serverToClientMs, 0);
}

void FaultProxy::CutAt(const QByteArray& verb, int occurrence, Cut how)
{
    CutVerb = verb.toUpper();
    CutOccurrence = occurrence;
    VerbCount = 0;
    CutHow = how;
    CutDone = false;
}

void FaultProxy::OnNewConnection()
{
    while (QTcpSocket* client = Server->nextPendingConnection()) {
        ++Connections;
        auto* link = new Link;
        Links.append(link);
        link->Clock.start();
        link->Client = client;
        link->Server = new QTcpSocket(this);
        link->Up.Timer = new QTimer(this);
        link->Down.Timer = new QTimer(this);
        link->Up.Timer->setSingleShot(true);
        link->Down.Timer->setSingleShot(true);
        link->Up.Timer->setTimerType(Qt::PreciseTimer);
        link->Down.Timer->setTimerType(Qt::PreciseTimer);
        connect(link->Up.Timer, &QTimer::timeout, this, [this, link] { Deliver(link, true); });
        connect(link->Down.Timer, &QTimer::timeout, this, [this, link] { Deliver(link, false); });
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);

        connect(client, &QTcpSocket::readyRead, this, [this, link] { OnClientData(link); });
        connect(link->Server, &QTcpSocket::readyRead, this, [this, link] { OnServerData(link); });
        connect(link->Server, &QTcpSocket::connected, this,
                [link] { link->Server->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        // A side that hangs up closes the other once everything before the hang-up
        // has been passed on, as a direct connection would.
        connect(client, &QTcpSocket::disconnected, this, [this, link] {
            if (link->Dead)
                return;
            OnClientData(link);
            Send(link, true, {}, [this, link] {
                if (link->Server)
                    link->Server->disconnectFromHost();
                Forget(link);
            });
        });
        connect(link->Server, &QTcpSocket::disconnected, this, [this, link] {
            if (link->Dead)
                return;
            OnServerData(link);
            Send(link, false, {}, [this, link] {
                if (link->Client)
                    link->Client->disconnectFromHost();
                Forget(link);
            });
        });
        // A server that cannot be reached: the client sees its connection closed.
        connect(link->Server, &QTcpSocket::errorOccurred, this, [this, link](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError && !link->Dead)
                Drop(link, false);
        });
        link->Server->connectToHost(BackendHost, BackendPort);
    }
}

void FaultProxy::OnClientData(Link* link)
{
    if (link->Dead || !link->Client || !link->Client->isReadable())
        return;
    const QByteArray data = link->Client->readAll();
    QByteArray out;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? data.size() : newline + 1;
        const QByteArray piece = data.mid(start, end - start);
        start = end;
        // While the rule waits for its command, a line leaves only once it is known
        // not to be that command.
        const bool hold = !CutDone && CutHow == Cut::BeforeCommand && !CutVerb.isEmpty();
        if (link->Line.isEmpty())
            link->LineHeld = hold;
        if (link->LineHeld || link->Line.size() < InspectLimit)
            link->Line += piece;
        if (newline < 0) {
            if (!link->LineHeld)
                out += piece;
            continue;
        }
        const QByteArray line = link->Line;
        const bool held = link->LineHeld;
        link->Line.clear();
        const QByteArray verb = line.trimmed().split(' ').value(0).toUpper();
        Seen << (verb == "PASS" ? QStringLiteral("PASS <hidden>") : QString::fromLatin1(line.trimmed()));
        if (!CutDone && !CutVerb.isEmpty() && verb == CutVerb && ++VerbCount == CutOccurrence) {
            CutDone = true;
            if (CutHow == Cut::BeforeCommand) {
                Send(link, true, out, [this, link] { Drop(link, true); });
                return;
            }
            out += held ? line : piece;
            const bool forward = CutHow == Cut::AfterReply;
            Send(link, true, out, [link, forward] {
                link->WatchReply = true;
                link->ForwardReply = forward;
            });
            out.clear();
            continue;
        }
        out += held ? line : piece;
    }
    if (!out.isEmpty())
        Send(link, true, out);
}

void FaultProxy::OnServerData(Link* link)
{
    if (link->Dead || !link->Server || !link->Server->isReadable())
        return;
    const QByteArray data = link->Server->readAll();
    if (!link->WatchReply) {
        if (!data.isEmpty())
            Send(link, false, data);
        return;
    }
    link->Reply += data;
    const qsizetype end = link->Reply.indexOf("\r\n");
    if (end < 0)
        return;
    link->WatchReply = false;
    Send(link, false, link->ForwardReply ? link->Reply.left(end + 2) : QByteArray(),
         [this, link] { Drop(link, true); });
}

void FaultProxy::Send(Link* link, bool toServer, const QByteArray& bytes, std::function<void()> then)
{
    if (link->Dead)
        return;
    Link::Direction& d = toServer ? link->Up : link->Down;
    const int delay = toServer ? UpDelayMs : DownDelayMs;
    d.Queue.push_back({link->Clock.elapsed() + delay, bytes, std::move(then)});
    Deliver(link, toServer);
}

void FaultProxy::Deliver(Link* link, bool toServer)
{
    Link::Direction& d = toServer ? link->Up : link->Down;
    while (!link->Dead && !d.Queue.empty()) {
        const qint64 wait = d.Queue.front().Due - link->Clock.elapsed();
        if (wait > 0) {
            d.Timer->start(int(wait));
            return;
        }
        Pending next = std::move(d.Queue.front());
        d.Queue.pop_front();
        QTcpSocket* to = toServer ? link->Server : link->Client;
        if (to && !next.Bytes.isEmpty()) {
            to->write(next.Bytes);
            to->flush();
        }
        if (next.Then)
            next.Then();
    }
}

void FaultProxy::Drop(Link* link, bool asCut)
{
    if (link->Dead)
        return;
    // Whatever was written already leaves first; then both sides go at once, with
    // no goodbye to either.
    if (link->Client) {
        link->Client->flush();
        link->Client->abort();
    }
    if (link->Server) {
        link->Server->flush();
        link->Server->abort();
    }
    Forget(link);
    if (asCut)
        Q_EMIT ConnectionCut();
}

void FaultProxy::CloseAll(const QByteArray& lastWord)
{
    for (Link* link : QList<Link*>(Links)) {
        if (link->Client) {
            link->Client->write(lastWord);
            link->Client->flush();
            link->Client->disconnectFromHost();
        }
        if (link->Server)
            link->Server->disconnectFromHost();
        Forget(link);
    }
}

void FaultProxy::Forget(Link* link)
{
    if (link->Dead)
        return;
    link->Dead = true;
    link->Up.Queue.clear();
    link->Down.Queue.clear();
    link->Up.Timer->stop();
    link->Down.Timer->stop();
    // From here on nothing of the link may be reached through a socket's signal.
    for (QObject* o : {static_cast<QObject*>(link->Client), static_cast<QObject*>(link->Server),
                       static_cast<QObject*>(link->Up.Timer), static_cast<QObject*>(link->Down.Timer)})
        if (o)
            o->disconnect(this);
    Links.removeOne(link);
    Closed.append(link);
    // The sockets' own signal handlers may still be on the stack.
    QTimer::singleShot(0, this, [this, link] {
        if (link->Client)
            link->Client->deleteLater();
        if (link->Server)
            link->Server->deleteLater();
        delete link->Up.Timer;
        delete link->Down.Timer;
        Closed.removeOne(link);
        delete link;
    });
}
