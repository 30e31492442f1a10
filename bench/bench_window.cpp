// Drives the real main window with a long message list and times what a user does
// with it: sorting by the column headers, selecting every row, marking with Enter and
// clearing the marks. Each figure includes the view's own work: pending events are
// processed and the list is repainted before the clock stops.
//
//   bench_window [--rows N] [--listing] [--raw] [--encoded]
//   bench_window --huge-subjects   20 headers with a subject of 8 MB each: memory, repaint
//
// By default the list is filled through the list model, header by header, as a listing
// fills it. With --listing the engine reads the same mailbox from the scripted server
// over loopback instead, and the listing time is reported as well. The list shows
// decoded headers (the default of the program); --raw switches to the headers as
// received, so that both can be compared; --encoded puts every display name and
// subject into encoded words.

#include "ProcessStatus.h"
#include "DovecotServer.h"
#include "FakePop3Server.h"
#include "MainWindow.h"
#include "MessageListModel.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "ScriptedNet.h"
#include "Settings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double SortTargetSeconds = 0.2;
constexpr double MarkTargetSeconds = 0.2;
constexpr double MemoryTargetMb = 200.0;

double Mb(long kb)
{
    return kb / 1024.0;
}

// SplitMix64: the same mailbox on every run and every machine.
class Random
{
public:
    explicit Random(quint64 seed)
        : State(seed)
    {
    }
    quint64 Next()
    {
        quint64 z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return int(Next() % quint64(n)); }
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(int(N))];
    }

private:
    quint64 State;
};

// One message of the test mailbox, as the header lines arrive on the wire.
struct MailInfo
{
    QByteArray From;
    QByteArray To;
    QByteArray Subject;
    QByteArray Date;
    qint32 Size = 0;
};

// Makes the messages one after the other, oldest first as servers list them, so
// that the model can be filled without the whole mailbox sitting in memory too.
class MailboxGenerator
{
public:
    // encoded: every display name and subject in encoded words, as a mailbox full of
    // German mail from mail programs that encode everything looks.
    explicit MailboxGenerator(bool encoded = false)
        : Encoded(encoded)
    {
    }
    MailInfo Next();

private:
    bool Encoded;
    Random Rng{0x4D61696C76616E65ull};
    QDateTime When{QDate(2019, 3, 14), QTime(8, 12, 5), Qt::UTC};
};

