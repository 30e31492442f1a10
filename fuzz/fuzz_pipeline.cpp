// Fuzzes fast reading ("Schnell einlesen"): the listing and the deletion pass that
// send their commands ahead of the replies, and the STARTTLS capability exchange.
//
// The harness is the server. It reads the engine's commands from the loopback
// connection the engine opened, answers them from a small mailbox, and the input
// decides how: honestly, refused, doubled, dropped, lying, with noise of its own, cut
// into which blocks, and what the user does in between. Every block goes through the
// engine's real socket: it is written to the accepted connection and the event loop
// runs until the engine has read exactly that block, so the socket's read handler
// takes it as in the program, and blocks are never merged.
//
// Beside that, the harness frames the byte stream itself, command by command (a model
// of POP3 written apart from the engine's reader), and so knows which reply answers
// which command on the wire. It checks what the engine promises:
//  - a command goes out before the reply to the one before it is complete only while
//    reading fast, and only a TOP, LIST n or DELE of a walk;
//  - after commands went out ahead of their replies, a reply nobody waits for ends
//    the session, and so does a "LIST n" checkpoint that names another message or size;
//  - once the engine says the listing is not to be trusted, no DELE goes out until a
//    new session; a DELE names a message that was marked when the pass began, once,
//    and only after a NOOP answered +OK and while no DELE of the pass was refused;
//  - QUIT ends a deletion pass only right after a LIST sent after the last DELE whose
//    reply lists exactly the messages that were not marked, with their sizes; after a
//    failed check only RSET, and QUIT only when RSET was answered +OK;
//  - with STARTTLS, CAPA comes first, STLS only when CAPA named it, and neither the
//    mailbox name nor the password ever goes out unencrypted (the harness never
//    finishes a handshake, so a refused or missing STLS has to end the session);
//  - every row shows the header of the reply that answered its own TOP on the wire:
//    each header carries a subject tag "<n>" naming the message it was written for.
//    With FUZZ_PIPELINE_STRICT_ROWS=1 the tag must also name the row's own message,
//    which a dropped or doubled reply breaks until a checkpoint notices.
//
// FUZZ_PIPELINE_TRACE=1 prints the conversation. FUZZ_PIPELINE_TOLERATE names checks
// (comma separated) whose violation ends the judging of that connection instead of
// aborting, to keep fuzzing past a finding already reported.

#include "FuzzSupport.h"
#include "MessageListModel.h"
#include "Pop3Connection.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"
#include "SessionLogin.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QSslSocket>

#include <deque>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <map>
#include <sys/ioctl.h>

