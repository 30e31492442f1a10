// Reads a Dovecot mailbox with the engine and with a minimal blocking client that
// sends the same commands, each lock-step and pipelined, and compares them. The server
// and the round trips are the same for all, so the ratios show what the engine adds.
// With --rtt-ms every client talks to Dovecot through the latency proxy of the tests.
// With --delete K, K marked messages are deleted and the mailbox read again, once in
// each mode. On loopback both also read the same mailbox over SSL/TLS (lock-step),
// which shows what encryption costs.
//
//   bench_engine [--messages N] [--rounds R] [--rtt-ms MS] [--window W] [--delete K] [--checkpoint C]
//                [--clients plain-lock,engine-lock,plain-pipe,engine-pipe,plain-tls,engine-tls]

#include "ProcessStatus.h"
#include "ScriptedNet.h"
#include "DovecotServer.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "NetConnection.h"
#include "RecordingView.h"
#include "LatencyProxy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using OnlineNet = ScriptedNet;

// The reference: one blocking socket and nothing else. Lock-step it sends one command
// at a time; pipelined it learns the count with one LIST and then writes the TOP
// commands a window at a time, reading that window's replies before the next.
class ReferenceClient
{
public:
    bool Connect(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~ReferenceClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void Send(const std::string& line) { (void)!::write(fd, line.data(), line.size()); }
    // Reads until the buffer ends with the terminator; returns what was read.
    std::string ReadUntil(const char* terminator)
    {
        std::string got;
        const size_t tl = strlen(terminator);
        char buf[65536];
        while (got.size() < tl || got.compare(got.size() - tl, tl, terminator) != 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            // A single-line error reply ends a multi-line wait too.
            if (got.size() >= 6 && got[0] == '-' && got.find("\r\n") != std::string::npos)
                break;
        }
        return got;
    }
    void LogIn(const std::string& user, const std::string& pass)
    {
        ReadUntil("\r\n");
        Send("USER " + user + "\r\n");
        ReadUntil("\r\n");
        Send("PASS " + pass + "\r\n");
        ReadUntil("\r\n");
    }
    int ReadMailbox(const std::string& user, const std::string& pass)
    {
        LogIn(user, pass);
        int n = 1;
        for (;; ++n) {
            Send("LIST " + std::to_string(n) + "\r\n");
            if (ReadUntil("\r\n").rfind("+OK", 0) != 0)
                break;
            Send("TOP " + std::to_string(n) + " 0\r\n");
            ReadUntil("\r\n.\r\n");
        }
        return n - 1;
    }
    int ReadMailboxPipelined(const std::string& user, const std::string& pass, int window)
    {
        LogIn(user, pass);
        Send("CAPA\r\n");
        ReadUntil("\r\n.\r\n");
        Send("LIST\r\n");
        const std::string listing = ReadUntil("\r\n.\r\n");
        const int count = int(std::count(listing.begin(), listing.end(), '\n')) - 2;
        std::string pending;
        char buf[65536];
        int answered = 0;
        for (int first = 1; first <= count; first += window) {
            const int last = std::min(count, first + window - 1);
            std::string batch;
            for (int n = first; n <= last; ++n)
                batch += "TOP " + std::to_string(n) + " 0\r\n";
            Send(batch);
            // Every reply ends with a line holding only a dot.
            size_t scanned = 0;
            int complete = 0;
            while (complete < last - first + 1) {
                const size_t end = pending.find("\r\n.\r\n", scanned);
                if (end != std::string::npos) {
                    ++complete;
                    scanned = end + 5;
                    continue;
                }
                scanned = pending.size() >= 4 ? pending.size() - 4 : 0;
                const ssize_t got = ::read(fd, buf, sizeof buf);
                if (got <= 0)
                    return answered;
                pending.append(buf, size_t(got));
            }
            pending.erase(0, scanned);
            answered += complete;
        }
        return answered;
    }

private:
    int fd = -1;
};

// The same blocking reference over TLS, on Qt's TLS socket: what the server and the
// encryption cost without the engine.
int ReadMailboxOverTls(quint16 port, const QString& user, const QString& pass)
{
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(10000))
        return -1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray got;
    const auto readUntil = [&](const QByteArray& terminator) {
        got.clear();
        while (!got.endsWith(terminator)) {
            if (got.startsWith('-') && got.contains("\r\n"))
                break;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                break;
            got += socket.readAll();
        }
        return got;
    };
    const auto send = [&](const QByteArray& line) {
        socket.write(line);
        socket.flush();
    };
    readUntil("\r\n");
    send("USER " + user.toLatin1() + "\r\n");
    readUntil("\r\n");
    send("PASS " + pass.toLatin1() + "\r\n");
    readUntil("\r\n");
    int n = 1;
    for (;; ++n) {
        send("LIST " + QByteArray::number(n) + "\r\n");
        if (!readUntil("\r\n").startsWith("+OK"))
            break;
        send("TOP " + QByteArray::number(n) + " 0\r\n");
        readUntil("\r\n.\r\n");
    }
    return n - 1;
}