MailInfo MailboxGenerator::Next()
{
    static const char* const firstNames[] = {"Anna", "Jonas", "Marie", "Lukas", "Sophie", "Felix", "Lea",
                                             "Paul", "Hannah", "Tim", "Emma", "Ben", "Clara", "Noah",
                                             "Ida", "Elias", "Greta", "Finn", "Jürgen", "Åsa", "Zoë"};
    static const char* const lastNames[] = {"Keller", "Brandt", "Vogel", "Schreiber", "Hofmann", "Lindqvist",
                                            "Wagner", "Becker", "Krüger", "Schäfer", "Nowak", "Meyer",
                                            "Dubois", "Rossi", "Jansen", "Öztürk"};
    static const char* const domains[] = {"posteo.example", "web.example", "gmx.example", "firma-mueller.example",
                                          "uni-heidelberg.example", "mailbox.example", "t-online.example",
                                          "verein-tsv.example"};
    static const char* const senders[] = {"newsletter@reisen-sonnenschein.example", "noreply@bank.example",
                                          "rechnung@stadtwerke.example", "info@buchladen-am-markt.example",
                                          "service@paketdienst.example", "no-reply@forum.example",
                                          "mailer-daemon@mail.example", "bestellung@shop.example",
                                          "support@hosting.example", "termine@praxis-dr-lang.example"};
    static const char* const topics[] = {
        "Ihre Bestellung", "Rechnung", "Termin am Donnerstag", "Protokoll der Sitzung", "Urlaubsfotos",
        "Einladung zum Sommerfest", "Kontoauszug", "Ihr Paket ist unterwegs", "Newsletter Ausgabe",
        "Angebot für Sie", "Mitgliedsbeitrag", "Fragen zum Vertrag", "Bewerbung", "Stundenplan",
        "Geburtstagsfeier", "Server-Wartung", "Änderung der AGB", "Zugangsdaten", "Probe verschoben",
        "Heizungsablesung", "WICHTIG: Passwort läuft ab", "Lieferverzögerung", "Mahnung", "Wochenplan",
        "Re: Re: Kuchen für Samstag", "Gutschein", "Steuerunterlagen", "Neue Kommentare", "Gewinnspiel",
        "Umzug"};
    static const char* const prefixes[] = {"", "", "", "", "Re: ", "AW: ", "WG: ", "Fwd: ", "RE: "};
    static const char* const tails[] = {"", "", "", " – bitte lesen", " (Erinnerung)", " Nr. ", " vom ",
                                        " 2/3", " [Verein]", " !!!", " – Grüße aus Köln"};
    static const char* const ownAddresses[] = {"postfach@mailvane-test.example", "anna.keller@posteo.example",
                                               "info@familie-keller.example"};
    static const int zoneMinutes[] = {60, 120, 0, -300, 60};

    Random& random = Rng;
    QDateTime& when = When;
    const QLocale c = QLocale::c();
    MailInfo m;
    {
        const int kind = random.Below(10);
        QByteArray address;
        QByteArray name;
        if (kind < 6) {
            name = QByteArray(random.Pick(firstNames)) + ' ' + random.Pick(lastNames);
            address = QByteArray(random.Pick(firstNames)).toLower() + '.' + QByteArray(random.Pick(lastNames)).toLower()
                      + '@' + random.Pick(domains);
        } else {
            address = random.Pick(senders);
            name = address.left(address.indexOf('@'));
        }
        // Some senders give a name, some only the address, some the address in brackets.
        if (Encoded) {
            // Alternately UTF-8 in B form and ISO-8859-1 in Q form.
            if (random.Below(2) == 0)
                name = "=?UTF-8?B?" + name.toBase64() + "?=";
            else
                name = "=?ISO-8859-1?Q?" + QString::fromUtf8(name).toLatin1().toPercentEncoding({}, {}, '=') + "?=";
        }
        switch (Encoded ? 1 : random.Below(3)) {
        case 0:
            m.From = '"' + name + "\" <" + address + '>';
            break;
        case 1:
            m.From = name + " <" + address + '>';
            break;
        default:
            m.From = address;
            break;
        }
        m.To = random.Below(8) == 0 ? QByteArray(random.Pick(firstNames)).toLower() + "@" + random.Pick(domains)
                                    : QByteArray(random.Pick(ownAddresses));

        QByteArray subject = QByteArray(random.Pick(prefixes)) + random.Pick(topics);
        QByteArray tail = random.Pick(tails);
        if (tail == " Nr. ")
            tail += QByteArray::number(100000 + random.Below(900000));
        else if (tail == " vom ")
            tail += c.toString(when.date(), QStringLiteral("dd.MM.yyyy")).toLatin1();
        subject += tail;
        // Mail programs differ: many send encoded words, a few raw 8-bit text.
        if (Encoded)
            subject = subject.size() <= 30 ? "=?UTF-8?B?" + subject.toBase64() + "?="
                                           : "=?UTF-8?B?" + subject.left(30).toBase64() + "?=\r\n =?UTF-8?B?"
                                                 + subject.mid(30).toBase64() + "?=";
        else if (random.Below(6) == 0)
            subject = "=?UTF-8?Q?" + subject.toPercentEncoding(" ", {}, '=').replace(' ', '_') + "?=";
        else if (random.Below(25) == 0)
            subject = QString::fromUtf8(subject).toLatin1();
        m.Subject = subject;

        const int zone = random.Pick(zoneMinutes);
        const QDateTime local = when.toOffsetFromUtc(zone * 60);
        m.Date = c.toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1()
                 + (zone < 0 ? '-' : '+')
                 + QByteArray::number(std::abs(zone) / 60 * 100 + std::abs(zone) % 60).rightJustified(4, '0');
        when = when.addSecs(60 + random.Below(3 * 3600));

        // Mostly short text mails, some with attachments, a few large ones.
        const int sizeKind = random.Below(100);
        const double low = sizeKind < 70 ? 1500 : sizeKind < 95 ? 50000 : 5000000;
        const double high = sizeKind < 70 ? 30000 : sizeKind < 95 ? 5000000 : 25000000;
        m.Size = qint32(std::exp(std::log(low) + random.Unit() * (std::log(high) - std::log(low))));
    }
    return m;
}

// Processes events until a pass finds nothing left, then repaints the list so that
// its painting is part of every measured figure.
int Settle(MainWindow& form)
{
    int passes = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (; passes < 1000; ++passes) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    if (passes == 1000)
        fprintf(stderr, "events kept coming; the figure may include some of the next step\n");
    form.MessageList->viewport()->repaint();
    return passes;
}

