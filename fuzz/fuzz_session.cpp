// Fuzzes the engine with hostile servers: every input is a script of server replies,
// cut into arbitrary blocks, with the user's marks, sorts, deletions, previews and
// logins in between. The engine runs as in the program: it connects over real TCP to a
// loopback listener of this process and writes its commands there, where we read them.
// The replies go in through DispatchReply, the entry point the socket's read event
// calls with each block it reads; calling it directly keeps every block boundary
// exactly as the input says (TCP would merge them) and saves a round of the event loop
// per block.
//
// Besides crashes and sanitizer reports, the harness checks what the engine promises:
//  - a DELE only ever names a message whose row is checked, and none twice;
//  - after a DELE the next command goes out only if the reply to that DELE was +OK
//    (so QUIT, which commits, follows only deletions the server confirmed);
//  - a command that answers a reply goes out only once that reply is complete, and a
//    complete reply is never left waiting;
//  - a reply longer than its limit ends the session, so memory stays bounded.
// Reply completeness is judged here by a plain model of POP3 framing written apart
// from the engine's incremental reader.

#include "FuzzSupport.h"
#include "MessageListModel.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "ReplyReader.h"
#include "ScriptedNet.h"

#include <QCoreApplication>
#include <QSslSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using fuzzsupport::QuietPrompter;
using fuzzsupport::QuietView;
using fuzzsupport::Script;

[[noreturn]] void Violated(const char* what, const QByteArray& detail = {})
{
    fuzzsupport::Abort("fuzz_session", what, detail);
}

struct Process : fuzzsupport::Process
{
    Process() : fuzzsupport::Process("fuzz_session") { Trace = qEnvironmentVariableIsSet("FUZZ_SESSION_TRACE"); }
    // Prints the conversation, to see what an input does.
    bool Trace = false;
};

Process& TheProcess()
{
    static Process process;
    return process;
}

enum class Verdict { Incomplete, Complete, TooLong };

// POP3 framing as the engine is meant to see it: a status line ends at the first
// CR LF; a multi-line reply whose status says +OK ends with a line holding only ".".
// The status line may not pass the line limit, nor the whole reply its own limit.
Verdict Judge(const QByteArray& fed, bool multiLine, qsizetype limit)
{
    const qsizetype lineLimit = std::min(limit, ReplyReader::LineLimit);
    const qsizetype crlf = fed.indexOf("\r\n");
    if (crlf < 0)
        return fed.size() > lineLimit ? Verdict::TooLong : Verdict::Incomplete;
    const qsizetype statusEnd = crlf + 2;
    if (statusEnd > lineLimit)
        return Verdict::TooLong;
    qsizetype i = 0;
    while (i < crlf && fed[i] == ' ')
        ++i;
    const bool ok = fed.mid(i, 3) == "+OK";
    if (!multiLine || !ok)
        return Verdict::Complete;
    const qsizetype dot = fed.indexOf("\r\n.\r\n", statusEnd - 2);
    if (dot < 0)
        return fed.size() > limit ? Verdict::TooLong : Verdict::Incomplete;
    return dot + 5 > limit ? Verdict::TooLong : Verdict::Complete;
}

bool FirstLineOk(const QByteArray& fed)
{
    const qsizetype crlf = fed.indexOf("\r\n");
    qsizetype i = 0;
    while (i < crlf && fed[i] == ' ')
        ++i;
    return crlf >= 0 && fed.mid(i, 3) == "+OK";
}

