#include "Module1.h"

#include "NetConnection.h"
#include "ProtocolLog.h"
#include "TextUtil.h"

#include <QLocale>
#include <QSslSocket>
#include <QTimer>
#include <cmath>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString ReplyEnd = QStringLiteral("\r\n.\r\n");

// Stand-ins until the window binds itself, so the engine never has to ask.
class NullView final : public SessionView
{
public:
    void SetStatusText(const QString&) override {}
    QString WindowCaption() const override { return Caption; }
    void SetWindowCaption(const QString& caption) override { Caption = caption; }
    void SetListCaption(const QString&) override {}
    void SetButtonEnabled(int, bool) override {}
    void SetTickBarValue(double) override {}
    int SelectedRow() const override { return 0; }
    void ShowPreview(const QString&, const QString&) override {}
    QString Caption;
};

class NullPrompter final : public Prompter
{
public:
    void ShowInfo(const QString&) override {}
    void ShowError(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
};

NullView nullView;
NullPrompter nullPrompter;

// The value of the digits a text begins with; the list's first cell holds the
// message number this way.
qint32 LeadingDigits(const QString& text)
{
    qint64 value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return qint32(value);
}

bool IsSingleLineStep(qint32 step)
{
    switch (step) {
    case Module1::StepWaitGreeting:
    case Module1::StepWaitUser:
    case Module1::StepWaitPass:
    case Module1::StepWaitList:
    case Module1::StepDeleteNext:
    case Module1::StepWaitDele:
    case Module1::StepWaitQuit:
        return true;
    default:
        return false;
    }
}

bool IsMultiLineStep(qint32 step)
{
    return step == Module1::StepWaitTop || step == Module1::StepWaitPreview;
}

} // namespace

bool IsOkReply(const QString& reply)
{
    return TrimBlanks(reply).left(3) == u"+OK";
}

QString StripTrailingCrLf(const QString& text)
{
    return text.endsWith(CrLf) ? text.left(text.size() - 2) : text;
}

QString ChooseText(const QString& first, bool flag, const QString& second)
{
    return flag ? first : second;
}