void FillThroughModel(MainWindow& form, int rows, bool encoded)
{
    MessageListModel* list = form.Engine->List();
    MailboxGenerator mailbox(encoded);
    for (int n = 1; n <= rows; ++n) {
        const MailInfo m = mailbox.Next();
        list->AddRow(n, n, m.Size);
        // The header as the engine hands it over, bytes one to one as characters.
        const QByteArray header = "From: " + m.From + "\r\nTo: " + m.To + "\r\nSubject: " + m.Subject
                                  + "\r\nDate: " + m.Date + "\r\n";
        list->SetHeader(n, ParseHeaderFields(QString::fromLatin1(header)));
    }
    // No session read these rows; ending the (absent) one lets the window act on them.
    form.Engine->AbortSession(QString());
}

// The scripted server's mailbox; `sizes` receives the size each message is meant to
// have, 1-based.
QList<QByteArray> ServerMessages(int rows, bool encoded, QList<qint32>* sizes)
{
    QList<QByteArray> out;
    out.reserve(rows);
    *sizes = QList<qint32>{0};
    MailboxGenerator mailbox(encoded);
    for (int n = 1; n <= rows; ++n) {
        const MailInfo m = mailbox.Next();
        sizes->append(m.Size);
        // Only the header travels in a listing; the size comes from LIST, answered
        // below with the size the message is meant to have.
        out.append("Return-Path: <bounce@mail.example>\r\nReceived: from mx.mail.example by pop.mail.example; "
                   + m.Date + "\r\nFrom: " + m.From + "\r\nTo: " + m.To + "\r\nSubject: " + m.Subject
                   + "\r\nDate: " + m.Date + "\r\nMessage-ID: <" + QByteArray::number(quint64(n) * 7919)
                   + "@mail.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nHallo,\r\n");
    }
    return out;
}

// Returns the listing time in seconds, or a negative value if it did not finish.
double FillThroughListing(MainWindow& form, FakePop3Server& server, const QList<qint32>& sizes)
{
    server.SetResponder([&sizes](const QByteArray& command) -> std::optional<QList<QByteArray>> {
        if (!command.startsWith("LIST "))
            return std::nullopt;
        const int n = command.mid(5).toInt();
        if (n < 1 || n >= sizes.size())
            return std::nullopt;
        return QList<QByteArray>{"+OK " + QByteArray::number(n) + ' ' + QByteArray::number(sizes[n])
                                 + "\r\n"};
    });
    Pop3Session* e = form.Engine;
    EditLogin(*e, [&](LoginData& l) {
        l.Server = QStringLiteral("127.0.0.1");
        l.Port = server.Port();
        l.Mailbox = QStringLiteral("anna");
        l.Password = QStringLiteral("pw");
    });

    QTimer wake;
    wake.start(50);
    // A failed session ends in a message box; close it rather than wait forever.
    QTimer modalGuard;
    QObject::connect(&modalGuard, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            fprintf(stderr, "a message box came up during the listing: %s\n", qPrintable(box->windowTitle()));
            box->close();
        }
    });
    modalGuard.start(500);
    QElapsedTimer t;
    t.start();
    e->StartSession();
    while (!(e->ListComplete() && !e->AwaitingReply())) {
        if (t.elapsed() > 30 * 60 * 1000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Settle(form);
    return t.nsecsElapsed() / 1e9;
}

int CheckedCount(MessageListModel* list)
{
    int checked = 0;
    for (int p = 1; p <= list->RowCount(); ++p)
        checked += list->IsChecked(p) ? 1 : 0;
    return checked;
}

// Whether the rows are in order by the cell the list sorts on, as it compares: the
// cells as received, or in the decoded view the shown text (in German order) and the
// moment of the date.
bool InOrder(MessageListModel* list)
{
    const int key = list->SortKey();
    const bool decoded = list->Readable() && key >= MessageListModel::CellFrom && key <= MessageListModel::CellDate;
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int p = 2; p <= list->RowCount(); ++p) {
        int c;
        if (!decoded) {
            c = list->CellText(p - 1, key).compare(list->CellText(p, key), Qt::CaseInsensitive);
        } else if (key == MessageListModel::CellDate) {
            const ReadableHeader& a = list->Row(p - 1)->Readable;
            const ReadableHeader& b = list->Row(p)->Readable;
            if (a.HasTime != b.HasTime) {
                if (!a.HasTime)
                    return false; // unreadable dates go last either way
                continue;
            }
            c = a.Time < b.Time ? -1 : a.Time > b.Time ? 1 : 0;
        } else {
            c = collator.compare(list->index(p - 2, key).data().toString(), list->index(p - 1, key).data().toString());
        }
        if (list->SortOrder() == 0 ? c > 0 : c < 0)
            return false;
    }
    return true;
}