class Harness
{
public:
    explicit Harness(Process& process) : Proc(process), Engine(&Net)
    {
        Engine.SetView(&View);
        Engine.SetPrompter(&Prompt);
        EditLogin(Engine, [&](LoginData& l) {
            l.Server = QStringLiteral("127.0.0.1");
            l.Port = process.Port;
            l.Mailbox = QStringLiteral("anna");
            l.Password = QStringLiteral("pw");
        });
    }
    ~Harness()
    {
        if (ServerFd >= 0)
            ::close(ServerFd);
        // Connections the engine opened and nobody took up.
        while (true) {
            const int fd = ::accept4(Proc.ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            ::close(fd);
        }
    }

    void Run(Script& script)
    {
        UserAction([&] { Engine.StartSession(); });
        int steps = 0;
        while (!script.AtEnd() && ++steps < 4000)
            Step(script);
    }

private:
    void Step(Script& script)
    {
        const uint8_t op = script.Byte();
        switch (op % 10) {
        case 0:
        case 1:
        case 2:
            Feed(script.Bytes(script.Byte()));
            return;
        case 3:
            CannedReply(script.Byte());
            return;
        case 4: {
            const uint8_t b = script.Byte();
            MessageListModel* list = Engine.List();
            if (list->RowCount() > 0) {
                const int pos = 1 + b % list->RowCount();
                list->SetChecked(pos, !list->IsChecked(pos));
            }
            return;
        }
        case 5: {
            // A header click, as the window handles it: not while a pass runs.
            const uint8_t b = script.Byte();
            if (!Engine.IsListBusy()) {
                const int column = 1 + b % 6;
                MessageListModel* list = Engine.List();
                list->SetSortKey(column == 1   ? MessageListModel::CellNrSortKey
                                 : column == 6 ? MessageListModel::CellSizeSortKey
                                               : column - 1);
                list->SetSortOrder((b >> 3) & 1);
                list->SetSorted(true);
            }
            return;
        }
        case 6:
            UserAction([&] { Engine.DeleteMarked(); });
            return;
        case 7:
            View.Selected = script.Byte() % (Engine.List()->RowCount() + 2);
            UserAction([&] { Engine.RequestPreview(); });
            return;
        case 8:
            switch (script.Byte() % 4) {
            case 0:
                UserAction([&] { Engine.StartSession(); });
                return;
            case 1:
                UserAction([&] { Engine.Logout(true); });
                return;
            case 2:
                UserAction([&] { Engine.Logout(false); });
                return;
            default:
                ServerHangsUp();
                return;
            }
        default: {
            // A long stretch of the same few bytes: how a reply without end looks.
            const QByteArray pattern = script.Bytes(1 + script.Byte() % 16);
            const int count = 1 + script.Word();
            Feed(pattern.repeated(count));
            return;
        }
        }
    }

    // A well-formed answer to what was asked last, so that the fuzzer gets deep into
    // sessions; cut in two at a chosen place.
    void CannedReply(uint8_t v)
    {
        QByteArray reply;
        const QByteArray verb = LastCommand.split(' ').value(0);
        if (verb == "LIST") {
            reply = v % 5 == 0 ? QByteArray("-ERR no such message\r\n")
                               : "+OK " + LastCommand.mid(5) + ' ' + QByteArray::number(v * 37) + "\r\n";
        } else if (verb == "TOP") {
            reply = "+OK\r\nFrom: Absender " + QByteArray::number(v % 7) + " <a@example.org>\r\nSubject: Betreff "
                    + QByteArray::number(v % 5) + "\r\nDate: " + QByteArray::number(v % 3)
                    + " Dec 2026\r\n\r\n" + (LastCommand.endsWith(" 0") ? "" : "Text\r\n..Punkt\r\n") + ".\r\n";
        } else {
            reply = v % 8 == 0 ? QByteArray("-ERR nein\r\n") : QByteArray("+OK\r\n");
        }
        const qsizetype cut = v % (reply.size() + 1);
        Feed(reply.left(cut));
        Feed(reply.mid(cut));
    }

    // One block as the socket would have read it.
    void Feed(const QByteArray& block)
    {
        // Bytes arrive only on an open connection.
        if (block.isEmpty() || !Engine.IsConnected())
            return;
        const bool waiting = Engine.AwaitingReply();
        if (waiting)
            Fed += block;
        const int commands = CommandCount;
        const int connections = ConnectionCount;
        if (Proc.Trace)
            std::fprintf(stderr, "S: %s\n", block.left(120).toPercentEncoding(" +-.:<>@").constData());
        Engine.DispatchReply(QString::fromLatin1(block));
        Sync();
        if (!waiting || commands != CommandCount || connections != ConnectionCount)
            return;
        switch (Judge(Fed, MultiLine, Limit)) {
        case Verdict::Incomplete:
            if (!Engine.AwaitingReply())
                Violated("stopped waiting on an incomplete reply", Fed);
            return;
        case Verdict::Complete:
            if (Engine.AwaitingReply())
                Violated("a complete reply was left waiting", Fed);
            return;
        case Verdict::TooLong:
            if (Engine.AwaitingReply())
                Violated("a reply beyond its limit is still being collected", QByteArray::number(Fed.size()));
            return;
        }
    }

    // Something the user does; a command it sends may not cut into an awaited reply.
    template<typename F>
    void UserAction(F action)
    {
        const bool waiting = Engine.AwaitingReply();
        const int commands = CommandCount;
        action();
        UserActionRunning = true;
        Sync();
        UserActionRunning = false;
        if (waiting && commands != CommandCount)
            Violated("a command went out while a reply was awaited", LastCommand);
    }

    void ServerHangsUp()
    {
        if (ServerFd < 0)
            return;
        ::close(ServerFd);
        ServerFd = -1;
        // The engine hears of it through its event loop.
        for (int i = 0; i < 2000 && Engine.Socket()->state() == QAbstractSocket::ConnectedState; ++i) {
            QCoreApplication::processEvents();
            if (Engine.Socket()->state() == QAbstractSocket::ConnectedState)
                ::usleep(50);
        }
        QCoreApplication::processEvents();
        Sync();
    }

    // Takes up a new connection of the engine and reads the commands it has sent.
    void Sync()
    {
        QSslSocket* socket = Engine.Socket();
        const auto state = socket->state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState
            || (state == QAbstractSocket::ConnectedState && socket->localPort() != ClientPort))
            Accept();
        ReadCommands();
    }

