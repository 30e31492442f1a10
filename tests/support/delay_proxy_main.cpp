// mailvane-delay-proxy: a loopback TCP proxy in front of a POP3 server that delays
// each direction by a set time, so that a benchmark on one machine sees the round
// trips of a real line. Bytes keep their order within a direction; every piece read
// leaves exactly the set time after it arrived.
//
//   mailvane-delay-proxy --backend 127.0.0.1:20110 --delay-up 10 --delay-down 10
//
// Prints "READY 127.0.0.1 <port>" once it listens and runs until it is ended.

#include "LowPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <deque>

namespace {

// One direction of one connection: pieces wait here until they are due.
class DelayedPipe : public QObject
{
public:
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, int delayMs, QObject* parent)
        : QObject(parent)
        , From(from)
        , To(to)
        , DelayMs(delayMs)
    {
        Clock.start();
        Timer.setSingleShot(true);
        Timer.setTimerType(Qt::PreciseTimer);
        connect(&Timer, &QTimer::timeout, this, &DelayedPipe::WriteDue);
        connect(From, &QIODevice::readyRead, this, &DelayedPipe::Take);
    }
    void Take()
    {
        const QByteArray bytes = From->readAll();
        if (bytes.isEmpty())
            return;
        Queue.push_back({Clock.elapsed() + DelayMs, bytes});
        if (!Timer.isActive())
            Timer.start(int(std::max<qint64>(Queue.front().DueMs - Clock.elapsed(), 0)));
    }
    bool Empty() const { return Queue.empty(); }

private:
    void WriteDue()
    {
        while (!Queue.empty() && Queue.front().DueMs <= Clock.elapsed()) {
            if (To)
                To->write(Queue.front().Bytes);
            Queue.pop_front();
        }
        if (To)
            To->flush();
        if (!Queue.empty())
            Timer.start(int(std::max<qint64>(Queue.front().DueMs - Clock.elapsed(), 0)));
        else if (Closing && To)
            To->disconnectFromHost();
    }

public:
    // The sending side has closed: pass that on once everything before it is out.
    void CloseWhenDrained()
    {
        Closing = true;
        if (Queue.empty() && To)
            To->disconnectFromHost();
    }

private:
    struct Piece
    {
        qint64 DueMs;
        QByteArray Bytes;
    };
    QPointer<QTcpSocket> From, To;
    int DelayMs;
    QElapsedTimer Clock;
    QTimer Timer;
    std::deque<Piece> Queue;
    bool Closing = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString backendHost;
    quint16 backendPort = 0;
    int up = 0, down = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--backend") {
            const qsizetype colon = args[i + 1].lastIndexOf(u':');
            backendHost = args[i + 1].left(colon);
            backendPort = quint16(args[i + 1].mid(colon + 1).toUInt());
        } else if (args[i] == u"--delay-up") {
            up = args[i + 1].toInt();
        } else if (args[i] == u"--delay-down") {
            down = args[i + 1].toInt();
        } else if (args[i] == u"--delay") {
            up = down = args[i + 1].toInt();
        }
    }
    if (backendHost.isEmpty() || backendPort == 0) {
        std::fprintf(stderr, "mailvane-delay-proxy: --backend host:port is needed\n");
        return 1;
    }

    QTcpServer server;
    if (!ListenOnLowPort(&server)) {
        std::fprintf(stderr, "mailvane-delay-proxy: no free port\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            auto* backend = new QTcpSocket(client);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            backend->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // What the client sends before the server is reached waits in the client socket.
            auto* toServer = new DelayedPipe(client, backend, up, client);
            auto* toClient = new DelayedPipe(backend, client, down, client);
            QObject::connect(backend, &QAbstractSocket::connected, toServer, &DelayedPipe::Take);
            QObject::connect(client, &QAbstractSocket::disconnected, toServer, &DelayedPipe::CloseWhenDrained);
            QObject::connect(backend, &QAbstractSocket::disconnected, toClient, &DelayedPipe::CloseWhenDrained);
            QObject::connect(client, &QAbstractSocket::disconnected, client, [client, backend] {
                if (backend->state() == QAbstractSocket::UnconnectedState)
                    client->deleteLater();
            });
            QObject::connect(backend, &QAbstractSocket::disconnected, client, [client] {
                if (client->state() == QAbstractSocket::UnconnectedState)
                    client->deleteLater();
            });
            backend->connectToHost(backendHost, backendPort);
        }
    });
    std::printf("READY 127.0.0.1 %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