// One reading pass of the engine, from connecting to the last row. A timer that
// should fire every 5 ms measures the longest time the event loop was kept from a
// window's events (its painting, clicks) while the rows came in.
double TimeEngine(Pop3Session& engine, RecordingPrompter& prompter, bool fast, int expected, double* longestPauseMs)
{
    EditLogin(engine, [&](LoginData& l) { l.FastReading = fast; });
    const bool encrypted = engine.Login().Security != ConnectionSecurity::None;
    prompter.Errors.clear();
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    QElapsedTimer t;
    t.start();
    sinceTick.start();
    probe.start(5);
    engine.StartSession();
    while (!engine.ListComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = t.nsecsElapsed() / 1e9;
    probe.stop();
    *longestPauseMs = std::max(*longestPauseMs, longest / 1e6);
    if (engine.List()->RowCount() != expected || !prompter.Errors.isEmpty() || encrypted != engine.IsEncrypted()) {
        fprintf(stderr, "engine (%s) read %d messages, expected %d; %s\n", fast ? "pipelined" : "lock-step",
                engine.List()->RowCount(), expected, qPrintable(prompter.Errors.join(QStringLiteral(" | "))));
        return -1;
    }
    engine.CloseConnection();
    return seconds;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 10000, rounds = 3, rttMs = 0, window = Pop3Session::PipelineWindow, deleteCount = 0;
    int checkpoint = Pop3Session::CheckpointInterval;
    // Which clients run, in this order in every round.
    QStringList clients{QStringLiteral("plain-lock"), QStringLiteral("engine-lock"), QStringLiteral("plain-pipe"),
                        QStringLiteral("engine-pipe")};
    bool clientsGiven = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--messages")
            count = args[i + 1].toInt();
        else if (args[i] == u"--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == u"--rtt-ms")
            rttMs = args[i + 1].toInt();
        else if (args[i] == u"--window")
            window = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--checkpoint")
            checkpoint = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--delete")
            deleteCount = args[i + 1].toInt();
        else if (args[i] == u"--clients") {
            clients = args[i + 1].split(u',', Qt::SkipEmptyParts);
            clientsGiven = true;
        }
    }
    // The encrypted port is not behind the latency proxy.
    if (!clientsGiven && rttMs == 0)
        clients << QStringLiteral("plain-tls") << QStringLiteral("engine-tls");

    DovecotServer server;
    // Plain logins on one port, implicit TLS on another, the same mailbox behind both.
    server.SetTls(true);
    server.SetTlsRequired(false);
    QString error;
    if (!server.Start(&error)) {
        fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer writing;
    writing.start();
    if (!server.Mailbox().WritePlain(count, &error)) {
        fprintf(stderr, "writing the mailbox failed: %s\n", qPrintable(error));
        return 1;
    }
    printf("mailbox: %d messages written in %.2f s\n", count, writing.elapsed() / 1000.0);

    const std::string user = server.User().toStdString(), pass = server.Password().toStdString();
    {
        // Warm-up: Dovecot builds its index on the first access; no client should pay for it.
        ReferenceClient warm;
        warm.Connect(server.Port());
        warm.ReadMailbox(user, pass);
    }

    LatencyProxy proxy;
    quint16 port = server.Port();
    if (rttMs > 0) {
        if (!proxy.Start(server.Port(), rttMs, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        port = proxy.Port();
        printf("latency proxy: %d ms round trip added (%d ms each way)\n", rttMs, rttMs / 2);
    }
    printf("pipeline window: %d commands\n", window);
    // The throwaway CA counts as trusted in this process only, as a provider's CA is
    // among the system's.
    QSslConfiguration tlsConfiguration = QSslConfiguration::defaultConfiguration();
    tlsConfiguration.addCaCertificate(server.Certificates().Ca());
    QSslConfiguration::setDefaultConfiguration(tlsConfiguration);

    OnlineNet net;
    RecordingPrompter prompter;
    Pop3Session engine(&net);
    engine.SetPrompter(&prompter);
    engine.SetPipelineWindow(window);
    engine.SetCheckpointInterval(checkpoint);
    printf("checkpoint: a LIST n after every %d headers\n", checkpoint);
    EditLogin(engine, [&](LoginData& l) {
        l.Server = server.Host();
        l.Port = port;
        l.Mailbox = server.User();
        l.Password = server.Password();
    });
    const long rssBefore = StatusKb("VmRSS");

    QMap<QString, QList<double>> times;
    QMap<QString, double> longestPause;
    for (int r = 0; r < rounds; ++r) {
        printf("round %d:", r + 1);
        for (const QString& client : clients) {
            double seconds = -1;
            if (client == u"plain-tls") {
                QElapsedTimer t;
                t.start();
                const int read = ReadMailboxOverTls(server.TlsPort(), server.User(), server.Password());
                seconds = t.nsecsElapsed() / 1e9;
                if (read != count) {
                    fprintf(stderr, "\n%s read %d messages, expected %d\n", qPrintable(client), read, count);
                    return 1;
                }
            } else if (client.startsWith(u"plain")) {
                ReferenceClient plain;
                QElapsedTimer t;
                t.start();
                plain.Connect(port);
                const int read = client == u"plain-pipe" ? plain.ReadMailboxPipelined(user, pass, window)
                                                         : plain.ReadMailbox(user, pass);
                seconds = t.nsecsElapsed() / 1e9;
                if (read != count) {
                    fprintf(stderr, "\n%s read %d messages, expected %d\n", qPrintable(client), read, count);
                    return 1;
                }
            } else {
                const bool tls = client == u"engine-tls";
                EditLogin(engine, [&](LoginData& l) {
                    l.Security = tls ? ConnectionSecurity::SslTls : ConnectionSecurity::None;
                    l.Port = tls ? server.TlsPort() : port;
                });
                seconds = TimeEngine(engine, prompter, client == u"engine-pipe", count, &longestPause[client]);
                EditLogin(engine, [&](LoginData& l) {
                    l.Security = ConnectionSecurity::None;
                    l.Port = port;
                });
                if (seconds < 0)
                    return 1;
            }
            times[client] << seconds;
            printf("  %s %.3f s", qPrintable(client), seconds);
            fflush(stdout);
        }
        printf("\n");
    }

    printf("\n%d messages, median of %d rounds%s\n", count, rounds,
           rttMs > 0 ? qPrintable(QStringLiteral(", %1 ms round trip").arg(rttMs)) : "");
    const char* names[][2] = {{"plain-lock", "plain blocking client, lock-step "},
                              {"engine-lock", "engine, lock-step                 "},
                              {"plain-pipe", "plain blocking client, pipelined "},
                              {"engine-pipe", "engine, pipelined                 "},
                              {"plain-tls", "plain client over SSL/TLS         "},
                              {"engine-tls", "engine over SSL/TLS               "}};
    for (const auto& n : names) {
        const QString key = QString::fromLatin1(n[0]);
        if (!times.contains(key))
            continue;
        const double m = Median(times[key]);
        printf("%s %9.3f s  (%8.0f messages/s, %8.1f us/message)\n", n[1], m, count / m, m / count * 1e6);
    }
    const auto ratio = [&](const char* a, const char* b, const char* text) {
        const QString ka = QString::fromLatin1(a), kb = QString::fromLatin1(b);
        if (times.contains(ka) && times.contains(kb))
            printf("%s %.3f\n", text, Median(times[ka]) / Median(times[kb]));
    };
    ratio("engine-lock", "plain-lock", "ratio engine/plain, lock-step:        ");
    ratio("engine-pipe", "plain-pipe", "ratio engine/plain, pipelined:        ");
    ratio("engine-lock", "engine-pipe", "engine speed-up pipelined/lock-step:  ");
    ratio("engine-tls", "plain-tls", "ratio engine/plain over SSL/TLS:      ");
    if (times.contains(QStringLiteral("engine-tls")) && times.contains(QStringLiteral("engine-lock"))) {
        const double tls = Median(times[QStringLiteral("engine-tls")]);
        const double plain = Median(times[QStringLiteral("engine-lock")]);
        printf("ratio engine SSL/TLS/plain:            %.3f (%+.1f us/message for encryption)\n", tls / plain,
               (tls - plain) / count * 1e6);
    }
    for (auto i = longestPause.cbegin(); i != longestPause.cend(); ++i)
        printf("%s: longest event-loop pause while reading %.1f ms (a 5 ms timer)\n", qPrintable(i.key()), i.value());
    printf("engine process memory: %ld KB resident before the runs, peak %ld KB\n", rssBefore, StatusKb("VmHWM"));

    if (deleteCount > 0 && deleteCount < count) {
        // Delete every (count/deleteCount)-th message and read the mailbox again, once in
        // each mode. The list to mark is read fast beforehand in both cases (not timed);
        // the deleted messages are written anew between the two passes.
        printf("\ndelete %d of %d marked messages and read again:\n", deleteCount, count);
        const int step = count / deleteCount;
        for (bool fast : {false, true}) {
            EditLogin(engine, [&](LoginData& l) { l.FastReading = true; });
            engine.StartSession();
            while (!engine.ListComplete())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            EditLogin(engine, [&](LoginData& l) { l.FastReading = fast; });
            for (int k = 1; k <= deleteCount; ++k)
                engine.List()->SetChecked(k * step, true);
            QElapsedTimer t;
            t.start();
            engine.DeleteMarked();
            while (!engine.ListComplete())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double seconds = t.nsecsElapsed() / 1e9;
            if (engine.List()->RowCount() != count - deleteCount || !prompter.Errors.isEmpty()) {
                fprintf(stderr, "after deleting: %d rows, expected %d; %s\n", engine.List()->RowCount(),
                        count - deleteCount, qPrintable(prompter.Errors.join(QStringLiteral(" | "))));
                return 1;
            }
            printf("%s %.3f s\n", fast ? "  pipelined: " : "  lock-step: ", seconds);
            fflush(stdout);
            engine.CloseConnection();
            if (!server.Mailbox().WritePlain(deleteCount, &error)) {
                fprintf(stderr, "writing the mailbox failed: %s\n", qPrintable(error));
                return 1;
            }
        }
    }
    return 0;
}