    void Accept()
    {
        QSslSocket* socket = Engine.Socket();
        for (int i = 0; i < 20000 && !Engine.IsConnected(); ++i) {
            QCoreApplication::processEvents();
            if (socket->state() == QAbstractSocket::UnconnectedState)
                return;
            if (!Engine.IsConnected())
                ::usleep(20);
        }
        if (!Engine.IsConnected())
            Violated("the engine could not connect to the loopback listener");
        const quint16 wanted = socket->localPort();
        while (true) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(Proc.ListenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                Violated("the engine's connection never arrived");
            if (ntohs(peer.sin_port) != wanted) {
                ::close(fd); // an earlier connection the engine has given up
                continue;
            }
            if (ServerFd >= 0)
                ::close(ServerFd);
            ServerFd = fd;
            break;
        }
        ClientPort = wanted;
        ++ConnectionCount;
        if (Proc.Trace)
            std::fprintf(stderr, "-- connection %d\n", ConnectionCount);
        // A new connection starts with the greeting; nothing is deleted on it yet.
        if (LastCommand == "QUIT" && QuitInPass && !UserActionRunning && !FirstLineOk(Fed))
            Violated("a new session after QUIT without +OK", Fed);
        Inbox.clear();
        Fed.clear();
        Deleted.clear();
        LastCommand = "(greeting)";
        MultiLine = false;
        Limit = ReplyReader::LineLimit;
    }

    void ReadCommands()
    {
        if (ServerFd < 0)
            return;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::recv(ServerFd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            Inbox.append(buffer, got);
        }
        qsizetype end;
        while ((end = Inbox.indexOf("\r\n")) >= 0) {
            const QByteArray command = Inbox.left(end);
            Inbox.remove(0, end + 2);
            OnCommand(command);
        }
    }

    void OnCommand(const QByteArray& command)
    {
        ++CommandCount;
        if (Proc.Trace)
            std::fprintf(stderr, "C: %s\n", command.constData());
        // Sent in answer to a reply: that reply must have been complete.
        if (!UserActionRunning && Judge(Fed, MultiLine, Limit) != Verdict::Complete)
            Violated("a command went out before the reply it answers was complete", command + " after " + Fed);
        if (LastCommand.startsWith("DELE ") && !FirstLineOk(Fed))
            Violated("a command went out after a DELE that was not answered +OK", command + " after " + Fed);
        const QList<QByteArray> words = command.split(' ');
        if (words.value(0) == "DELE") {
            const int number = words.value(1).toInt();
            MessageListModel* list = Engine.List();
            bool checked = false;
            for (int pos = 1; pos <= list->RowCount(); ++pos)
                if (list->CellText(pos, MessageListModel::CellNr).toInt() == number)
                    checked = list->IsChecked(pos);
            if (!checked)
                Violated("DELE for a message that is not marked", command);
            if (!Deleted.insert(number).second)
                Violated("DELE twice for one message", command);
        }
        if (command == "QUIT")
            QuitInPass = !UserActionRunning; // a logout's QUIT is the user's
        LastCommand = command;
        MultiLine = words.value(0) == "TOP";
        Limit = !MultiLine ? ReplyReader::LineLimit
                : words.value(2) == "0" ? ReplyReader::HeaderLimit
                                        : ReplyReader::PreviewLimit;
        Fed.clear();
    }

    Process& Proc;
    ScriptedNet Net;
    QuietView View;
    QuietPrompter Prompt;
    Pop3Session Engine;
    int ServerFd = -1;
    quint16 ClientPort = 0;
    QByteArray Inbox;
    // Bytes fed since the last command while the engine awaited its reply.
    QByteArray Fed;
    QByteArray LastCommand;
    bool MultiLine = false;
    qsizetype Limit = ReplyReader::LineLimit;
    std::set<int> Deleted;
    int CommandCount = 0;
    int ConnectionCount = 0;
    bool UserActionRunning = false;
    // The last QUIT ends a deletion pass (not a logout).
    bool QuitInPass = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Process& process = TheProcess();
    {
        Harness harness(process);
        Script script(data, size);
        harness.Run(script);
    }
    // Sockets and timers the engine let go of.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
