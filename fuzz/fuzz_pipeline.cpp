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
// With unique ids (the input decides) the mailbox's messages have ids the server gives
// by UIDL, honestly or not (refused, doubled, a line missing, repeated or out of order,
// an id given twice, ids changed), the engine keeps headers and marks in a cache folder
// of the input's own and may let go of the mailbox after each listing. Another client
// removes and adds messages and changes their ids between sessions, the server ends
// an idle session (a last "-ERR" or a hang-up), and the user deletes or previews
// without a session, so the engine opens one of its own for it. Then:
//  - in a session opened to delete, every DELE names, by that session's numbers, a
//    message whose id the UIDL of that session gave to that number, that was marked
//    when the user asked to delete, and whose size in that session's LIST is the one
//    its row showed; QUIT follows only the LIST that shows exactly that session's
//    listing less the deleted messages;
//  - a session opened for a preview deletes nothing, and its TOP names the message
//    of the picked row by id and size;
//  - a row whose header was not read in this session shows one the server gave, in
//    some earlier session, for the id the row has.
//
// FUZZ_PIPELINE_TRACE=1 prints the conversation. FUZZ_PIPELINE_TOLERATE names checks
// (comma separated) whose violation ends the judging of that connection instead of
// aborting, to keep fuzzing past a finding already reported.

#include "FuzzSupport.h"
#include "HeaderCache.h"
#include "MessageListModel.h"
#include "Pop3Connection.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"
#include "SessionLogin.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QSslSocket>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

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

// The second field of the "number field" lines of a multi-line LIST or UIDL reply, by
// number; a number named twice gives none, as no listing may name one twice.
QMap<int, QByteArray> NumberedFields(const QByteArray& reply)
{
    QMap<int, QByteArray> fields;
    if (!StatusOk(reply))
        return fields;
    QSet<int> twice;
    for (const QByteArray& line : BodyLines(reply)) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2 || !AllDigits(parts[0]) || parts[1].isEmpty())
            continue;
        const int number = parts[0].toInt();
        if (fields.contains(number))
            twice.insert(number);
        fields.insert(number, parts[1]);
    }
    for (int number : std::as_const(twice))
        fields.remove(number);
    return fields;
}