QString FormatByteSize(double bytes, qint16 decimals, bool fixed)
{
    struct Unit { double Threshold; const char* Name; };
    static const Unit units[] = {
        {1099511627776.0, "TB"}, {1073741824.0, "GB"}, {1048576.0, "MB"}, {1024.0, "KB"}};
    double divisor = 1;
    QString unit = QStringLiteral("Byte");
    for (const Unit& u : units) {
        if (bytes >= u.Threshold) {
            divisor = u.Threshold;
            unit = QString::fromLatin1(u.Name);
            break;
        }
    }
    const int places = std::max<int>(decimals, 0);
    // Halves go away from zero, which std::round does; QLocale would round the
    // binary value instead.
    const double scale = std::pow(10.0, places);
    const double rounded = std::round(bytes / divisor * scale) / scale;
    const QLocale locale;
    QString text = locale.toString(rounded, 'f', places);
    if (places > 0 && !fixed) {
        // Optional decimals are shown only when they are not zero.
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    return text + u' ' + unit;
}

Module1::Module1(NetConnection* net, QObject* parent)
    : QObject(parent)
    , NetConn(net)
    , View(&nullView)
    , Prompt(&nullPrompter)
    , ListModel(new MessageListModel(this))
    , LogData(new ProtocolLog(this))
    , Tick(new QTimer(this))
    , Pop3Sock(new QSslSocket(this))
{
    Tick->setInterval(1000);
    Tick->setTimerType(Qt::CoarseTimer);
    connect(Tick, &QTimer::timeout, this, &Module1::OnTick);
    WireSocket();
}

Module1::~Module1()
{
    ReplyExpected = false;
    Pop3Sock->abort();
}

void Module1::SetView(SessionView* view)
{
    View = view ? view : &nullView;
}

void Module1::SetPrompter(Prompter* prompter)
{
    Prompt = prompter ? prompter : &nullPrompter;
}

void Module1::SetTickInterval(int milliseconds)
{
    Tick->setInterval(milliseconds);
}

bool Module1::WatchdogRunning() const
{
    return Tick->isActive();
}

// ---------------------------------------------------------------- connecting

void Module1::StartSession()
{
    const bool online = NetConn->IsNetConnectOnline();
    const bool viaModem = NetConn->IsNetConnectViaModem();
    if (DecideConnectAction(online, viaModem) == ConnectAction::Proceed) {
        DialledByProgram = false;
    } else if (!NetConn->NetAutoDial(DialParent, NetDialForceOnline)) {
        Prompt->ShowError(QStringLiteral("Keine Verbindung ins Internet!"));
        return;
    } else {
        DialledByProgram = true;
    }

    View->SetWindowCaption(QStringLiteral("Mailvane - ") + Pop3Server.toUpper()
                           + QStringLiteral(" für ") + MailboxName.toUpper());
    ListModel->Clear();
    ListModel->SetSorted(false);
    View->SetButtonEnabled(0, false);
    ListComplete = false;
    ResetSocket();
    ArmWatchdog();
    Step = StepWaitGreeting;
    ShowStatus(QStringLiteral("Anmeldung an das Mailkonto läuft ..."));
    ReplyExpected = true;
    // Unbuffered: a command then leaves at once instead of waiting for the next round
    // of the event loop.
    Pop3Sock->connectToHost(Pop3Server, quint16(std::clamp(Pop3Port, 0, 65535)),
                            QIODevice::ReadWrite | QIODevice::Unbuffered);
    ShowStatus(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    AppendLog(QString(90, u'_') + CrLf, ColorNote);
    AppendLog(QStringLiteral("--> Connecting to ") + Pop3Server + QStringLiteral(", Port ")
                  + QString::number(Pop3Port) + CrLf + CrLf,
              ColorSent);
}

void Module1::WireSocket()
{
    connect(Pop3Sock, &QIODevice::readyRead, this, &Module1::OnReadyRead);
    connect(Pop3Sock, &QAbstractSocket::connected, this, &Module1::OnConnected);
    // Queued: an error can be raised inside connectToHost itself, and the abort it
    // leads to must not run in the middle of StartSession.
    connect(Pop3Sock, &QAbstractSocket::errorOccurred, this, &Module1::OnSocketError,
            Qt::QueuedConnection);
}

void Module1::ResetSocket()
{
    // Whatever the old connection still has in flight belongs to no one now.
    ReplyExpected = false;
    Connected = false;
    PendingData.clear();
    ++ConnectionSerial;
    Pop3Sock->abort();
    if (Pop3Sock->state() != QAbstractSocket::UnconnectedState) {
        // A socket whose peer has gone while it read unbuffered does not always take
        // note of its own abort; a fresh one is certain to be closed.
        Pop3Sock->disconnect(this);
        Pop3Sock->deleteLater();
        Pop3Sock = new QSslSocket(this);
        WireSocket();
    }
}

void Module1::CloseConnection()
{
    ResetSocket();
}

void Module1::OnConnected()
{
    Connected = true;
    Pop3Sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QString Module1::ConnectFailureText(QAbstractSocket::SocketError error) const
{
    QString reason;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        reason = QStringLiteral("Der Servername ist nicht bekannt.");
        break;
    case QAbstractSocket::ConnectionRefusedError:
        reason = QStringLiteral("Der Server hat die Verbindung abgelehnt.");
        break;
    case QAbstractSocket::NetworkError:
        reason = QStringLiteral("Das Netzwerk ist nicht erreichbar.");
        break;
    case QAbstractSocket::SocketTimeoutError:
        reason = QStringLiteral("Der Server meldet sich nicht.");
        break;
    default:
        reason = QStringLiteral("Fehler beim Verbindungsaufbau (") + Pop3Sock->errorString()
                 + QStringLiteral(").");
        break;
    }
    return QStringLiteral("Keine Verbindung zum Server ") + Pop3Server + QStringLiteral(", Port ")
           + QString::number(Pop3Port) + QStringLiteral(" möglich: ") + reason;
}

void Module1::OnSocketError(QAbstractSocket::SocketError error)
{
    // Only an error of the connection we are waiting on matters; closing a socket on
    // purpose clears ReplyExpected first.
    if (!ReplyExpected)
        return;
    if (!Connected) {
        if (Pop3Server.trimmed().isEmpty()) {
            AbortSession(QStringLiteral("Keine Verbindung möglich: Es wurde kein Servername angegeben."));
            return;
        }
        AbortSession(ConnectFailureText(error));
        return;
    }
    // A reply may have come in just before the close: handle it first.
    if (Pop3Sock->bytesAvailable() > 0)
        OnReadyRead();
    if (!ReplyExpected)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError)
        OnPeerClosed();
    else
        AbortSession(QStringLiteral("Die Verbindung zum Server ") + Pop3Server
                     + QStringLiteral(" ist gestört (") + Pop3Sock->errorString() + QStringLiteral(")."));
}

// ---------------------------------------------------------------- receiving

void Module1::OnPeerClosed()
{
    if (Pop3Sock->state() != QAbstractSocket::ConnectedState || Pop3Sock->bytesAvailable() > 0)
        return;
    const bool waiting = ReplyExpected;
    ResetSocket();
    // A server that hangs up while we wait would otherwise leave the session hanging;
    // one that closes an idle connection is noticed at the next command.
    if (waiting)
        AbortSession(QStringLiteral("Der Server ") + Pop3Server
                     + QStringLiteral(" hat die Verbindung unerwartet beendet."));
}

void Module1::OnReadyRead()
{
    // One read call takes a whole reply in almost every case; readAll() would always
    // ask once more only to hear that nothing is left.
    constexpr qsizetype chunk = 65536;
    qsizetype used = 0;
    for (;;) {
        if (ReadBuffer.size() < used + chunk)
            ReadBuffer.resize(used + chunk);
        const qint64 got = Pop3Sock->read(ReadBuffer.data() + used, chunk);
        used += std::max<qint64>(got, 0);
        if (got < chunk)
            break;
    }
    if (used > 0)
        DispatchReply(QString::fromLatin1(ReadBuffer.constData(), used));
    else if (Pop3Sock->state() == QAbstractSocket::ConnectedState)
        // Unbuffered, a read event without data is the end of the stream. The socket
        // cannot be closed from inside its own read event, so this waits a moment -
        // and then concerns only the connection it was seen on.
        QMetaObject::invokeMethod(
            this,
            [this, connection = ConnectionSerial] {
                if (connection == ConnectionSerial)
                    OnPeerClosed();
            },
            Qt::QueuedConnection);
}

bool Module1::TakeLine(QString* line)
{
    const qsizetype end = PendingData.indexOf(CrLf);
    if (end < 0)
        return false;
    *line = PendingData.left(end + 2);
    PendingData.remove(0, end + 2);
    return true;
}

void Module1::DispatchReply(const QString& data)
{
    StopWatchdog();
    LogData->Append({QStringLiteral("<-- RECEIVED: "), data}, ColorReceived);

    if (Step == StepIdle)
        return;
    if (!IsSingleLineStep(Step) && !IsMultiLineStep(Step)) {
        AbortSession(QStringLiteral("Unbekannter Step: ") + QString::number(Step));
        return;
    }
    // Data nobody asked for (after the end of the list, after a preview) is only
    // logged: judging it as the answer to an earlier command could add rows or
    // delete the wrong message.
    if (!ReplyExpected)
        return;

    QString reply;
    if (IsSingleLineStep(Step)) {
        // TCP may cut a reply anywhere; a line is judged only once it is complete.
        if (PendingData.isEmpty() && data.indexOf(CrLf) == data.size() - 2) {
            reply = data; // the usual case: exactly one whole line
        } else {
            PendingData += data;
            if (!TakeLine(&reply)) {
                ArmWatchdog();
                return;
            }
        }
    } else {
        reply = data;
    }

    ReplyExpected = false;
    bool repeat = false;
    do {
        repeat = false;
        ActOnStep(reply, &repeat);
    } while (repeat);

    // A reply that is still incomplete keeps the session waiting for the server, so
    // silence from here on is timed like silence after a command.
    if (ReplyExpected && !WatchdogRunning() && Pop3Sock->state() == QAbstractSocket::ConnectedState)
        ArmWatchdog();
}

void Module1::ActOnStep(const QString& reply, bool* repeat)
{
    switch (Step) {
    case StepWaitGreeting:
        if (!IsOkReply(reply)) {
            AbortSession(QStringLiteral("Host antwortet nicht"));
            return;
        }
        LogNote(QStringLiteral("Verbindung zum Server steht"));
        Step = StepWaitUser;
        SendCommand(QStringLiteral("USER ") + MailboxName + CrLf);
        return;
    case StepWaitUser:
        if (!IsOkReply(reply)) {
            AbortSession(QStringLiteral("Postfach nicht bekannt."));
            return;
        }
        LogNote(QStringLiteral("Postfachname akzeptiert"));
        Step = StepWaitPass;
        SendCommand(QStringLiteral("PASS ") + MailboxPassword + CrLf);
        return;
    case StepWaitPass:
        if (!IsOkReply(reply)) {
            AbortSession(QStringLiteral("Postfach und/oder Passwort nicht korrekt - oder Mailbox wird "
                                        "gerade von einem anderen Client benutzt."));
            return;
        }
        LogNote(QStringLiteral("Passwort akzeptiert"));
        ReplyBuffer.clear();
        Step = StepWaitList;
        MsgNr = 1;
        SendCommand(QStringLiteral("LIST 1") + CrLf);
        return;
    case StepWaitList:
        ReadMessageInfo(reply);
        return;
    case StepWaitTop:
        CollectTop(reply);
        return;
    case StepDeleteNext:
        DeleteNextStep(repeat);
        return;
    case StepWaitDele:
        if (!IsOkReply(reply)) {
            AbortSession(QStringLiteral("Nachricht ") + QString::number(MsgNr)
                         + QStringLiteral(" ließ sich nicht löschen!"));
            return;
        }
        LogNote(QStringLiteral("Nachricht wurde gelöscht"));
        Step = StepDeleteNext;
        *repeat = true;
        return;
    case StepWaitQuit:
        if (!IsOkReply(reply)) {
            AbortSession(QStringLiteral("Problem bei der Übernahme der Löschungen."));
            return;
        }
        LogNote(QStringLiteral("Verbindung wurde abgebaut"));
        StartSession();
        return;
    case StepWaitPreview:
        CollectPreview(reply);
        return;
    default:
        AbortSession(QStringLiteral("Unbekannter Step: ") + QString::number(Step));
        return;
    }
}

void Module1::ReadMessageInfo(const QString& reply)
{
    // At least two fields when split at single blanks, that is at least one blank; the
    // size is the number the last field begins with.
    const QString line = StripTrailingCrLf(reply);
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    if (!IsOkReply(reply) || lastBlank < 0) {
        EndOfList();
        return;
    }
    const qint64 size = RoundHalfEven(LeadingNumber(line.mid(lastBlank + 1)));
    const qint32 n = MsgNr;
    LogNote(QStringLiteral("Info über Nachricht ") + QString::number(n) + QStringLiteral(" eingelesen"));
    ListModel->AddRow(n, n, qint32(std::clamp<qint64>(size, std::numeric_limits<qint32>::min(),
                                                        std::numeric_limits<qint32>::max())));
    View->SetListCaption(QStringLiteral("Nachrichtenübersicht (") + QString::number(ListModel->RowCount())
                         + u')');
    ReplyBuffer.clear();
    Step = StepWaitTop;
    SendCommand(QStringLiteral("TOP ") + QString::number(n) + QStringLiteral(" 0") + CrLf);
}

void Module1::EndOfList()
{
    LogNote(QStringLiteral("Ende der Nachrichtenliste erreicht (Trotz ''-ERR'' ist dies KEIN Fehler!)"));
    ShowStatus(QStringLiteral("Konto komplett eingelesen"));
    StopWatchdog();
    ListModel->AnnounceRows();
    View->SetButtonEnabled(1, true);
    ListComplete = true;
}

bool Module1::CollectMultiLine(const QString& data, const QString& note)
{
    ReplyBuffer += data;
    // The status line decides only once it is complete.
    if (!ReplyBuffer.contains(CrLf)) {
        ReplyExpected = true;
        return false;
    }
    if (!IsOkReply(ReplyBuffer)) {
        AbortSession(QStringLiteral("TOP nicht OK"));
        return false;
    }
    LogNote(note);
    if (!ReplyBuffer.endsWith(ReplyEnd)) {
        ReplyExpected = true;
        return false;
    }
    return true;
}

void Module1::CollectTop(const QString& data)
{
    if (!CollectMultiLine(data, QStringLiteral("Kopf der Nachricht ") + QString::number(MsgNr)
                                    + QStringLiteral(" eingelesen")))
        return;
    ListModel->SetHeader(MsgNr, ParseHeaderFields(ReplyBuffer));
    Step = StepWaitList;
    MsgNr = MsgNr + 1;
    SendCommand(QStringLiteral("LIST ") + QString::number(MsgNr) + CrLf);
}

void Module1::CollectPreview(const QString& data)
{
    if (!CollectMultiLine(data, QStringLiteral("Kopf und etwas Text der Nachricht ") + QString::number(MsgNr)
                                    + QStringLiteral(" eingelesen")))
        return;
    View->ShowPreview(ReplyBuffer, View->WindowCaption() + QStringLiteral(", erste (max.) ")
                                       + QString::number(PreviewLines)
                                       + QStringLiteral(" Zeilen der Nachricht ") + QString::number(MsgNr));
}

// ---------------------------------------------------------------- command channel

void Module1::SendCommand(const QString& line)
{
    const QString prefix = QStringLiteral("--> SEND(") + QString::number(Step) + QStringLiteral("): ");
    if (line.left(4).compare(QStringLiteral("pass"), Qt::CaseInsensitive) != 0)
        LogData->Append({prefix, line}, ColorSent);
    else
        LogData->Append({prefix, QStringLiteral("PASS <hidden>\r\n")}, ColorSent);
    ArmWatchdog();
    // Anything left over from before this command cannot be part of its reply.
    PendingData.clear();
    if (Pop3Sock->state() != QAbstractSocket::ConnectedState || Pop3Sock->write(line.toLatin1()) < 0) {
        AbortSession(QStringLiteral("Die Verbindung zum Server besteht nicht mehr. "
                                    "Bitte melden Sie sich erneut an."));
        return;
    }
    ReplyExpected = true;
}

void Module1::AppendLog(const QString& text, QRgb colour)
{
    LogData->Append(text, colour);
}

QTextDocument* Module1::Log() const
{
    return LogData->Document();
}

QString Module1::LogText() const
{
    return LogData->Text();
}

void Module1::LogNote(const QString& text)
{
    LogData->Append({QStringLiteral("     [ "), text, QStringLiteral(" ]\r\n\r\n")}, ColorNote);
}

void Module1::ShowStatus(const QString& text)
{
    View->SetStatusText(u' ' + text);
}

// ---------------------------------------------------------------- watchdog

void Module1::ArmWatchdog()
{
    WatchdogTicks = 0;
    Tick->start();
    View->SetTickBarValue(0);
}

void Module1::StopWatchdog()
{
    Tick->stop();
    View->SetTickBarValue(0);
}

void Module1::OnTick()
{
    WatchdogTicks = WatchdogTicks + 1;
    View->SetTickBarValue(WatchdogTicks);
    if (WatchdogTicks >= WatchdogLimit) {
        StopWatchdog();
        AbortSession(QStringLiteral("Keine Antwort seit ") + QString::number(WatchdogLimit)
                     + QStringLiteral(" sec. Die Verbindung wird daher abgebrochen."));
    }
}

void Module1::AbortSession(const QString& message)
{
    StopWatchdog();
    // Closed before the box opens, so nothing can arrive while it is up.
    ResetSocket();
    View->SetButtonEnabled(0, true);
    View->SetButtonEnabled(1, false);
    ListModel->AnnounceRows();
    ListComplete = true;
    ShowStatus(QStringLiteral("Abbruch wegen Fehler"));
    if (!message.isEmpty())
        Prompt->ShowError(message);
}

// ---------------------------------------------------------------- deletion

void Module1::DeleteMarked()
{
    // A pass that started while another command waits for its reply would take that
    // reply for its own.
    if (ReplyExpected)
        return;
    bool any = false;
    for (int i = 1; i <= ListModel->RowCount() && !any; ++i)
        any = ListModel->IsChecked(i);
    if (!any) {
        Prompt->ShowInfo(QStringLiteral("Sie haben keine Nachrichten zum Löschen markiert ..."));
        return;
    }
    ListComplete = false;
    // A second pass would interleave its DELE commands with this one's.
    View->SetButtonEnabled(1, false);
    ShowStatus(QStringLiteral("Die markierten Mails werden gelöscht ..."));
    MsgNr = 0;
    Step = StepDeleteNext;
    SendNoop();
}

void Module1::SendNoop()
{
    SendCommand(QStringLiteral("NOOP") + CrLf);
}

void Module1::DeleteNextStep(bool* repeat)
{
    MsgNr = MsgNr + 1;
    if (MsgNr > ListModel->RowCount()) {
        Step = StepWaitQuit;
        SendCommand(QStringLiteral("QUIT") + CrLf);
        return;
    }
    if (ListModel->IsChecked(MsgNr)) {
        const qint32 k = LeadingDigits(ListModel->CellText(MsgNr, MessageListModel::CellNr));
        Step = StepWaitDele;
        SendCommand(QStringLiteral("DELE ") + QString::number(k) + CrLf);
        return;
    }
    *repeat = true;
}

// ---------------------------------------------------------------- preview

bool Module1::IsListBusy()
{
    if (ListComplete)
        return false;
    Prompt->ShowInfo(QStringLiteral("Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."));
    return true;
}

void Module1::RequestPreview()
{
    if (IsListBusy())
        return;
    const int row = View->SelectedRow();
    // No row picked, or a reply still on its way: sending now would mix two replies.
    if (row < 1 || row > ListModel->RowCount() || ReplyExpected)
        return;
    ReplyBuffer.clear();
    MsgNr = LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr));
    Step = StepWaitPreview;
    SendCommand(QStringLiteral("TOP ") + QString::number(MsgNr) + u' ' + QString::number(PreviewLines) + CrLf);
}