namespace {

using fuzzsupport::QuietPrompter;
using fuzzsupport::QuietView;
using fuzzsupport::Script;

struct Process : fuzzsupport::Process
{
    Process() : fuzzsupport::Process("fuzz_pipeline")
    {
        Trace = qEnvironmentVariableIsSet("FUZZ_PIPELINE_TRACE");
        StrictRows = qEnvironmentVariableIsSet("FUZZ_PIPELINE_STRICT_ROWS");
        for (const QByteArray& name : qgetenv("FUZZ_PIPELINE_TOLERATE").split(','))
            if (!name.isEmpty())
                Tolerated.insert(name);
    }
    bool Trace = false;
    bool StrictRows = false;
    QSet<QByteArray> Tolerated;
};

Process& TheProcess()
{
    static Process process;
    return process;
}

// A block is never larger than this, so that the kernel hands it to the engine's
// socket in one piece and the engine reads it with one read.
constexpr qsizetype BlockMax = 16 * 1024;

// Where the reply that starts at `from` ends, or -1 while it is incomplete: a status
// line ends at the first CR LF; a multi-line reply whose status says +OK (blanks
// before it allowed) ends with a line holding only ".".
qsizetype FrameEnd(const QByteArray& stream, qsizetype from, bool multiLine)
{
    const qsizetype crlf = stream.indexOf("\r\n", from);
    if (crlf < 0)
        return -1;
    qsizetype i = from;
    while (i < crlf && stream[i] == ' ')
        ++i;
    const bool ok = stream.mid(i, 3) == "+OK";
    if (!multiLine || !ok)
        return crlf + 2;
    const qsizetype dot = stream.indexOf("\r\n.\r\n", crlf);
    return dot < 0 ? -1 : dot + 5;
}

bool StatusOk(const QByteArray& reply)
{
    qsizetype i = 0;
    while (i < reply.size() && reply[i] == ' ')
        ++i;
    return reply.mid(i, 3) == "+OK";
}

bool AllDigits(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() == 1 || text[0] != '0';
}

qint64 LeadingNumber(const QByteArray& text)
{
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 1'000'000'000)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The lines of a multi-line reply between its status line and its final dot, with
// the stuffed dots taken away.
QList<QByteArray> BodyLines(const QByteArray& reply)
{
    QList<QByteArray> lines;
    const qsizetype start = reply.indexOf("\r\n");
    if (start < 0)
        return lines;
    QByteArray body = reply.mid(start + 2);
    if (body.endsWith(".\r\n"))
        body.chop(3);
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            line.remove(0, 1);
        lines.append(line);
    }
    return lines;
}

// The subject tag a header carries, -1 when there is none.
int SubjectTag(const QString& subject)
{
    const qsizetype open = subject.indexOf(u'<');
    if (open < 0)
        return -1;
    const qsizetype close = subject.indexOf(u'>', open);
    if (close < 0)
        return -1;
    bool ok = false;
    const int tag = subject.mid(open + 1, close - open - 1).toInt(&ok);
    return ok ? tag : -2;
}

QByteArray Tag(int number)
{
    return '<' + QByteArray::number(number) + '>';
}

// One command as the server read it, and the reply the wire pairs with it.
struct Command
{
    QByteArray Line;
    QByteArray Verb;
    int Number = 0;      // the message it names, 0 for none
    bool MultiLine = false;
    bool Checkpoint = false;
    bool Walk = false;   // a TOP, LIST n or DELE of a walk that may go out ahead
    bool Framed = false; // its reply is complete on the wire
    QByteArray Reply;
};

class Harness
{
public:
    explicit Harness(Process& process, bool startTls, QList<qint64> mailbox)
        : Proc(process), Engine(&Net), Mailbox(std::move(mailbox))
    {
        Engine.SetView(&View);
        Engine.SetPrompter(&Prompt);
        EditLogin(Engine, [&](LoginData& l) {
            l.Server = QStringLiteral("127.0.0.1");
            l.Port = process.Port;
            l.Mailbox = QStringLiteral("anna");
            l.Password = QStringLiteral("geheim");
            l.FastReading = true;
            l.Security = startTls ? ConnectionSecurity::StartTls : ConnectionSecurity::None;
        });
        StartTls = startTls;
        Link = Engine.findChild<Pop3Connection*>();
        if (!Link)
            Abort("setup", "the engine has no connection object");
        QObject::connect(Link, &Pop3Connection::BlockArrived, &Engine,
                         [this](const QString& block) { OnEngineRead(block.size()); });
    }
    ~Harness()
    {
        if (ServerFd >= 0)
            ::close(ServerFd);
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
    // ------------------------------------------------------------ the script

    void Step(Script& script)
    {
        const uint8_t op = script.Byte();
        switch (op % 13) {
        case 0:
        case 1:
            Answer(script.Byte());
            return;
        case 2: {
            const int count = 1 + script.Byte();
            for (int i = 0; i < count && !Unanswered.empty(); ++i)
                Answer(0);
            return;
        }
        case 3: {
            const uint8_t b = script.Byte();
            Flush(b == 0 ? Outbox.size() : qsizetype(b));
            return;
        }
        case 4: {
            const qsizetype chunk = 1 + script.Byte() * 7;
            while (!Outbox.isEmpty() && ServerFd >= 0)
                Flush(chunk);
            return;
        }
        case 5: {
            // Noise of the input's own: anything but a subject tag.
            QByteArray noise = script.Bytes(script.Byte());
            noise.replace('<', '(');
            Outbox += noise;
            return;
        }
        case 6: {
            const uint8_t b = script.Byte();
            MessageListModel* list = Engine.List();
            if (list->RowCount() > 0) {
                const int pos = 1 + b % list->RowCount();
                list->SetChecked(pos, !list->IsChecked(pos));
            }
            return;
        }
        case 7: {
            // Every k-th row marked (k = 0: all unmarked).
            const int k = script.Byte() % 5;
            MessageListModel* list = Engine.List();
            for (int pos = 1; pos <= list->RowCount(); ++pos)
                list->SetChecked(pos, k != 0 && pos % k == 0);
            return;
        }
        case 8:
            UserAction([&] {
                RememberPass();
                Engine.DeleteMarked();
            });
            return;
        case 9:
            Session(script.Byte());
            return;
        case 10: {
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
        case 11: {
            // An honest server for a while, in blocks of one size: how the fuzzer gets
            // through a whole listing or pass cheaply.
            const qsizetype chunk = 1 + script.Byte() * 13;
            for (int round = 0; round < 8 && (!Unanswered.empty() || !Outbox.isEmpty()); ++round) {
                while (!Unanswered.empty())
                    Answer(0);
                while (!Outbox.isEmpty() && ServerFd >= 0)
                    Flush(chunk);
            }
            return;
        }
        default: {
            // A long stretch of the same few bytes: a reply without end.
            QByteArray pattern = script.Bytes(1 + script.Byte() % 16);
            pattern.replace('<', '(');
            const int count = 1 + script.Word() % 16384;
            Outbox += pattern.repeated(count);
            return;
        }
        }
    }

    void Session(uint8_t b)
    {
        switch (b % 6) {
        case 0:
            UserAction([&] { Engine.StartSession(); });
            return;
        case 1:
            UserAction([&] { Engine.Logout(true); });
            return;
        case 2:
            UserAction([&] { Engine.Logout(false); });
            return;
        case 3:
            UserAction([&] { Engine.Cancel(); });
            return;
        case 4:
            View.Selected = (b >> 3) % (Engine.List()->RowCount() + 2);
            UserAction([&] { Engine.RequestPreview(); });
            return;
        default:
            HangUp();
            return;
        }
    }

    // ------------------------------------------------------------ the server

    // Answers the oldest command not answered yet; `v` picks honest or a deviation.
    void Answer(uint8_t v)
    {
        if (Unanswered.empty())
            return;
        const Command c = Wire.at(Unanswered.front());
        Unanswered.pop_front();
        const int kind = v % 16;
        QByteArray reply = Honest(c, kind);
        switch (kind) {
        case 9:
            reply = "-ERR nein\r\n";
            break;
        case 10:
            reply += reply; // the same reply twice
            break;
        case 11:
            reply.clear(); // no reply at all
            break;
        case 13:
            reply.prepend(' ');
            break;
        case 14:
            reply += "+O";
            break;
        default:
            break;
        }
        if (c.Verb == "QUIT")
            Commit();
        Outbox += reply;
    }

    // What the mailbox says to `c`; kinds 12 and 15 lie in ways a server might.
    QByteArray Honest(const Command& c, int kind)
    {
        if (c.Verb == "(greeting)")
            return "+OK Testserver bereit\r\n";
        if (c.Verb == "CAPA") {
            QByteArray reply = "+OK\r\nUSER\r\nTOP\r\n";
            if (kind != 12)
                reply += "PIPELINING\r\n";
            if (kind != 15)
                reply += "STLS\r\n";
            return reply + ".\r\n";
        }
        if (c.Verb == "STLS")
            return "+OK Verhandlung beginnt\r\n";
        if (c.Verb == "USER" || c.Verb == "PASS" || c.Verb == "NOOP")
            return "+OK\r\n";
        if (c.Verb == "RSET") {
            Deleted.clear();
            return "+OK\r\n";
        }
        if (c.Verb == "QUIT")
            return "+OK Auf Wiedersehen\r\n";
        if (c.Verb == "LIST" && c.Number == 0) {
            QByteArray lines;
            int listed = 0;
            for (int n = 1; n <= Mailbox.size(); ++n) {
                if (Deleted.contains(n))
                    continue;
                // Lying, the first message listed has grown by a byte.
                const qint64 size = Mailbox.at(n - 1) + (kind == 15 && listed == 0 ? 1 : 0);
                lines += QByteArray::number(kind == 12 && n == 2 ? 1 : n) + ' ' + QByteArray::number(size) + "\r\n";
                ++listed;
            }
            return "+OK " + QByteArray::number(listed) + " Nachrichten\r\n" + lines + ".\r\n";
        }
        const bool exists = c.Number >= 1 && c.Number <= Mailbox.size() && !Deleted.contains(c.Number);
        if (c.Verb == "LIST") {
            if (!exists)
                return "-ERR keine solche Nachricht\r\n";
            return "+OK " + QByteArray::number(c.Number + (kind == 12 ? 1 : 0)) + ' '
                   + QByteArray::number(Mailbox.at(c.Number - 1) + (kind == 15 ? 1 : 0)) + "\r\n";
        }
        if (c.Verb == "TOP") {
            if (!exists)
                return "-ERR keine solche Nachricht\r\n";
            QByteArray reply = "+OK\r\nFrom: absender" + QByteArray::number(c.Number % 7)
                               + "@example.org\r\nSubject: Nachricht " + Tag(c.Number) + "\r\n";
            if (kind == 12)
                reply += "X-Lang: eins\r\n zwei\r\n..drei\r\n";
            reply += "Date: " + QByteArray::number(1 + c.Number % 28) + " Dec 2026\r\n\r\n";
            if (!c.Line.endsWith(" 0"))
                reply += "Text\r\n..Punkt\r\n";
            return reply + ".\r\n";
        }
        if (c.Verb == "DELE") {
            if (!exists)
                return "-ERR keine solche Nachricht\r\n";
            // Lying, the server says yes and keeps the message.
            if (kind != 12)
                Deleted.insert(c.Number);
            return "+OK\r\n";
        }
        return "-ERR unbekannt\r\n";
    }

    // QUIT makes the deletions happen; the rest move up.
    void Commit()
    {
        QList<qint64> kept;
        for (int n = 1; n <= Mailbox.size(); ++n)
            if (!Deleted.contains(n))
                kept.append(Mailbox.at(n - 1));
        Mailbox = kept;
        Deleted.clear();
    }

    // ------------------------------------------------------------ the wire

    // Writes the next `length` bytes of the outbox as one block and waits until the
    // engine has read them.
    void Flush(qsizetype length)
    {
        // Thousands of tiny blocks find nothing a few hundred do not, and cost seconds.
        if (BlocksLeft > 0)
            --BlocksLeft;
        else
            length = BlockMax;
        length = std::min({length, Outbox.size(), BlockMax});
        if (length <= 0)
            return;
        const QByteArray block = Outbox.left(length);
        Outbox.remove(0, length);
        if (ServerFd < 0 || !StillConnected())
            return;
        if (Proc.Trace)
            std::fprintf(stderr, "S: %s\n", block.left(160).toPercentEncoding(" +-.:<>@").constData());
        qsizetype written = 0;
        for (int i = 0; written < block.size() && i < 100000; ++i) {
            const ssize_t n = ::send(ServerFd, block.constData() + written, size_t(block.size() - written), MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
            else
                QCoreApplication::processEvents();
        }
        if (written <= 0)
            return;
        const QByteArray sent = block.left(written);
        if (!InTls) {
            BlockStarts.insert(Stream.size());
            Stream += sent;
        }
        Expected += written;
        BlockStart = Delivered;
        WaitUntilRead();
        AfterEngineRan();
    }

    void OnEngineRead(qsizetype bytes)
    {
        // A block that reached the engine in more than one read, or together with the
        // next: what the engine did between the parts can no longer be placed exactly.
        if (Delivered != BlockStart || bytes != Expected - Delivered)
            Unsure = true;
        Delivered += bytes;
    }

    static int Pending(int fd, unsigned long request)
    {
        int value = 0;
        return fd >= 0 && ::ioctl(fd, request, &value) == 0 ? value : 0;
    }

    void WaitUntilRead()
    {
        QSslSocket* socket = Engine.Socket();
        for (int i = 0; i < 20000; ++i) {
            QCoreApplication::processEvents();
            if (!StillConnected())
                break;
            const int engineFd = int(socket->socketDescriptor());
            const bool inKernel = Pending(ServerFd, SIOCOUTQNSD) > 0 || Pending(engineFd, FIONREAD) > 0;
            if (InTls ? !inKernel : Delivered >= Expected && !inKernel && socket->bytesAvailable() == 0)
                break;
            if (i > 4)
                ::usleep(20);
        }
        // What the block set off (queued calls, closes) runs too.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void HangUp()
    {
        if (ServerFd < 0)
            return;
        ::close(ServerFd);
        ServerFd = -1;
        for (int i = 0; i < 2000 && Engine.Socket()->state() == QAbstractSocket::ConnectedState; ++i) {
            QCoreApplication::processEvents();
            if (Engine.Socket()->state() == QAbstractSocket::ConnectedState)
                ::usleep(50);
        }
        QCoreApplication::processEvents();
        AfterEngineRan();
    }

    template<typename F>
    void UserAction(F action)
    {
        action();
        UserActing = true;
        AfterEngineRan();
        UserActing = false;
    }

    // Takes up a new connection, reads the commands the engine sent, and checks.
    void AfterEngineRan()
    {
        // The old connection's last commands first (a QUIT, say), then the new one.
        ReadCommands();
        Frame();
        CheckState();
        QSslSocket* socket = Engine.Socket();
        const auto state = socket->state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState
            || (state == QAbstractSocket::ConnectedState && socket->localPort() != ClientPort)) {
            Accept();
            ReadCommands();
            Frame();
            CheckState();
        }
    }

    // The engine is still on the connection this harness serves.
    bool StillConnected() const
    {
        return Engine.IsConnected() && Engine.Socket()->localPort() == ClientPort;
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
            Abort("setup", "the engine could not connect to the loopback listener");
        const quint16 wanted = socket->localPort();
        while (true) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(Proc.ListenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                Abort("setup", "the engine's connection never arrived");
            if (ntohs(peer.sin_port) != wanted) {
                ::close(fd);
                continue;
            }
            if (ServerFd >= 0)
                ::close(ServerFd);
            ServerFd = fd;
            // Each block goes out at once, not held back until the last one is acknowledged.
            const int one = 1;
            ::setsockopt(ServerFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            break;
        }
        ClientPort = wanted;
        if (Proc.Trace)
            std::fprintf(stderr, "-- connection\n");
        // A new connection, a new session: the server forgets what it was told.
        Deleted.clear();
        Outbox.clear();
        Unanswered.clear();
        Wire.clear();
        Stream.clear();
        BlockStarts.clear();
        Inbox.clear();
        Offset = 0;
        Paired = 0;
        RowsCheckedAt = -1;
        Expected = Delivered = BlockStart = 0;
        Pipelined = InTls = Unsure = Spoiled = false;
        UntrustedSeen = false;
        CapaSeen = StlsOffered = false;
        SurplusSeen = CheckpointFailed = false;
        PassDeles.clear();
        PassNoop = PassCheck = PassReset = -1;
        ListAllOk = false;
        Listed.clear();
        AddCommand("(greeting)");
    }

    void ReadCommands()
    {
        if (ServerFd < 0)
            return;
        // Whatever the engine wrote is on its way through the kernel first.
        QSslSocket* socket = Engine.Socket();
        for (int i = 0; i < 1000; ++i) {
            const int engineFd = int(socket->socketDescriptor());
            if (socket->bytesToWrite() == 0 && Pending(engineFd, SIOCOUTQNSD) == 0)
                break;
            QCoreApplication::processEvents();
            ::usleep(20);
        }
        char buffer[8192];
        while (true) {
            const ssize_t got = ::recv(ServerFd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            Inbox.append(buffer, got);
        }
        if (InTls) {
            // The handshake's bytes; no login may hide among them.
            if (Inbox.contains("USER ") || Inbox.contains("PASS "))
                Violated("plaintext-login", "the login went out after STLS without encryption", Inbox);
            Inbox.clear();
            return;
        }
        qsizetype end;
        while (!InTls && (end = Inbox.indexOf("\r\n")) >= 0) {
            const QByteArray line = Inbox.left(end);
            Inbox.remove(0, end + 2);
            Frame();
            OnCommand(line);
        }
    }

    void AddCommand(const QByteArray& line)
    {
        Command c;
        c.Line = line;
        const QList<QByteArray> words = line.split(' ');
        c.Verb = words.value(0);
        c.Number = words.size() > 1 ? words.value(1).toInt() : 0;
        c.MultiLine = c.Verb == "CAPA" || c.Verb == "TOP" || (c.Verb == "LIST" && words.size() == 1);
        Wire.append(c);
        Unanswered.push_back(Wire.size() - 1);
    }

    // Pairs replies on the wire with commands, in order.
    void Frame()
    {
        while (Paired < Wire.size()) {
            Command& c = Wire[Paired];
            const qsizetype end = FrameEnd(Stream, Offset, c.MultiLine);
            if (end < 0)
                return;
            c.Reply = Stream.mid(Offset, end - Offset);
            c.Framed = true;
            Offset = end;
            ++Paired;
            OnReplyFramed(c);
            if (InTls)
                return;
        }
    }

    void OnReplyFramed(const Command& c)
    {
        if (c.Verb == "STLS" && StatusOk(c.Reply)) {
            // The engine drops what came in plain text after this and starts the
            // handshake: from here on the stream is not POP3.
            InTls = true;
            Stream.clear();
            Offset = 0;
        }
        if (c.Verb == "CAPA") {
            CapaSeen = true;
            // Generous: where the harness says STLS was not named, the engine cannot have seen it.
            StlsOffered = StatusOk(c.Reply) && c.Reply.toLower().contains("stls");
        }
        if (c.Verb == "LIST" && c.Number == 0 && PassDeles.empty())
            ReadListing(c.Reply);
        if (c.Checkpoint && !CheckpointMatches(c))
            CheckpointFailed = true;
    }

    // What a listing said, where it said it plainly; a checkpoint is judged only then.
    void ReadListing(const QByteArray& reply)
    {
        Listed.clear();
        ListAllOk = StatusOk(reply) && reply.startsWith("+OK ");
        for (const QByteArray& line : BodyLines(reply)) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 2 || !AllDigits(fields[0]) || !AllDigits(fields[1])) {
                ListAllOk = false;
                return;
            }
            const int number = fields[0].toInt();
            if (number != int(Listed.size()) + 1) {
                ListAllOk = false;
                return;
            }
            Listed.append(fields[1].toLongLong());
        }
    }

    // False only where the engine, comparing as it says, must see a mismatch.
    bool CheckpointMatches(const Command& c) const
    {
        if (!ListAllOk || c.Number < 1 || c.Number > Listed.size())
            return true;
        QByteArray status = c.Reply;
        status.chop(2);
        if (!StatusOk(status))
            return false;
        const QList<QByteArray> fields = status.trimmed().split(' ');
        if (fields.size() < 3)
            return false;
        if (fields.size() != 3 || !AllDigits(fields[1]) || !AllDigits(fields[2]))
            return true;
        return fields[1].toInt() == c.Number && fields[2].toLongLong() == Listed.at(c.Number - 1);
    }

    // ------------------------------------------------------------ the checks

    void Violated(const char* name, const char* what, const QByteArray& detail = {})
    {
        if (!Proc.Tolerated.contains(name))
            fuzzsupport::Abort("fuzz_pipeline", what, detail);
        // A finding already reported: nothing more on this connection is judged.
        if (Proc.Trace)
            std::fprintf(stderr, "tolerated (%s): %s %s\n", name, what, detail.left(120).constData());
        Spoiled = true;
    }

    // A reply nobody waits for that came in one block with the reply to a command sent
    // on its own (not one of a walk) has a name of its own, so that fuzzing can go on
    // past it once it is reported.
    const char* SurplusName() const
    {
        const bool afterWalk = Paired > 0 && Wire.at(Paired - 1).Walk;
        return BlockStarts.contains(Offset) || afterWalk ? "surplus" : "surplus-in-block";
    }

    bool AheadAllowed(const Command& c) const
    {
        if (!Engine.PipeliningInUse())
            return false;
        return (c.Verb == "TOP" && c.Line.endsWith(" 0")) || (c.Verb == "LIST" && c.Number > 0) || c.Verb == "DELE";
    }

    void OnCommand(const QByteArray& line)
    {
        if (Proc.Trace)
            std::fprintf(stderr, "C: %s\n", line.constData());
        const bool allAnswered = Paired == Wire.size();
        const bool leftover = allAnswered && Offset < Stream.size();
        AddCommand(line);
        Command& c = Wire.last();
        if (c.Verb == "LIST" && c.Number > 0 && Engine.PipeliningInUse() && ListAllOk && PassDeles.empty()
            && Wire.size() >= 2 && Wire.at(Wire.size() - 2).Verb == "TOP")
            c.Checkpoint = true;
        c.Walk = AheadAllowed(c);
        if (Spoiled || Unsure)
            return;
        const QByteArray previous = Wire.size() >= 2 ? Wire.at(Wire.size() - 2).Verb : QByteArray();
        // RSET and the QUIT after it are how a deletion pass ends without deleting.
        const bool ending = previous == "QUIT" || c.Verb == "RSET" || (c.Verb == "QUIT" && previous == "RSET");

        if (!allAnswered) {
            if (!AheadAllowed(c))
                Violated("ahead", "a command went out before the reply it follows was complete",
                         line + " after " + Wire.at(Paired).Line);
            Pipelined = true;
        } else if (leftover) {
            if (Pipelined && !ending)
                Violated(SurplusName(), "a command went out after a reply nobody waited for",
                         line + " after " + Stream.mid(Offset, 80));
            // One command at a time, what came before a command is not its reply.
            Offset = Stream.size();
        }
        if (SurplusSeen && !ending)
            Violated("surplus", "the session went on after a reply nobody waited for", line);
        if (CheckpointFailed)
            Violated("checkpoint", "the session went on after a LIST checkpoint named another message", line);

        if (c.Verb == "USER" || c.Verb == "PASS") {
            if (StartTls)
                Violated("plaintext-login", "the login went out without STARTTLS", line);
        } else if (c.Verb == "STLS") {
            if (!StartTls || !CapaSeen || !StlsOffered)
                Violated("stls", "STLS went out without a CAPA that named it", line);
        } else if (c.Verb == "NOOP") {
            PassNoop = int(Wire.size()) - 1;
            PassDeles.clear();
            PassCheck = PassReset = -1;
        } else if (c.Verb == "DELE") {
            OnDele(c);
        } else if (c.Verb == "LIST" && c.Number == 0 && !PassDeles.empty()) {
            PassCheck = int(Wire.size()) - 1;
            for (int i : PassDeles)
                if (!Wire.at(i).Framed || !StatusOk(Wire.at(i).Reply))
                    Violated("dele-refused", "the check before QUIT went out though a DELE was not accepted", line);
        } else if (c.Verb == "RSET") {
            PassReset = int(Wire.size()) - 1;
        } else if (c.Verb == "QUIT") {
            OnQuit(line);
        }
    }

    void OnDele(const Command& c)
    {
        if (UntrustedSeen || !Engine.ListingTrusted())
            Violated("untrusted-dele", "DELE went out after the listing was no longer trusted", c.Line);
        if (PassNoop < 0 || !Wire.at(PassNoop).Framed || !StatusOk(Wire.at(PassNoop).Reply))
            Violated("noop", "DELE went out without a NOOP answered +OK", c.Line);
        for (int i : PassDeles)
            if (Wire.at(i).Framed && !StatusOk(Wire.at(i).Reply))
                Violated("dele-refused", "DELE went out after a DELE of the pass was refused", c.Line);
        if (!PassMarks.contains(c.Number))
            Violated("dele-unmarked", "DELE for a message that was not marked when the pass began", c.Line);
        for (int i : PassDeles)
            if (Wire.at(i).Number == c.Number)
                Violated("dele-twice", "DELE twice for one message", c.Line);
        PassDeles.append(int(Wire.size()) - 1);
    }

    void OnQuit(const QByteArray& line)
    {
        if (PassDeles.empty() || UserActing)
            return; // a logout: nothing is marked on the server
        if (PassReset >= 0) {
            if (PassReset != int(Wire.size()) - 2 || !Wire.at(PassReset).Framed
                || !StatusOk(Wire.at(PassReset).Reply))
                Violated("quit", "QUIT went out after RSET without +OK to it", line);
            return;
        }
        if (PassCheck != int(Wire.size()) - 2 || PassCheck < PassDeles.last())
            Violated("quit", "QUIT went out without a LIST after the last DELE", line);
        const Command& check = Wire.at(PassCheck);
        const QByteArray failure = CheckFailure(check);
        if (!failure.isEmpty())
            Violated(failure.startsWith("size:") ? "quit-size" : "quit", "QUIT went out though the LIST before it did not show exactly the unmarked messages",
                     failure + " / " + check.Reply.left(200));
        if (Offset < Stream.size())
            Violated("quit", "QUIT went out though more came after the LIST before it", line);
    }

    // Why the listing before QUIT is not what the pass asked for; empty when it is.
    QByteArray CheckFailure(const Command& check) const
    {
        if (!check.Framed || !StatusOk(check.Reply))
            return "no +OK listing";
        std::map<int, QByteArray> kept;
        int previous = 0;
        for (const QByteArray& line : BodyLines(check.Reply)) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(' ');
            const int number = int(LeadingNumber(line));
            if (fields.size() != 2 || number <= previous)
                return "unreadable line " + line;
            previous = number;
            kept[number] = fields[1];
        }
        int unmarked = 0;
        for (auto it = PassRows.cbegin(); it != PassRows.cend(); ++it) {
            const bool marked = PassMarks.contains(it.key());
            const auto listed = kept.find(it.key());
            if (marked && listed != kept.end())
                return "marked message still there: " + QByteArray::number(it.key());
            if (marked)
                continue;
            ++unmarked;
            if (listed == kept.end())
                return "unmarked message missing: " + QByteArray::number(it.key());
            // The size must still be the one the row shows, where both are plain numbers.
            if (AllDigits(it.value()) && AllDigits(listed->second) && it.value() != listed->second)
                return "size: message " + QByteArray::number(it.key()) + " has size " + listed->second + ", the row says "
                       + it.value();
        }
        if (int(kept.size()) != unmarked)
            return "messages listed that the rows do not have";
        return {};
    }

    // The marks and rows a deletion pass starts from, read as the engine reads them.
    void RememberPass()
    {
        PassMarks.clear();
        PassRows.clear();
        MessageListModel* list = Engine.List();
        for (int pos = 1; pos <= list->RowCount(); ++pos) {
            const int number = int(LeadingNumber(list->CellText(pos, MessageListModel::CellNr).toLatin1()));
            PassRows.insert(number, list->CellText(pos, MessageListModel::CellSize).toLatin1());
            if (list->IsChecked(pos))
                PassMarks.insert(number);
        }
    }

    // What must hold whenever the engine has had its turn.
    void CheckState()
    {
        if (!Engine.ListingTrusted())
            UntrustedSeen = true;
        if (ServerFd < 0 || Spoiled || Unsure)
            return;
        const bool connected = StillConnected();
        const QByteArray& last = Wire.last().Verb;
        if (!InTls && Pipelined && Paired == Wire.size() && Offset < Stream.size() && last != "QUIT" && last != "RSET") {
            SurplusSeen = true;
            if (connected)
                Violated(SurplusName(), "a reply nobody waited for did not end the session",
                         Stream.mid(Offset, 120));
        }
        if (CheckpointFailed && connected)
            Violated("checkpoint", "a LIST checkpoint named another message, yet the session goes on");
        if (StartTls && connected && !InTls && CapaSeen && !StlsOffered && Paired == Wire.size())
            Violated("stls", "CAPA did not name STLS, yet the session goes on");
        for (const Command& c : Wire)
            if (c.Verb == "STLS" && c.Framed && !StatusOk(c.Reply) && connected && Paired == Wire.size())
                Violated("stls", "STLS was refused, yet the session goes on");
        CheckRows();
    }

    // Each row shows the header of the reply that answered its own TOP on the wire; and,
    // unless that reply was itself written for another message, the tag is the row's.
    void CheckRows()
    {
        MessageListModel* list = Engine.List();
        // A row's header changes only with a reply; sorting moves whole rows.
        if (Paired == RowsCheckedAt && list->RowCount() == RowsChecked)
            return;
        RowsCheckedAt = Paired;
        RowsChecked = list->RowCount();
        std::map<int, const Command*> tops;
        for (const Command& c : Wire)
            if (c.Verb == "TOP" && c.Line.endsWith(" 0") && c.Framed)
                tops[c.Number] = &c;
        for (int pos = 1; pos <= list->RowCount(); ++pos) {
            const int tag = SubjectTag(list->CellText(pos, MessageListModel::CellSubject));
            if (tag == -1)
                continue;
            const QByteArray number = list->CellText(pos, MessageListModel::CellNr).toLatin1();
            const auto top = tops.find(number.toInt());
            if (top == tops.end() || !top->second->Reply.contains(Tag(tag)))
                Violated("row", "a row shows a header that did not answer its TOP",
                         "row " + number + " shows tag " + QByteArray::number(tag));
            else if (Proc.StrictRows && tag != number.toInt())
                Violated("row-tag", "a row shows the header written for another message",
                         "row " + number + " shows tag " + QByteArray::number(tag));
        }
    }

    [[noreturn]] static void Abort(const char* what, const char* detail)
    {
        fuzzsupport::Abort("fuzz_pipeline", what, detail);
    }

    Process& Proc;
    ScriptedNet Net;
    QuietView View;
    QuietPrompter Prompt;
    Pop3Session Engine;
    Pop3Connection* Link = nullptr;
    bool StartTls = false;

    // The server's side: its mailbox (sizes, numbered from 1), what this session
    // deleted, and replies written but not sent yet.
    QList<qint64> Mailbox;
    QSet<int> Deleted;
    QByteArray Outbox;
    std::deque<qsizetype> Unanswered;

    int BlocksLeft = 2000;
    int ServerFd = -1;
    quint16 ClientPort = 0;
    QByteArray Inbox;
    // The wire of this connection: every command, every byte sent, and how far they pair.
    QList<Command> Wire;
    QByteArray Stream;
    QSet<qsizetype> BlockStarts;
    qsizetype Offset = 0;
    qsizetype Paired = 0;
    qsizetype RowsCheckedAt = -1;
    int RowsChecked = -1;
    qint64 Expected = 0;
    qint64 Delivered = 0;
    qint64 BlockStart = 0;
    bool Pipelined = false;
    bool InTls = false;
    bool Unsure = false;
    bool Spoiled = false;
    bool UserActing = false;
    bool UntrustedSeen = false;
    bool CapaSeen = false;
    bool StlsOffered = false;
    bool SurplusSeen = false;
    bool CheckpointFailed = false;
    bool ListAllOk = false;
    QList<qint64> Listed;
    // The deletion pass: what was marked, the rows then, and where its commands are.
    QSet<int> PassMarks;
    QMap<int, QByteArray> PassRows;
    QList<int> PassDeles;
    int PassNoop = -1;
    int PassCheck = -1;
    int PassReset = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Process& process = TheProcess();
    {
        Script script(data, size);
        // The setup: STARTTLS or not, how many messages, and their sizes.
        const uint8_t flags = script.Byte();
        const int count = script.Byte() + ((flags & 2) ? 64 : 0);
        const uint8_t seed = script.Byte();
        QList<qint64> mailbox;
        for (int n = 1; n <= count; ++n)
            mailbox.append(100 + (n * 37 + seed * 11) % 5000);
        Harness harness(process, flags & 1, mailbox);
        harness.Run(script);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