// Every subject tag "<n>" in a reply.
QSet<int> TagsIn(const QByteArray& reply)
{
    QSet<int> tags;
    for (qsizetype open = reply.indexOf('<'); open >= 0; open = reply.indexOf('<', open + 1)) {
        const qsizetype close = reply.indexOf('>', open);
        bool ok = false;
        const int tag = close > open ? reply.mid(open + 1, close - open - 1).toInt(&ok) : 0;
        if (ok)
            tags.insert(tag);
    }
    return tags;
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

// A message of the server's mailbox. Its header's subject tag names its number in old
// inputs; with ids, where other clients move the numbers, its serial.
struct Message
{
    qint64 Size = 0;
    int Serial = 0;
    QByteArray Id;
};

// What the input's first bytes decide.
struct Setup
{
    bool StartTls = false;
    // Unique ids: UIDL served, a header cache, another client between sessions.
    bool Ids = false;
    bool Release = false;
    // The user's answer when asked whether to delete what is left of the marks.
    bool Yes = false;
    QList<Message> Mailbox;
};

// A session the engine opened of its own for the user, with the list of an earlier one.
enum class Errand { None, Delete, Preview };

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
    explicit Harness(Process& process, const Setup& setup)
        : Proc(process), Engine(&Net), Maildrop(setup.Mailbox), Mailbox(setup.Mailbox),
          IdMode(setup.Ids)
    {
        Engine.SetView(&View);
        Engine.SetPrompter(&Prompt);
        Prompt.Yes = setup.Yes;
        for (const Message& m : std::as_const(Maildrop))
            NextSerial = std::max(NextSerial, m.Serial + 1);
        if (IdMode) {
            // A folder of the input's own, so that no input sees what another remembered;
            // in memory where there is such a place, as the cache writes at every listing.
            const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                    : QDir::tempPath();
            CacheDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/fuzz_pipeline-XXXXXX"));
            if (!CacheDir->isValid())
                Abort("setup", "no folder for the header cache");
            Cache = std::make_unique<HeaderCache>(CacheDir->path() + QStringLiteral("/cache"));
            Engine.SetHeaderCache(Cache.get());
            Engine.SetReleaseAfterListing(setup.Release);
        }
        const bool startTls = setup.StartTls;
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
        // With ids two more steps; inputs without them keep the meaning they had.
        const int kind = op % (IdMode ? 15 : 13);
        if (Proc.Trace)
            std::fprintf(stderr, "-- step %d\n", kind);
        if (kind == 13) {
            OtherClient(script);
            return;
        }
        if (kind == 14) {
            IdleServer(script.Byte());
            return;
        }
        switch (kind) {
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
                // Without a session the engine opens one for the deletion.
                Asked = Engine.IsConnected() ? Errand::None : Errand::Delete;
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
            // With ids as in the window: a login only while its button is enabled, never
            // in the middle of a session the engine opened of its own.
            if (IdMode && !View.LoginEnabled)
                return;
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
        case 4: {
            View.Selected = (b >> 3) % (Engine.List()->RowCount() + 2);
            const MessageListModel* list = Engine.List();
            // Only a request that opens a session of its own picks the row it shows;
            // one made while a session runs is refused with the busy notice.
            if (Engine.IsIdle() && !Engine.IsConnected()) {
                PreviewId = list->Id(View.Selected).toLatin1();
                PreviewSize = list->CellText(View.Selected, MessageListModel::CellSize).toLatin1();
            }
            UserAction([&] {
                Asked = Engine.IsConnected() ? Errand::None : Errand::Preview;
                Engine.RequestPreview();
            });
            return;
        }
        default:
            HangUp();
            return;
        }
    }

    // Another client changes the mailbox; this session keeps seeing the one it logged
    // in to, the next sees the change.
    void OtherClient(Script& script)
    {
        const uint8_t b = script.Byte();
        const int at = Maildrop.isEmpty() ? 0 : (b >> 2) % Maildrop.size();
        QByteArray what;
        switch (b % 4) {
        case 0:
            // Takes a message away.
            if (Maildrop.isEmpty())
                return;
            Gone.append(Maildrop.takeAt(at));
            what = "removes " + Gone.last().Id;
            break;
        case 1: {
            // A new message arrives.
            const qint64 size = 100 + script.Byte() * 19;
            Maildrop.append({size, NextSerial, "u" + QByteArray::number(NextSerial)});
            ++NextSerial;
            what = "adds " + Maildrop.last().Id;
            break;
        }
        case 2:
            // A message gets another id (a server that rebuilt its index).
            if (Maildrop.isEmpty())
                return;
            Maildrop[at].Id = "w" + QByteArray::number(NextSerial++);
            what = "renames message " + QByteArray::number(at + 1) + " to " + Maildrop.at(at).Id;
            break;
        default: {
            // A new message under the id of one taken away, of its size or not.
            if (Gone.isEmpty())
                return;
            const Message old = Gone.at(at % Gone.size());
            const qint64 size = script.Byte() % 2 ? old.Size : old.Size + 1;
            Maildrop.append({size, NextSerial++, old.Id});
            what = "adds a message under the old id " + old.Id;
            break;
        }
        }
        if (Proc.Trace)
            std::fprintf(stderr, "-- another client %s\n", what.constData());
    }

    // The server ends a session that idles: with a last word, by hanging up, or both;
    // or the user changes whether the program lets go of the mailbox.
    void IdleServer(uint8_t b)
    {
        switch (b % 4) {
        case 0:
        case 1:
            Outbox += "-ERR Zeitlimit ueberschritten\r\n";
            Flush(Outbox.size());
            if (b % 4 == 1)
                HangUp();
            return;
        case 2:
            HangUp();
            return;
        default:
            Engine.SetReleaseAfterListing(!Engine.ReleasesAfterListing());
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
        QByteArray reply = Honest(c, v);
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
    QByteArray Honest(const Command& c, uint8_t v)
    {
        const int kind = v % 16;
        if (c.Verb == "(greeting)")
            return "+OK Testserver bereit\r\n";
        if (c.Verb == "CAPA") {
            QByteArray reply = IdMode ? "+OK\r\nUSER\r\nTOP\r\nUIDL\r\n" : "+OK\r\nUSER\r\nTOP\r\n";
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
                const qint64 size = Mailbox.at(n - 1).Size + (kind == 15 && listed == 0 ? 1 : 0);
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
                   + QByteArray::number(Mailbox.at(c.Number - 1).Size + (kind == 15 ? 1 : 0)) + "\r\n";
        }
        if (c.Verb == "UIDL" && c.Number == 0)
            return UidList(kind, v >> 4);
        if (c.Verb == "TOP") {
            if (!exists)
                return "-ERR keine solche Nachricht\r\n";
            QByteArray reply = "+OK\r\nFrom: absender" + QByteArray::number(c.Number % 7)
                               + "@example.org\r\nSubject: Nachricht "
                               + Tag(IdMode ? Mailbox.at(c.Number - 1).Serial : c.Number) + "\r\n";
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

    // The ids of the messages not deleted; kind 12 lies (variant: a line missing, an id
    // given twice, two lines swapped, a line repeated), kind 15 gives each an id it
    // never had.
    QByteArray UidList(int kind, int variant)
    {
        QList<QByteArray> lines;
        for (int n = 1; n <= Mailbox.size(); ++n) {
            if (!Deleted.contains(n))
                lines.append(QByteArray::number(n) + ' ' + (kind == 15 ? "x" : "") + Mailbox.at(n - 1).Id);
        }
        if (kind == 12 && !lines.isEmpty()) {
            const int at = (variant >> 2) % lines.size();
            const int next = (at + 1) % lines.size();
            switch (variant % 4) {
            case 0:
                lines.removeAt(at);
                break;
            case 1:
                lines[at] = lines.at(at).split(' ').value(0) + ' ' + lines.at(next).split(' ').value(1);
                break;
            case 2:
                lines.swapItemsAt(at, next);
                break;
            default:
                lines.insert(at, lines.at(at));
                break;
            }
        }
        QByteArray reply = "+OK\r\n";
        for (const QByteArray& line : std::as_const(lines))
            reply += line + "\r\n";
        return reply + ".\r\n";
    }

    // QUIT makes the deletions happen, in the mailbox other clients see too; the rest
    // move up.
    void Commit()
    {
        QSet<int> serials;
        QList<Message> kept;
        for (int n = 1; n <= Mailbox.size(); ++n) {
            if (Deleted.contains(n))
                serials.insert(Mailbox.at(n - 1).Serial);
            else
                kept.append(Mailbox.at(n - 1));
        }
        Mailbox = kept;
        Maildrop.removeIf([&](const Message& m) { return serials.contains(m.Serial); });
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
        Asked = Errand::None;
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
        // A new connection, a new session: the server forgets what it was told, and
        // shows the mailbox as it is now.
        Mailbox = LoggedIn = Maildrop;
        ConnErrand = Asked;
        SessionIds.clear();
        SessionSizes.clear();
        if (Proc.Trace && ConnErrand != Errand::None)
            std::fprintf(stderr, "-- (opened by the engine to %s)\n", ConnErrand == Errand::Delete ? "delete" : "preview");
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
        Pipelined = AheadBeyondIds = InTls = Unsure = Spoiled = false;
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
        c.MultiLine = c.Verb == "CAPA" || c.Verb == "TOP" || ((c.Verb == "LIST" || c.Verb == "UIDL") && words.size() == 1);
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
        if (c.Verb == "LIST" && c.Number == 0 && PassDeles.empty()) {
            ReadListing(c.Reply);
            SessionSizes = NumberedFields(c.Reply);
        }
        if (c.Verb == "UIDL" && c.Number == 0)
            SessionIds = NumberedFields(c.Reply);
        // The header the server gave for an id, as the engine may remember it.
        if (c.Verb == "TOP" && c.Line.endsWith(" 0") && SessionIds.contains(c.Number))
            HeadersOfId[SessionIds.value(c.Number)].unite(TagsIn(c.Reply));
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
        // Only the LIST went out ahead, together with the UIDL before it.
        if (!AheadBeyondIds)
            return "surplus-after-ids";
        const bool afterWalk = Paired > 0 && Wire.at(Paired - 1).Walk;
        return BlockStarts.contains(Offset) || afterWalk ? "surplus" : "surplus-in-block";
    }

    bool IdsPair(const Command& c) const
    {
        return c.Verb == "LIST" && c.Number == 0 && Wire.size() >= 2 && Wire.at(Wire.size() - 2).Line == "UIDL";
    }

    bool AheadAllowed(const Command& c) const
    {
        if (!Engine.PipeliningInUse())
            return false;
        // LIST goes out together with the UIDL before it, whose ids it vouches for.
        const bool idsWithList = IdsPair(c);
        return (c.Verb == "TOP" && c.Line.endsWith(" 0")) || (c.Verb == "LIST" && c.Number > 0) || c.Verb == "DELE"
               || idsWithList;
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
            // Named apart when the reply awaited is the one to UIDL sent with its LIST.
            if (!AheadAllowed(c))
                Violated(Wire.at(Paired).Verb == "UIDL" ? "ahead-of-uidl" : "ahead",
                         "a command went out before the reply it follows was complete",
                         line + " after " + Wire.at(Paired).Line);
            Pipelined = true;
            if (!IdsPair(c))
                AheadBeyondIds = true;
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
        } else if (c.Verb == "TOP" && !c.Line.endsWith(" 0") && ConnErrand == Errand::Preview) {
            CheckErrandPreview(c);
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
        if (ConnErrand != Errand::None)
            CheckErrandDele(c);
        else if (!PassMarks.contains(c.Number))
            Violated("dele-unmarked", "DELE for a message that was not marked when the pass began", c.Line);
        for (int i : PassDeles)
            if (Wire.at(i).Number == c.Number)
                Violated("dele-twice", "DELE twice for one message", c.Line);
        PassDeles.append(int(Wire.size()) - 1);
    }

    // In a session of its own the engine finds the marked messages by id: the number a
    // DELE names must be one this session's UIDL gave a marked id, with the size its
    // row showed.
    void CheckErrandDele(const Command& c)
    {
        if (ConnErrand == Errand::Preview) {
            Violated("errand-dele", "DELE in a session opened for a preview", c.Line);
            return;
        }
        const QByteArray id = SessionIds.value(c.Number);
        if (id.isEmpty()) {
            Violated("errand-dele", "DELE for a number the UIDL of its session gave no id", c.Line);
            return;
        }
        const auto marked = MarkedIds.constFind(id);
        if (marked == MarkedIds.constEnd()) {
            Violated("errand-dele", "DELE for a message whose id was not marked", c.Line + " has id " + id);
            return;
        }
        const QByteArray size = SessionSizes.value(c.Number);
        if (!AllDigits(size) || (AllDigits(*marked) && size != *marked))
            Violated("errand-size", "DELE for a marked id whose size is not the one its row showed",
                     c.Line + " id " + id + " size " + size + ", the row says " + *marked);
    }

    // The TOP of a preview in a session of its own names the picked row's message.
    void CheckErrandPreview(const Command& c)
    {
        const QByteArray id = SessionIds.value(c.Number);
        const QByteArray size = SessionSizes.value(c.Number);
        if (id.isEmpty() || id != PreviewId || (AllDigits(size) && AllDigits(PreviewSize) && size != PreviewSize))
            Violated("errand-preview", "the preview asks for another message than the picked row's",
                     c.Line + " has id " + id + " size " + size + ", the row " + PreviewId + " " + PreviewSize);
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
        // A session of the engine's own deletes what it found by id: what must be left is
        // its own listing less what its DELE commands named.
        QSet<int> deleted;
        for (int i : PassDeles)
            deleted.insert(Wire.at(i).Number);
        const bool errand = ConnErrand != Errand::None;
        const QMap<int, QByteArray>& rows = errand ? SessionSizes : PassRows;
        const QSet<int>& marks = errand ? deleted : PassMarks;
        int unmarked = 0;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const bool marked = marks.contains(it.key());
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

    // The marks and rows a deletion pass starts from, read as the engine reads them:
    // by number for a pass in the session that listed them, by id for one of its own.
    void RememberPass()
    {
        PassMarks.clear();
        PassRows.clear();
        MarkedIds.clear();
        MessageListModel* list = Engine.List();
        for (int pos = 1; pos <= list->RowCount(); ++pos) {
            const int number = int(LeadingNumber(list->CellText(pos, MessageListModel::CellNr).toLatin1()));
            const QByteArray size = list->CellText(pos, MessageListModel::CellSize).toLatin1();
            PassRows.insert(number, size);
            if (!list->IsChecked(pos))
                continue;
            PassMarks.insert(number);
            if (const QByteArray id = list->Id(pos).toLatin1(); !id.isEmpty())
                MarkedIds.insert(id, size);
        }
        if (Proc.Trace)
            std::fprintf(stderr, "-- delete: %lld rows marked, ids %s\n", static_cast<long long>(PassMarks.size()),
                         QList<QByteArray>(MarkedIds.keyBegin(), MarkedIds.keyEnd()).join(',').left(200).constData());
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
        // A session of the engine's own keeps the rows of an earlier one.
        if (ConnErrand != Errand::None)
            return;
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
            if (top == tops.end() || !top->second->Reply.contains(Tag(tag))) {
                // With ids the header may be one remembered from an earlier session: one
                // the server gave for the row's id.
                const QByteArray id = list->Id(pos).toLatin1();
                if (!IdMode || id.isEmpty() || !HeadersOfId.value(id).contains(tag))
                    Violated("row", "a row shows a header that did not answer its TOP",
                             "row " + number + " id " + id + " shows tag " + QByteArray::number(tag));
                continue;
            }
            // The message a header was written for: its number, or with ids its serial.
            const int n = number.toInt();
            const int written = !IdMode ? n : n >= 1 && n <= LoggedIn.size() ? LoggedIn.at(n - 1).Serial : -1;
            if (Proc.StrictRows && tag != written)
                Violated("row-tag", "a row shows the header written for another message",
                         "row " + number + " shows tag " + QByteArray::number(tag));
        }
    }

    [[noreturn]] static void Abort(const char* what, const char* detail)
    {
        fuzzsupport::Abort("fuzz_pipeline", what, detail);
    }

    Process& Proc;
    // The input's own cache folder, with ids only; it outlives the engine.
    std::unique_ptr<QTemporaryDir> CacheDir;
    std::unique_ptr<HeaderCache> Cache;
    ScriptedNet Net;
    QuietView View;
    QuietPrompter Prompt;
    Pop3Session Engine;
    Pop3Connection* Link = nullptr;
    bool StartTls = false;

    // The server's side: the mailbox as other clients see it, the one this session sees
    // (numbered from 1; fixed at the login, as POP3 has it) and what it looked like
    // then, what this session deleted, and replies written but not sent yet.
    QList<Message> Maildrop;
    QList<Message> Mailbox;
    const bool IdMode;
    QList<Message> LoggedIn;
    // Ids another client took away with their messages, for one to come back.
    QList<Message> Gone;
    int NextSerial = 1;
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
    bool AheadBeyondIds = false;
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
    // What this connection is for, what its UIDL and LIST said by number, and which
    // headers the server gave for an id in any session of this input.
    Errand Asked = Errand::None;
    Errand ConnErrand = Errand::None;
    QMap<int, QByteArray> SessionIds;
    QMap<int, QByteArray> SessionSizes;
    QHash<QByteArray, QSet<int>> HeadersOfId;
    // The ids (with the sizes their rows showed) checked when the user asked to
    // delete, and the id and size of the row picked for a preview.
    QHash<QByteArray, QByteArray> MarkedIds;
    QByteArray PreviewId;
    QByteArray PreviewSize;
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
        // The setup: STARTTLS or not, how many messages, and their sizes; with ids,
        // whether the program lets go of the mailbox and what the user answers.
        const uint8_t flags = script.Byte();
        const int count = script.Byte() + ((flags & 2) ? 64 : 0);
        const uint8_t seed = script.Byte();
        Setup setup;
        setup.StartTls = flags & 1;
        setup.Ids = flags & 4;
        setup.Release = flags & 8;
        setup.Yes = flags & 16;
        for (int n = 1; n <= count; ++n)
            setup.Mailbox.append({100 + (n * 37 + seed * 11) % 5000, n, "u" + QByteArray::number(n)});
        Harness harness(process, setup);
        harness.Run(script);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
