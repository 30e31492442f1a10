#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A loopback TCP proxy between a POP3 client and a real server, for the faults a real
// network brings: it can cut both sides when the client sends a chosen command, and
// delay each direction by a set time (bytes keep their order within a direction).
// Used in-process by tests and as the standalone tool mailvane-proxy.
class FaultProxy : public QObject
{
    Q_OBJECT

public:
    enum class Cut {
        // The command never reaches the server; both sides are dropped at once.
        BeforeCommand,
        // The command goes through and its reply (one line) reaches the client; then
        // both sides are dropped.
        AfterReply,
        // The command goes through, its reply (one line) is swallowed, and both sides
        // are dropped: the server has acted, the client never hears of it.
        SwallowReply,
    };

    FaultProxy(const QString& backendHost, quint16 backendPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1: on `port`, or with 0 on a free port the program accepts.
    bool Listen(quint16 port = 0);
    quint16 Port() const;

    // Each direction's bytes leave this many milliseconds after they arrived.
    void SetDelay(int clientToServerMs, int serverToClientMs);
    // Cuts at the `occurrence`-th command (1 = the first) with this verb, counted over
    // all connections. The rule is used once; later connections pass untouched.
    void CutAt(const QByteArray& verb, int occurrence, Cut how);
    bool HasCut() const { return CutDone; }
    // Closes every open connection now, politely on both sides, as a server that
    // ends an idle session does (with `lastWord` sent to the client first, if any).
    void CloseAll(const QByteArray& lastWord = {});
    int OpenConnections() const { return int(Links.size()); }

    // The command lines clients sent (the password replaced), over all connections.
    QStringList Commands() const { return Seen; }
    int ConnectionCount() const { return Connections; }

Q_SIGNALS:
    void ConnectionCut();

private:
    struct Link;
    struct Pending;
    void OnNewConnection();
    void OnClientData(Link* link);
    void OnServerData(Link* link);
    // Queues bytes for one side; `then` runs once they are written.
    void Send(Link* link, bool toServer, const QByteArray& bytes, std::function<void()> then = {});
    void Deliver(Link* link, bool toServer);
    // Drops both sides at once; `asCut` when it is the rule's cut, not a failure.
    void Drop(Link* link, bool asCut);
    void Forget(Link* link);

    QTcpServer* Server;
    QString BackendHost;
    quint16 BackendPort;
    int UpDelayMs = 0;
    int DownDelayMs = 0;
    QByteArray CutVerb;
    int CutOccurrence = 0;
    int VerbCount = 0;
    Cut CutHow = Cut::BeforeCommand;
    bool CutDone = false;
    QStringList Seen;
    int Connections = 0;
    QList<Link*> Links;
    // Closed links whose sockets are on their way out.
    QList<Link*> Closed;
};