struct Result
{
    QString Name;
    double Seconds;
    double Target;
    QString Note;
};

} // namespace

// A server that sends 20 headers with an 8 MB subject each: what the window keeps and
// how long selecting such a row and asking for its tooltip take. Dovecot serves them
// from its own process, and a fresh process of this program does the reading, so
// that writing the mailbox is not counted.
int HugeSubjects()
{
    constexpr int Count = 20;
    constexpr int SubjectBytes = 8 * 1024 * 1024;
    DovecotServer server;
    QString error;
    if (!server.Start(&error)) {
        fprintf(stderr, "Dovecot did not start: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray subject(SubjectBytes, 's');
    for (int n = 1; n <= Count; ++n) {
        if (!server.Mailbox().Write({"From: a" + QByteArray::number(n) + "@example.org\r\nSubject: " + subject
                                     + "\r\n\r\nText\r\n"},
                                    &error)) {
            fprintf(stderr, "writing the mailbox failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedChannels);
    reader.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--read-huge"), server.Host(), QString::number(server.Port()), server.User(),
                  server.Password()});
    reader.waitForFinished(5 * 60 * 1000);
    return reader.exitCode();
}

int ReadHugeSubjects(MainWindow& form, const QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--read-huge"));
    LoginData login;
    login.Server = args.value(at + 1);
    login.Port = args.value(at + 2).toInt();
    login.Mailbox = args.value(at + 3);
    login.Password = args.value(at + 4);
    login.FastReading = true;
    const long startKb = StatusKb("VmRSS");
    Pop3Session* e = form.Engine;
    QElapsedTimer t;
    t.start();
    e->StartSession(login);
    while (!e->IsIdle()) {
        if (t.elapsed() > 5 * 60 * 1000)
            return 1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    Settle(form);
    const double seconds = t.nsecsElapsed() / 1e9;
    MessageListModel* list = e->List();
    printf("%d headers with an 8 MB subject read (fast) in %.2f s\n", list->RowCount(), seconds);
    printf("memory: %.1f MB with the window before the listing, peak %.1f MB, %.1f MB after (target: under "
           "150 MB)\n",
           Mb(startKb), Mb(StatusKb("VmHWM")), Mb(StatusKb("VmRSS")));
    printf("kept header text: %lld characters\n", static_cast<long long>(list->HeaderTextSize()));
    QTreeView* view = form.MessageList;
    t.restart();
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->viewport()->repaint();
    const double selectMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const QString tip = view->model()->index(0, MessageListModel::CellSubject).data(Qt::ToolTipRole).toString();
    view->viewport()->repaint();
    const double tipMs = t.nsecsElapsed() / 1e6;
    printf("selecting such a row and repainting: %.1f ms (target under 50 ms); its tooltip (%lld characters) "
           "and a repaint: %.1f ms\n",
           selectMs, static_cast<long long>(tip.size()), tipMs);
    return 0;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings; keep them away from the real user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    QApplication app(argc, argv);
    if (app.arguments().contains(QLatin1String("--huge-subjects")))
        return HugeSubjects();
    int rows = 50000;
    bool listing = false;
    bool raw = false;
    bool encoded = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--listing"))
            listing = true;
        else if (args[i] == QLatin1String("--raw"))
            raw = true;
        else if (args[i] == QLatin1String("--encoded"))
            encoded = true;
    }
    if (raw)
        SaveRawHeaders(true);

    ScriptedNet net; // online over a network: the engine connects without dialling
    MainWindow form(&net);
    form.Load(QString());
    form.show();
    Settle(form);
    if (args.contains(QLatin1String("--read-huge")))
        return ReadHugeSubjects(form, args);
    const long rssBeforeKb = StatusKb("VmRSS");
    MessageListModel* list = form.Engine->List();

    printf("platform %s, %d rows%s, filled %s, headers %s\n", qPrintable(QGuiApplication::platformName()), rows,
           encoded ? " (names and subjects encoded)" : "",
           listing ? "by a listing from the scripted server" : "through the list model",
           list->Readable() ? "decoded" : "as received");
    FakePop3Server server;
    QList<qint32> sizes;
    long serverMailboxKb = 0;
    if (listing) {
        server.SetMessages(ServerMessages(rows, encoded, &sizes));
        serverMailboxKb = StatusKb("VmRSS") - rssBeforeKb;
        if (!server.Listen()) {
            fprintf(stderr, "the scripted server could not listen\n");
            return 1;
        }
        const double s = FillThroughListing(form, server, sizes);
        if (s < 0) {
            fprintf(stderr, "the listing did not finish\n");
            return 1;
        }
        printf("%-40s %8.3f s\n", "listing (LIST/TOP for every message)", s);
    } else {
        QElapsedTimer t;
        t.start();
        FillThroughModel(form, rows, encoded);
        const double fill = t.nsecsElapsed() / 1e9;
        Settle(form);
        printf("%-40s %8.3f s (view caught up after %.3f s)\n", "filling the list", fill, t.nsecsElapsed() / 1e9);
    }
    if (list->RowCount() != rows) {
        fprintf(stderr, "the list holds %d rows, not %d\n", list->RowCount(), rows);
        return 1;
    }
    if (list->DecodingPending()) {
        // The list decodes its headers once they stop arriving; rows on screen are
        // decoded at once. Wait for the rest, as a user would before sorting.
        QElapsedTimer background;
        background.start();
        while (list->DecodingPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        printf("%-40s %8.3f s (of which %d ms waiting for quiet)\n", "decoding after the last header",
               background.nsecsElapsed() / 1e9, MessageListModel::DecodeQuietMs);
    }
    const long rssFilledKb = StatusKb("VmRSS");
    int stillEncoded = 0;
    for (int r = 0; r < rows; ++r)
        stillEncoded += list->index(r, MessageListModel::CellSubject).data().toString().contains(QStringLiteral("=?"));
    printf("%-40s %8d\n", "rows showing an encoded subject", stillEncoded);

    std::vector<Result> results;
    const auto measure = [&](const QString& name, double target, const std::function<void()>& action) {
        Settle(form);
        QElapsedTimer clock;
        clock.start();
        action();
        Settle(form);
        results.push_back({name, clock.nsecsElapsed() / 1e9, target, {}});
    };

    const struct { MessageListModel::Cell Column; const char* Title; } sorts[] = {
        {MessageListModel::CellNr, "Nr.:"},           {MessageListModel::CellSize, "Größe:"},
        {MessageListModel::CellSubject, "Betreff:"}, {MessageListModel::CellFrom, "Von:"},
        {MessageListModel::CellDate, "Erhalten"}};
    for (const auto& s : sorts) {
        for (const char* direction : {"ascending", "descending"}) {
            measure(QStringLiteral("sort by %1 %2").arg(QString::fromUtf8(s.Title), QLatin1String(direction)),
                    SortTargetSeconds, [&] { form.HeaderClick(s.Column); });
            if (!InOrder(list))
                results.back().Note = QStringLiteral("(rows out of order!)");
        }
    }

    measure(QStringLiteral("select all"), MarkTargetSeconds, [&] { form.ChangeSelection(MarkMode::SelectAll); });
    if (form.MessageList->selectionModel()->selectedRows().size() != rows)
        results.back().Note = QStringLiteral("(not all rows selected!)");
    // The Enter key as the user presses it: the window's key filter on the list.
    measure(QStringLiteral("Enter on all rows (toggle marks)"), MarkTargetSeconds, [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form.MessageList, &press);
    });
    if (CheckedCount(list) != rows)
        results.back().Note = QStringLiteral("(not all rows marked!)");
    measure(QStringLiteral("clear all marks"), MarkTargetSeconds, [&] { form.ChangeSelection(MarkMode::ClearMarks); });
    if (CheckedCount(list) != 0)
        results.back().Note = QStringLiteral("(marks left!)");

    for (const Result& r : results)
        printf("%s %8.3f s   target < %.1f s  %s %s\n", qPrintable(r.Name.leftJustified(40)), r.Seconds, r.Target,
               r.Seconds < r.Target ? "PASS" : "MISS", qPrintable(r.Note));

    const long peakKb = StatusKb("VmHWM");
    printf("%-40s %8.1f MB\n", "resident memory before filling", Mb(rssBeforeKb));
    if (listing)
        printf("%-40s %8.1f MB (included in the figures below)\n", "the scripted server's mailbox",
               Mb(serverMailboxKb));
    printf("%-40s %8.1f MB\n", "resident memory after filling", Mb(rssFilledKb));
    printf("%-40s %8.1f MB   target < %.0f MB  %s\n", "peak resident memory (VmHWM)", Mb(peakKb), MemoryTargetMb,
           Mb(peakKb) < MemoryTargetMb ? "PASS" : "MISS");
    return 0;
}
