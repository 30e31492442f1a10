// Reads a Dovecot mailbox with the engine and with a minimal blocking client that
// sends the same commands, and compares the two. The server and the round trips are
// the same for both, so the ratio shows what the engine adds.
//
//   bench_engine [--messages N] [--rounds R]

#include "ScriptedNet.h"
#include "DovecotServer.h"
#include "Module1.h"
#include "NetConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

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

// The reference: one blocking socket, one command at a time, nothing else.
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
    int ReadMailbox(const std::string& user, const std::string& pass)
    {
        ReadUntil("\r\n");
        Send("USER " + user + "\r\n");
        ReadUntil("\r\n");
        Send("PASS " + pass + "\r\n");
        ReadUntil("\r\n");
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

private:
    int fd = -1;
};

long PeakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long RssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 10000, rounds = 3;
    QString only; // "engine" or "reference": run one side alone, for profiling
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--messages")
            count = args[i + 1].toInt();
        else if (args[i] == u"--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == u"--only")
            only = args[i + 1];
    }

    DovecotServer server;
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
        // Warm-up: Dovecot builds its index on the first access; neither side should pay for it.
        ReferenceClient warm;
        warm.Connect(server.Port());
        warm.ReadMailbox(user, pass);
    }

    OnlineNet net;
    Module1 engine(&net);
    engine.Pop3Server = server.Host();
    engine.Pop3Port = server.Port();
    engine.MailboxName = server.User();
    engine.MailboxPassword = server.Password();
    const long rssBefore = RssKb();

    QList<double> referenceTimes, engineTimes;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        if (only != u"engine") {
            ReferenceClient client;
            t.start();
            client.Connect(server.Port());
            const int read = client.ReadMailbox(user, pass);
            referenceTimes << t.nsecsElapsed() / 1e9;
            if (read != count) {
                fprintf(stderr, "reference client read %d messages, expected %d\n", read, count);
                return 1;
            }
        }
        if (only == u"reference") {
            printf("round %d: reference %.3f s\n", r + 1, referenceTimes.last());
            continue;
        }
        t.start();
        engine.StartSession();
        while (!engine.ListComplete)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        engineTimes << t.nsecsElapsed() / 1e9;
        if (engine.List()->RowCount() != count || engine.Step != Module1::StepWaitList) {
            fprintf(stderr, "engine read %d messages, expected %d\n", engine.List()->RowCount(), count);
            return 1;
        }
        engine.CloseConnection();
        printf("round %d: reference %.3f s, engine %.3f s\n", r + 1, referenceTimes.value(r), engineTimes.last());
    }
    if (!only.isEmpty())
        return 0;
    std::sort(referenceTimes.begin(), referenceTimes.end());
    std::sort(engineTimes.begin(), engineTimes.end());
    const double ref = referenceTimes[referenceTimes.size() / 2];
    const double eng = engineTimes[engineTimes.size() / 2];
    printf("\n%d messages, median of %d rounds\n", count, rounds);
    printf("reference client: %.3f s  (%.0f messages/s, %.1f us/message)\n", ref, count / ref, ref / count * 1e6);
    printf("engine:           %.3f s  (%.0f messages/s, %.1f us/message)\n", eng, count / eng, eng / count * 1e6);
    printf("ratio engine/reference: %.3f\n", eng / ref);
    printf("engine process memory: %ld KB resident before the runs, peak %ld KB\n", rssBefore, PeakRssKb());
    return 0;
}
