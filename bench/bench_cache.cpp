// Reading with unique ids and remembered headers against Dovecot through the latency
// proxy: a first look with an empty cache (and one without any cache, to see what
// the cache costs there), a second look after `--new` messages arrived, and a look
// after the program deleted `--delete` of them; each with PIPELINING offered and with
// PIPELINING taken out of the server's CAPA reply (the one-at-a-time path). Then
// loading `--cached` remembered rows into the list, with time and memory.
//
//   bench_cache [--messages N] [--new K] [--delete D] [--rtt-ms MS] [--cached R] [--lock-first]
//
// The first look one at a time costs two round trips per message (about 400 s for
// 10,000 at 20 ms); it runs only with --lock-first.

#include "ProcessStatus.h"
#include "DovecotServer.h"
#include "HeaderCache.h"
#include "MarkMemory.h"
#include "LatencyProxy.h"
#include "Pop3Session.h"
#include "RecordingView.h"
#include "ScriptedNet.h"
#include "SessionLogin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Passes bytes between the engine and the proxy; with Strip it takes PIPELINING out of
// every CAPA reply on the way back, so that Dovecot is read one command at a time.
class CapaFilter : public QTcpServer
{
public:
    explicit CapaFilter(quint16 backend)
        : Backend(backend)
    {
        listen(QHostAddress::LocalHost);
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(handle);
        auto* server = new QTcpSocket(this);
        server->connectToHost(QHostAddress::LocalHost, Backend);
        for (QTcpSocket* s : {client, server})
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
        connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
            QByteArray bytes = server->readAll();
            if (Strip)
                bytes.replace("\r\nPIPELINING\r\n", "\r\nX-NO-PIPELINING\r\n");
            client->write(bytes);
        });
        connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    }

public:
    bool Strip = false;

private:
    quint16 Backend;
};

struct Look
{
    double Seconds = -1;
    int Rows = 0;
    int Headers = 0; // read from the server, not from the cache
};

// How many headers the last listing took from the server: the log's note says how
// many messages there were and how many came from the cache.
int HeadersRead(const Pop3Session& engine)
{
    static const QRegularExpression note(QStringLiteral("Liste mit (\\d+) Nachrichten eingelesen(, (\\d+) Kopfzeilen)?"));
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch& m : note.globalMatch(engine.LogText()))
        last = m;
    // The log keeps its last part only; after a long listing the note may be gone.
    return last.hasMatch() ? last.captured(1).toInt() - last.captured(3).toInt() : engine.List()->RowCount();
}

Look WaitListed(Pop3Session& engine, const QElapsedTimer& t)
{
    while (!engine.ListComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Look look{t.nsecsElapsed() / 1e9, engine.List()->RowCount(), HeadersRead(engine)};
    return look;
}

// One look; the session stays open when a deletion pass follows.
Look ReadOnce(Pop3Session& engine, bool keepOpen = false)
{
    QElapsedTimer t;
    t.start();
    engine.StartSession();
    const Look look = WaitListed(engine, t);
    if (!keepOpen)
        engine.CloseConnection();
    return look;
}

// Deletes the first `count` rows and times the pass and the look after it apart.
std::pair<double, Look> DeleteAndReadAgain(Pop3Session& engine, int count)
{
    for (int pos = 1; pos <= engine.List()->RowCount(); ++pos)
        engine.List()->SetChecked(pos, pos <= count);
    QElapsedTimer pass, after;
    pass.start();
    double passSeconds = -1;
    QObject::connect(&engine, &Pop3Session::PassFinished, &engine, [&] {
        passSeconds = pass.nsecsElapsed() / 1e9;
        after.start();
    }, Qt::SingleShotConnection);
    engine.DeleteMarked();
    while (passSeconds < 0 || !engine.ListComplete())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Look look = WaitListed(engine, after);
    engine.CloseConnection();
    return {passSeconds, look};
}

void Print(const char* what, const Look& look)
{
    printf("  %-52s %8.3f s  %6d rows  %6d headers from the server\n", what, look.Seconds, look.Rows, look.Headers);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int count = 10000, fresh = 100, deleteCount = 1000, rttMs = 20, cachedRows = 100000;
    bool lockFirst = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const auto next = [&] { return args.value(++i).toInt(); };
        if (args[i] == u"--messages")
            count = next();
        else if (args[i] == u"--new")
            fresh = next();
        else if (args[i] == u"--delete")
            deleteCount = next();
        else if (args[i] == u"--rtt-ms")
            rttMs = next();
        else if (args[i] == u"--cached")
            cachedRows = next();
        else if (args[i] == u"--lock-first")
            lockFirst = true;
    }

    ScriptedNet net;
    RecordingPrompter prompter;
    for (const bool piped : {true, false}) {
        printf("%s, %d messages, %d ms round trip\n", piped ? "PIPELINING offered" : "PIPELINING taken out of CAPA",
               count, rttMs);
        // A mailbox of its own for each mode, so that both see the same history.
        DovecotServer server;
        QString error;
        if (!server.Start(&error) || !server.Mailbox().WritePlain(count - fresh, &error)) {
            fprintf(stderr, "Dovecot: %s\n", qPrintable(error));
            return 1;
        }
        LatencyProxy proxy;
        if (!proxy.Start(server.Port(), rttMs, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        CapaFilter filter(proxy.Port());
        QTemporaryDir dir;
        HeaderCache cache(dir.path());
        Pop3Session engine(&net);
        engine.SetPrompter(&prompter);
        EditLogin(engine, [&](LoginData& l) {
            l.Server = server.Host();
            // The same port in both phases: the port is part of the account.
            l.Port = filter.serverPort();
            l.Mailbox = server.User();
            l.Password = server.Password();
            l.FastReading = true;
        });
        filter.Strip = !piped;
        if (piped || lockFirst) {
            // Without a cache, as before ids; Dovecot builds its index here, too.
            Print("first look, no cache (warm-up)", ReadOnce(engine));
            Print("first look, no cache", ReadOnce(engine));
            engine.SetHeaderCache(&cache);
            Print("first look, empty cache", ReadOnce(engine));
        } else {
            // The first look one at a time takes minutes; the cache is filled through
            // a pipelining connection instead, which writes the same file.
            filter.Strip = false;
            engine.SetHeaderCache(&cache);
            Print("first look, empty cache (filled with PIPELINING)", ReadOnce(engine));
            filter.Strip = true;
        }
        if (!server.Mailbox().WritePlain(fresh, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const Look second = ReadOnce(engine, true);
        Print(qPrintable(QStringLiteral("second look, warm cache, %1 new").arg(fresh)), second);
        const auto [passSeconds, afterPass] = DeleteAndReadAgain(engine, deleteCount);
        printf("  %-52s %8.3f s\n", qPrintable(QStringLiteral("deleting %1 (the pass up to QUIT)").arg(deleteCount)),
               passSeconds);
        Print(qPrintable(QStringLiteral("look after deleting %1").arg(deleteCount)), afterPass);
        Print("one more look, nothing new", ReadOnce(engine));
        if (!prompter.Errors.isEmpty())
            printf("  errors: %s\n", qPrintable(prompter.Errors.join(QStringLiteral(" | "))));
        prompter.Errors.clear();
    }

    // Loading many remembered rows: the file is read and every row shown from it.
    {
        QTemporaryDir dir;
        const QString account = QStringLiteral("pop.example.net:995:anna");
        {
            HeaderCache cache(dir.path());
            cache.Open(account, {});
            QList<HeaderCache::Entry> entries;
            entries.reserve(cachedRows);
            for (int i = 1; i <= cachedRows; ++i) {
                HeaderFields h;
                h.From = QStringLiteral("\"Absender %1\" <absender%1@example.org>").arg(i % 977);
                h.CellFrom = QStringLiteral("absender%1@example.org").arg(i % 977);
                h.To = QStringLiteral("Anna <anna@example.net>");
                h.CellTo = QStringLiteral("anna@example.net");
                h.Subject = QStringLiteral("=?UTF-8?Q?Rechnung_f=C3=BCr_Auftrag?= %1").arg(i);
                h.CellSubject = h.Subject;
                h.Date = QStringLiteral("Mon, 7 Dec 2026 10:%1:00 +0100").arg(i % 60, 2, 10, QLatin1Char('0'));
                h.CellDate = h.Date;
                entries.append({QStringLiteral("%1.mbox-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i), 1000 + i, h});
            }
            cache.Replace(entries);
        }
        const long rssBefore = StatusKb("VmRSS");
        QElapsedTimer t;
        t.start();
        HeaderCache cache(dir.path());
        cache.Open(account, {});
        const double loaded = t.nsecsElapsed() / 1e9;
        MessageListModel list;
        for (int i = 1; i <= cachedRows; ++i) {
            const QString id = QStringLiteral("%1.mbox-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i);
            if (const HeaderFields* h = cache.Find(id, 1000 + i)) {
                list.AddRow(i, i, 1000 + i);
                list.SetHeader(i, *h);
            }
        }
        list.AnnounceRows();
        const double shown = t.nsecsElapsed() / 1e9;
        printf("%d remembered rows: file %.1f MB, read in %.3f s, in the list after %.3f s; "
               "memory %+.0f MB (peak of the process %.0f MB)\n",
               list.RowCount(), QFile(cache.FileOf(account)).size() / 1e6, loaded, shown,
               (StatusKb("VmRSS") - rssBefore) / 1024.0, StatusKb("VmHWM") / 1024.0);

        // Marks by id on all those rows: every other one marked, as after "select all"
        // and a filter; taken from the list and written, then read back.
        for (int i = 1; i <= list.RowCount(); ++i) {
            list.SetId(i, QStringLiteral("%1.mbox-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i));
            list.SetChecked(i, i % 2 == 0);
        }
        MarkMemory marks;
        marks.Open(account, &cache);
        t.restart();
        marks.Harvest(list);
        const double harvested = t.nsecsElapsed() / 1e9;
        marks.Write(&cache);
        const double written = t.nsecsElapsed() / 1e9;
        t.restart();
        const qsizetype back = cache.LoadMarks(account).size();
        printf("%lld marks of %d rows: taken from the list in %.3f s, written in %.3f s (file %.1f MB), "
               "read back in %.3f s\n",
               qint64(back), list.RowCount(), harvested, written - harvested,
               QFile(cache.MarksFileOf(account)).size() / 1e6, t.nsecsElapsed() / 1e9);
    }
    return 0;
}
