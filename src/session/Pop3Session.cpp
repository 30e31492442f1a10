#include "Pop3Session.h"

#include "AppIdentity.h"
#include "NetConnection.h"
#include "NullView.h"
#include "Pop3Connection.h"
#include "Pop3Replies.h"
#include "ProtocolLog.h"
#include "ReplyPairing.h"
#include "SessionTexts.h"
#include "TextUtil.h"

#include <QSslSocket>

// What one step expects and does. A step with a failure text ends the session when
// its reply is not "+OK"; otherwise its note is logged and its handler decides.
// Steps whose commands go out ahead of their replies have a piped handler instead,
// which answers a failure text or nothing.
struct Pop3Session::StepRule
{
    Step Id;
    ReplyReader::Shape Shape;
    qsizetype Limit;
    QStringView Failure;
    QStringView Note;
    void (Pop3Session::*Handler)(const QString& reply);
    QString (Pop3Session::*Piped)(const CommandWindow::Command& command, const QString& reply) = nullptr;
    // Every block of the reply after its "+OK" line is noted in the log.
    bool NotesBlocks = false;
};

namespace {
constexpr auto Line = ReplyReader::Shape::Line;
constexpr auto Multi = ReplyReader::Shape::MultiLine;
constexpr qsizetype LineMax = ReplyReader::LineLimit;
} // namespace

const Pop3Session::StepRule Pop3Session::Steps[] = {
    {StepWaitGreeting, Line, LineMax, u"Host antwortet nicht", u"Verbindung zum Server steht", &Pop3Session::AfterGreeting},
    {StepWaitCapa, Multi, LineMax, {}, {}, &Pop3Session::ReadCapabilities},
    {StepWaitStls, Line, LineMax, {}, {}, &Pop3Session::BeginStartTls},
    // Whatever arrives encrypted before USER is sent answers nothing.
    {StepWaitHandshake, Line, LineMax, {}, {}, &Pop3Session::Ignore},
    {StepWaitUser, Line, LineMax, u"Postfach nicht bekannt.", u"Postfachname akzeptiert", &Pop3Session::SendPass},
    {StepWaitPass, Line, LineMax,
     u"Postfach und/oder Passwort nicht korrekt - oder Mailbox wird gerade von einem anderen Client benutzt.",
     u"Passwort akzeptiert", &Pop3Session::AfterLogin},
    {StepWaitList, Line, LineMax, {}, {}, &Pop3Session::ReadMessageInfo},
    {StepWaitTop, Multi, ReplyReader::HeaderLimit, {}, {}, &Pop3Session::CollectTop, nullptr, true},
    {StepWaitPipeCapa, Multi, LineMax, {}, {}, &Pop3Session::ActOnCapa},
    {StepWaitListAll, Multi, ReplyReader::ListingLimit, {}, {}, &Pop3Session::ActOnListAll},
    {StepWaitTopPiped, Multi, ReplyReader::HeaderLimit, {}, {}, nullptr, &Pop3Session::PipedTop},
    // The NOOP that opens a deletion pass; one at a time its answer is not judged.
    {StepDeleteNext, Line, LineMax, {}, {}, &Pop3Session::StartDeletionWalk},
    {StepWaitNoopPiped, Line, LineMax, {}, {}, &Pop3Session::StartDeletionWalk},
    {StepWaitDele, Line, LineMax, {}, {}, &Pop3Session::DeleteAnswered},
    {StepWaitDelePiped, Line, LineMax, {}, {}, nullptr, &Pop3Session::PipedDele},
    {StepWaitQuit, Line, LineMax, u"Problem bei der Übernahme der Löschungen.", u"Verbindung wurde abgebaut",
     &Pop3Session::ReadAgainAfterQuit},
    {StepWaitLogout, Line, LineMax, {}, u"Verbindung wurde abgebaut", &Pop3Session::LoggedOut},
    {StepWaitPreview, Multi, ReplyReader::PreviewLimit, {}, {}, &Pop3Session::CollectPreview, nullptr, true},
    {StepWaitCheckpoint, Line, LineMax, {}, {}, nullptr, &Pop3Session::PipedCheckpoint},
    {StepWaitCheckList, Multi, ReplyReader::ListingLimit, {}, {}, &Pop3Session::CheckBeforeQuit},
    {StepWaitReset, Line, LineMax, {}, {}, &Pop3Session::AfterReset},
    {StepWaitQuitAfterReset, Line, LineMax, {}, u"Verbindung wurde abgebaut", &Pop3Session::AfterQuitWithoutDeleting},
};

const Pop3Session::StepRule* Pop3Session::RuleOf(Step step)
{
    for (const StepRule& rule : Steps) {
        if (rule.Id == step)
            return &rule;
    }
    return nullptr;
}

Pop3Session::Pop3Session(NetConnection* net, QObject* parent)
    : QObject(parent)
    , NetConn(net)
    , Connection(new Pop3Connection(this))
    , FallbackView(std::make_unique<NullView>())
    , FallbackPrompter(std::make_unique<DecliningPrompter>())
    , View(FallbackView.get())
    , Prompt(FallbackPrompter.get())
    , ListModel(new MessageListModel(this))
    , LogData(new ProtocolLog(this))
    , Deadline(new ReplyTimer(this))
{
    connect(Deadline, &ReplyTimer::TooLong, this,
            [this] { AbortSession(ReplyIncompleteText(ReplyDeadline::ReplyTicks)); });
    connect(Connection, &Pop3Connection::BlockArrived, this, &Pop3Session::DispatchReply);
    connect(Connection, &Pop3Connection::Encrypted, this, &Pop3Session::OnEncrypted);
    connect(Connection, &Pop3Connection::PeerClosed, this, &Pop3Session::OnPeerClosed);
    connect(Connection, &Pop3Connection::Failed, this, &Pop3Session::OnFailed);
    connect(Connection, &Pop3Connection::WatchdogTicked, this, [this](int ticks) { View->SetTickBarValue(ticks); });
    connect(Connection, &Pop3Connection::TimedOut, this, [this] {
        // A server that names PIPELINING but answers only the first command of a batch
        // would cost this wait at every listing.
        if (CurrentStepId == StepWaitTopPiped && Window.Answered() <= 1 && Window.Sent() > 1) {
            ClaimedPipelining.insert(AccountKey());
            LogNote(QStringLiteral("Der Server hat von mehreren Befehlen nur den ersten beantwortet - beim nächsten "
                                   "Einlesen werden die Nachrichten einzeln abgefragt"));
        }
        AbortSession(NoReplyText(Pop3Connection::WatchdogLimit));
    });
    connect(Connection, &Pop3Connection::Note, this, &Pop3Session::LogNote);
    connect(Connection, &Pop3Connection::Status, this, &Pop3Session::ShowStatus);
    connect(Connection, &Pop3Connection::Insecure, this, &Pop3Session::AbortInsecure);
    // The user's own decision needs no further box.
    connect(Connection, &Pop3Connection::TrustDeclined, this, [this] { AbortSession(QString()); });
}

Pop3Session::~Pop3Session()
{
    Reader.Clear();
    Connection->disconnect(this);
}

void Pop3Session::SetView(SessionView* view)
{
    View = view ? view : FallbackView.get();
}

void Pop3Session::SetPrompter(Prompter* prompter)
{
    Prompt = prompter ? prompter : FallbackPrompter.get();
    Connection->SetPrompter(prompter);
}

void Pop3Session::SetTrustStore(CertificateTrustStore* store)
{
    Connection->SetTrustStore(store);
}

void Pop3Session::SetTickInterval(int milliseconds)
{
    Connection->SetTickInterval(milliseconds);
    Deadline->SetTickInterval(milliseconds);
}

QString Pop3Session::AccountKey() const
{
    return Account.Server.toLower() + u':' + QString::number(Account.Port) + u':' + Account.Mailbox;
}

void Pop3Session::SetPipelineWindow(int commands)
{
    PipeWindow = std::max(commands, 1);
}

QSslSocket* Pop3Session::Socket() const
{
    return Connection->Socket();
}

bool Pop3Session::WatchdogRunning() const
{
    return Connection->WatchdogRunning();
}

int Pop3Session::WatchdogTicks() const
{
    return Connection->WatchdogTicks();
}

bool Pop3Session::IsConnected() const
{
    return Connection->IsConnected();
}

bool Pop3Session::IsEncrypted() const
{
    return Connection->IsEncrypted();
}

// ---------------------------------------------------------------- connecting

void Pop3Session::StartSession(const LoginData& login)
{
    Account = login;
    StartSession();
}

void Pop3Session::StartSession()
{
    const bool online = NetConn->IsNetConnectOnline();
    const bool viaModem = NetConn->IsNetConnectViaModem();
    if (DecideConnectAction(online, viaModem) == ConnectAction::Proceed) {
        Dialled = false;
    } else if (!NetConn->NetAutoDial(DialParent, NetDialForceOnline)) {
        Prompt->ShowError(QStringLiteral("Keine Verbindung ins Internet!"));
        return;
    } else {
        Dialled = true;
    }

    View->SetWindowCaption(WindowCaptionText(ProgramName(), Account.Server, Account.Mailbox));
    ListModel->Clear();
    ListModel->SetSorted(false);
    View->SetButtonEnabled(SessionButton::Login, false);
    ListDone = false;
    // Whatever the old connection still has in flight belongs to no one now.
    Reader.Clear();
    View->SetEncryption(QString());
    PipeliningOffered = false;
    Pipelined = false;
    Untrusted = false;
    ListingNotice.clear();
    CheckFailure.clear();
    Deadline->Stop();
    Window.Clear();
    Connection->ArmWatchdog();
    CurrentStepId = StepWaitGreeting;
    ShowStatus(QStringLiteral("Anmeldung an das Mailkonto läuft ..."));
    Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    Connection->Open(Account.Server, Account.Port, Account.Security);
    ShowStatus(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    AppendLog(QString(90, u'_') + CrLf, ColorNote);
    AppendLog(QStringLiteral("--> Connecting to ") + Account.Server + QStringLiteral(", Port ")
                  + QString::number(Account.Port) + CrLf + CrLf,
              ColorSent);
}

void Pop3Session::CloseConnection()
{
    Reader.Clear();
    View->SetEncryption(QString());
    Connection->Close();
}

void Pop3Session::OnFailed(QAbstractSocket::SocketError error)
{
    // Only an error of the connection we are waiting on matters.
    if (!Reader.Waiting())
        return;
    const QString server = Account.Server;
    if (Connection->WasConnected()
        && (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
            || error == QAbstractSocket::SslInvalidUserDataError)) {
        AbortInsecure(EncryptionFailedText(server, Account.Port, Connection->ErrorString()));
        return;
    }
    if (!Connection->WasConnected()) {
        if (server.trimmed().isEmpty())
            AbortSession(QStringLiteral("Keine Verbindung möglich: Es wurde kein Servername angegeben."));
        else
            AbortSession(ConnectFailureText(server, Account.Port, error, Connection->ErrorString()));
        return;
    }
    AbortSession(ConnectionDisturbedText(server, Connection->ErrorString()));
}

void Pop3Session::OnPeerClosed()
{
    const bool waiting = Reader.Waiting();
    const bool loggingOut = CurrentStepId == StepWaitLogout;
    const bool quitting = CurrentStepId == StepWaitQuit;
    CloseConnection();
    if (loggingOut && waiting) {
        // The server went before it answered QUIT; the session is over all the same.
        FinishLogout();
        return;
    }
    // A server that hangs up while we wait would otherwise leave the session hanging;
    // one that closes an idle connection is noticed at the next command.
    if (waiting)
        AbortSession(PeerClosedText(Account.Server, quitting));
}

// ---------------------------------------------------------------- receiving

void Pop3Session::DispatchReply(const QString& data)
{
    // Several commands may be on their way at once: that has its own way of reading.
    if (CurrentStepId == StepWaitTopPiped || CurrentStepId == StepWaitDelePiped) {
        DispatchPipelined(data);
        return;
    }
    Connection->StopWatchdog();
    LogData->Append({QStringLiteral("<-- RECEIVED: "), data}, ColorReceived);

    // Data nobody asked for (after the end of the list, after a preview) is only
    // logged: judging it as the answer to an earlier command could add rows or
    // delete the wrong message.
    const StepRule* rule = RuleOf(CurrentStepId);
    if (!rule)
        return;
    if (!Reader.Waiting()) {
        // Once commands have gone out ahead of their replies, a reply nobody waits for
        // means that some earlier reply was taken for the wrong command.
        if (Pipelined)
            AbortUntrusted(SurplusRepliesText(Account.Server));
        return;
    }

    const ReplyReader::Result result = Reader.Feed(data);
    if (result == ReplyReader::Result::TooLong) {
        AbortSession(ReplyTooLongText(Reader.PassedLimit()));
        return;
    }
    if (!TrackDeadline(data.size()))
        return;
    // The preview's reply holds more than the header.
    if (rule->NotesBlocks && Reader.HasStatusLine() && Reader.StatusOk())
        LogNote(CurrentStepId == StepWaitTop ? HeaderReadNote(MessageNumber) : HeaderAndTextReadNote(MessageNumber));
    if (result == ReplyReader::Result::NeedMore) {
        // A reply that is still incomplete keeps the session waiting for the server, so
        // silence from here on is timed like silence after a command.
        Connection->ArmWatchdog();
        return;
    }
    ActOnReply(Reader.TakeReply());
}

void Pop3Session::ActOnReply(const QString& reply)
{
    const StepRule* rule = RuleOf(CurrentStepId);
    if (!rule || !rule->Handler)
        return;
    if (!rule->Failure.isEmpty() && !IsOkReply(reply)) {
        AbortSession(rule->Failure.toString());
        return;
    }
    if (!rule->Note.isEmpty())
        LogNote(rule->Note.toString());
    (this->*rule->Handler)(reply);
}

void Pop3Session::DispatchPipelined(const QString& data)
{
    Connection->StopWatchdog();
    const auto logReceived = [this](const QString& part) {
        LogData->Append({QStringLiteral("<-- RECEIVED: "), part}, ColorReceived);
    };
    if (!Reader.Waiting()) {
        logReceived(data);
        return;
    }
    ReplyPairing pairing(Reader, Window);
    pairing.Begin(data);
    QString failure;
    while (const std::optional<ReplyPairing::Pair> pair = pairing.Next()) {
        logReceived(pair->Part);
        Deadline->ReplyDone();
        failure = (this->*RuleOf(Step(pair->Command.Step))->Piped)(pair->Command, pair->Reply);
        if (!failure.isEmpty() || Window.InFlight() == 0)
            break;
        ExpectReply(true);
    }
    if (const QString rest = pairing.Rest(); !rest.isEmpty())
        logReceived(rest);
    if (failure.isEmpty() && pairing.TooLong())
        failure = ReplyTooLongText(Reader.PassedLimit());
    if (failure.isEmpty() && pairing.Surplus()) {
        AbortUntrusted(SurplusRepliesText(Account.Server));
        return;
    }
    if (!failure.isEmpty()) {
        AbortSession(failure);
        return;
    }
    if (!TrackDeadline(data.size()))
        return;
    if (Window.Finished()) {
        FinishWalk();
        return;
    }
    SendFromWindow();
    // Silence from here on is timed like silence after a command.
    if (Reader.Waiting() && !Connection->WatchdogRunning())
        Connection->ArmWatchdog();
}

void Pop3Session::ExpectReply(bool keepPending)
{
    // The reply awaited next answers the oldest command in flight, when commands go
    // out ahead of their replies, and the current step's command otherwise.
    Step step = CurrentStepId;
    if (Window.InFlight() > 0)
        step = Step(Window.At(Window.Answered()).Step);
    const StepRule* rule = RuleOf(step);
    if (rule)
        Reader.Expect(rule->Shape, rule->Limit, keepPending);
    else
        Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit, keepPending);
}

// ---------------------------------------------------------------- command channel

void Pop3Session::SendCommand(const QString& line)
{
    const QString prefix = QStringLiteral("--> SEND(") + QString::number(CurrentStepId) + QStringLiteral("): ");
    if (line.left(4).compare(QStringLiteral("pass"), Qt::CaseInsensitive) != 0)
        LogData->Append({prefix, line}, ColorSent);
    else
        LogData->Append({prefix, QStringLiteral("PASS <hidden>\r\n")}, ColorSent);
    Connection->ArmWatchdog();
    if (!WriteToServer(line.toLatin1()))
        return;
    // Anything left over from before this command cannot be part of its reply.
    ExpectReply(false);
}

bool Pop3Session::WriteToServer(const QByteArray& bytes)
{
    if (!Connection->Write(bytes)) {
        AbortSession(QStringLiteral("Die Verbindung zum Server besteht nicht mehr. "
                                    "Bitte melden Sie sich erneut an."));
        return false;
    }
    return true;
}

void Pop3Session::ShowRowCount()
{
    View->SetListCaption(RowCountCaption(ListModel->RowCount()));
}

void Pop3Session::AppendLog(const QString& text, QRgb colour)
{
    LogData->Append(text, colour);
}

QTextDocument* Pop3Session::Log() const
{
    return LogData->Document();
}

QString Pop3Session::LogText() const
{
    return LogData->Text();
}

void Pop3Session::LogNote(const QString& text)
{
    LogData->Append({QStringLiteral("     [ "), text, QStringLiteral(" ]\r\n\r\n")}, ColorNote);
}

void Pop3Session::ShowStatus(const QString& text)
{
    View->SetStatusText(u' ' + text);
}

void Pop3Session::AbortSession(const QString& message)
{
    Connection->StopWatchdog();
    Deadline->Stop();
    // Closed before the box opens, so nothing can arrive while it is up.
    CloseConnection();
    Window.Clear();
    View->SetButtonEnabled(SessionButton::Login, true);
    View->SetButtonEnabled(SessionButton::Delete, false);
    ListModel->SetMarksLocked(false);
    ListModel->AnnounceRows();
    ListDone = true;
    ShowStatus(QStringLiteral("Abbruch wegen Fehler"));
    if (!message.isEmpty())
        Prompt->ShowError(message);
    Q_EMIT SessionAborted();
    Q_EMIT Idle();
}

// ---------------------------------------------------------------- login

void Pop3Session::Ignore(const QString&) {}

void Pop3Session::AfterGreeting(const QString&)
{
    if (Account.Security != ConnectionSecurity::StartTls) {
        SendUser();
        return;
    }
    CurrentStepId = StepWaitCapa;
    SendCommand(QStringLiteral("CAPA") + CrLf);
}

void Pop3Session::AbortInsecure(const QString& reason)
{
    LogNote(QStringLiteral("Keine verschlüsselte Verbindung - Anmeldung abgebrochen, Passwort nicht gesendet"));
    AbortSession(PasswordNotSentText(reason));
}

void Pop3Session::ReadCapabilities(const QString& reply)
{
    if (!OffersCapability(reply, u"STLS")) {
        AbortInsecure(NoStartTlsText(Account.Server));
        return;
    }
    LogNote(QStringLiteral("Server bietet STARTTLS an"));
    CurrentStepId = StepWaitStls;
    SendCommand(QStringLiteral("STLS") + CrLf);
}

void Pop3Session::BeginStartTls(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortInsecure(StartTlsRefusedText(Account.Server, StripTrailingCrLf(reply).trimmed()));
        return;
    }
    LogNote(QStringLiteral("Verschlüsselung wird ausgehandelt"));
    CurrentStepId = StepWaitHandshake;
    Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    Connection->ArmWatchdog();
    Connection->StartTls();
}

void Pop3Session::OnEncrypted(const QString& description)
{
    AppendLog(QStringLiteral("--> TLS: ") + description + CrLf + CrLf, ColorSent);
    View->SetEncryption(description);
    if (CurrentStepId == StepWaitHandshake)
        SendUser();
}

void Pop3Session::SendUser()
{
    // The mailbox name and then the password go out on an encrypted channel only,
    // whatever path led here.
    if (Account.Security != ConnectionSecurity::None && !Connection->Socket()->isEncrypted()) {
        AbortInsecure(NotEncryptedText(Account.Server));
        return;
    }
    CurrentStepId = StepWaitUser;
    SendCommand(QStringLiteral("USER ") + Account.Mailbox + CrLf);
}

void Pop3Session::SendPass(const QString&)
{
    CurrentStepId = StepWaitPass;
    SendCommand(QStringLiteral("PASS ") + Account.Password + CrLf);
}

// ---------------------------------------------------------------- listing
//
// With "Schnell einlesen" on and a server that names PIPELINING, the listing learns
// every number and size from one LIST and then sends the TOP commands ahead of their
// replies through the command window, and a deletion pass sends its DELE commands the
// same way. Replies are still judged one by one, in the order of the commands; the
// reader keeps what follows a complete reply for the next one. Without PIPELINING
// everything stays lock-step.

void Pop3Session::AfterLogin(const QString&)
{
    if (!Account.FastReading) {
        StartListing();
        return;
    }
    CurrentStepId = StepWaitPipeCapa;
    SendCommand(QStringLiteral("CAPA") + CrLf);
}

void Pop3Session::ActOnCapa(const QString& reply)
{
    PipeliningOffered = OffersCapability(reply, u"PIPELINING");
    if (!PipeliningOffered) {
        LogNote(QStringLiteral("Der Server bietet kein PIPELINING an - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    if (ClaimedPipelining.contains(AccountKey())) {
        PipeliningOffered = false;
        LogNote(QStringLiteral("Der Server bietet PIPELINING an, hat aber zuletzt nur den ersten von mehreren Befehlen "
                               "beantwortet - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    LogNote(QStringLiteral("Der Server bietet PIPELINING an - die Nachrichten werden schnell eingelesen"));
    CurrentStepId = StepWaitListAll;
    SendCommand(QStringLiteral("LIST") + CrLf);
}

void Pop3Session::ActOnListAll(const QString& reply)
{
    if (!IsOkReply(reply)) {
        // The one-at-a-time way asks for each message on its own; that may still work.
        PipeliningOffered = false;
        LogNote(QStringLiteral("Die Nachrichtenliste kam nicht - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    // The numbers run from 1 without a gap after a login. A listing that breaks that
    // (a repeat, a gap, a line out of order or unreadable, more lines than announced)
    // is not trusted for any row: the messages are then asked for one at a time.
    const ScanListing listing = ReadScanListing(reply);
    if (!listing.Problem.isEmpty()) {
        PipeliningOffered = false;
        ListingNotice = QStringLiteral("Die Nachrichtenliste des Servers war fehlerhaft, die Nachrichten wurden "
                                       "einzeln eingelesen");
        LogNote(listing.Problem + QStringLiteral(" - die Nachrichten werden einzeln abgefragt"));
        StartListing();
        return;
    }
    // Checkpoints between the headers prove that replies and commands still pair.
    QList<CommandWindow::Command> tops =
        FastListingCommands(listing.Messages, CheckpointInterval, StepWaitTopPiped, StepWaitCheckpoint);
    LogNote(ListingCountNote(listing.Messages.size()));
    if (tops.isEmpty()) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    CurrentStepId = StepWaitTopPiped;
    Pipelined = true;
    Window.SetBounds(PipeWindow, PipelineWindowBytes);
    Window.Load(std::move(tops));
    SendFromWindow();
}

void Pop3Session::StartListing()
{
    CurrentStepId = StepWaitList;
    MessageNumber = 1;
    SendCommand(QStringLiteral("LIST 1") + CrLf);
}

void Pop3Session::ReadMessageInfo(const QString& reply)
{
    // At least two fields when split at single blanks, that is at least one blank; the
    // size is the number the last field begins with.
    const QString line = StripTrailingCrLf(reply);
    const std::optional<qint64> size = ListedSize(line);
    if (!IsOkReply(reply) || !size) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht (Trotz ''-ERR'' ist dies KEIN Fehler!)"));
        return;
    }
    const qint32 n = MessageNumber;
    // A reply about another message than the one asked for cannot give this row.
    if (const std::optional<qint32> named = ListedNumber(line); named && *named != n) {
        AbortUntrusted(OtherMessageListedText(Account.Server, n, *named));
        return;
    }
    LogNote(MessageInfoNote(n));
    ListModel->AddRow(n, n, *size);
    ShowRowCount();
    CurrentStepId = StepWaitTop;
    SendCommand(QStringLiteral("TOP ") + QString::number(n) + QStringLiteral(" 0") + CrLf);
}

void Pop3Session::CollectTop(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortSession(QStringLiteral("TOP nicht OK"));
        return;
    }
    ListModel->SetHeader(MessageNumber, ParseHeaderFields(reply, ListModel->ExtraHeaderNames()));
    if (ListModel->HeaderTextSize() > HeaderTextLimit) {
        AbortSession(HeaderTextTooLargeText(HeaderTextLimit));
        return;
    }
    CurrentStepId = StepWaitList;
    MessageNumber = MessageNumber + 1;
    SendCommand(QStringLiteral("LIST ") + QString::number(MessageNumber) + CrLf);
}

QString Pop3Session::PipedTop(const CommandWindow::Command& command, const QString& reply)
{
    if (!IsOkReply(reply))
        return QStringLiteral("TOP nicht OK");
    LogNote(HeaderReadNote(command.Number));
    // A row appears once its header is there, so the rows reach the view complete and
    // in batches, and a session that ends early keeps every row it has read.
    const int position = ListModel->RowCount() + 1;
    ListModel->AddRow(position, command.Number, command.Size);
    ListModel->SetHeader(position, ParseHeaderFields(reply, ListModel->ExtraHeaderNames()));
    ShowRowCount();
    if (ListModel->HeaderTextSize() > HeaderTextLimit)
        return HeaderTextTooLargeText(HeaderTextLimit);
    return {};
}

QString Pop3Session::PipedCheckpoint(const CommandWindow::Command& command, const QString& reply)
{
    if (CheckpointConfirms(reply, command.Number, command.Size)) {
        LogNote(CheckpointNote(command.Number));
        return {};
    }
    Untrusted = true;
    return CheckpointMismatchText(Account.Server, command.Number);
}

void Pop3Session::EndOfListNoted(const QString& note)
{
    LogNote(note);
    ShowStatus(ListingCompleteStatus(ListingNotice));
    Connection->StopWatchdog();
    ListModel->AnnounceRows();
    View->SetButtonEnabled(SessionButton::Delete, true);
    ListDone = true;
    Q_EMIT ListingFinished();
    Q_EMIT Idle();
}

// ---------------------------------------------------------------- deletion

void Pop3Session::DeleteMarked()
{
    // A pass that started while another command waits for its reply would take that
    // reply for its own.
    if (Reader.Waiting())
        return;
    if (Untrusted) {
        Prompt->ShowError(QStringLiteral("Die Nachrichtenliste ist nicht verlässlich, weil die Antworten des Servers "
                                         "nicht mehr zu den Befehlen passten. Bitte lesen Sie das Konto neu ein, bevor "
                                         "Sie löschen."));
        return;
    }
    // The marks are read once, now, in display order; the pass deletes exactly these.
    const bool piped = PipeliningInUse();
    QList<CommandWindow::Command> deletions;
    for (int row = 1; row <= ListModel->RowCount(); ++row) {
        if (!ListModel->IsChecked(row))
            continue;
        const qint32 number = LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr));
        deletions.append({QStringLiteral("DELE ") + QString::number(number) + CrLf,
                          piped ? StepWaitDelePiped : StepWaitDele, number});
    }
    if (deletions.isEmpty()) {
        Prompt->ShowInfo(QStringLiteral("Sie haben keine Nachrichten zum Löschen markiert ..."));
        return;
    }
    ListDone = false;
    ListModel->SetMarksLocked(true);
    PassNumbers.clear();
    for (const CommandWindow::Command& c : deletions)
        PassNumbers.append(c.Number);
    Pipelined = Pipelined || piped;
    // A second pass would interleave its DELE commands with this one's.
    View->SetButtonEnabled(SessionButton::Delete, false);
    ShowStatus(QStringLiteral("Die markierten Mails werden gelöscht ..."));
    Window.SetBounds(piped ? PipeWindow : 1, PipelineWindowBytes);
    Window.Load(std::move(deletions));
    CurrentStepId = piped ? StepWaitNoopPiped : StepDeleteNext;
    SendCommand(QStringLiteral("NOOP") + CrLf);
}

void Pop3Session::StartDeletionWalk(const QString& reply)
{
    // Reading fast, a refused NOOP may be a reply that slipped: no DELE goes out.
    if (Account.FastReading && !IsOkReply(reply)) {
        AbortSession(NoopRefusedText(Account.Server));
        return;
    }
    if (Window.Size() == 0) {
        SendQuit();
        return;
    }
    CurrentStepId = Step(Window.At(0).Step);
    SendFromWindow();
}

void Pop3Session::DeleteAnswered(const QString& reply)
{
    const CommandWindow::Command& done = Window.Answer();
    if (!IsOkReply(reply)) {
        AbortSession(DeleteFailureText(done.Number));
        return;
    }
    LogNote(QStringLiteral("Nachricht wurde gelöscht"));
    if (Window.Finished())
        FinishWalk();
    else
        SendFromWindow();
}

QString Pop3Session::PipedDele(const CommandWindow::Command& command, const QString& reply)
{
    if (!IsOkReply(reply))
        return DeleteFailureText(command.Number);
    LogNote(QStringLiteral("Nachricht wurde gelöscht"));
    return {};
}

void Pop3Session::SendFromWindow()
{
    // Nothing was awaited before this batch, so nothing pending can belong to it.
    const bool wasIdle = Window.InFlight() == 0;
    const qsizetype first = Window.Sent();
    if (Window.Release() == 0)
        return;
    QByteArray batch;
    for (qsizetype i = first; i < Window.Sent(); ++i) {
        const CommandWindow::Command& c = Window.At(i);
        LogData->Append({QStringLiteral("--> SEND(") + QString::number(c.Step) + QStringLiteral("): "), c.Line},
                        ColorSent);
        batch += c.Line.toLatin1();
    }
    if (wasIdle)
        ExpectReply(false);
    Connection->ArmWatchdog();
    WriteToServer(batch);
}

void Pop3Session::FinishWalk()
{
    const bool listing = CurrentStepId == StepWaitTopPiped;
    Window.Clear();
    if (listing) {
        // The same resting state as after a lock-step listing.
        CurrentStepId = StepWaitList;
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    // Every DELE was accepted: only now may QUIT make the deletions happen. Reading
    // fast, the server first shows what it would keep.
    if (Account.FastReading) {
        CurrentStepId = StepWaitCheckList;
        SendCommand(QStringLiteral("LIST") + CrLf);
        return;
    }
    SendQuit();
}

void Pop3Session::CheckBeforeQuit(const QString& reply)
{
    QList<qint32> listed;
    for (int row = 1; row <= ListModel->RowCount(); ++row)
        listed.append(LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr)));
    QString failure = RemainingMismatch(reply, listed, PassNumbers);
    if (failure.isEmpty() && Reader.PendingSize() > 0)
        failure = QStringLiteral("nach der Liste kamen weitere Antworten");
    if (failure.isEmpty()) {
        LogNote(QStringLiteral("Kontrolle vor QUIT: genau die markierten Nachrichten sind zum Löschen vorgemerkt"));
        SendQuit();
        return;
    }
    CheckFailure = CheckBeforeQuitFailureText(Account.Server, failure);
    LogNote(CheckBeforeQuitNote(failure));
    CurrentStepId = StepWaitReset;
    SendCommand(QStringLiteral("RSET") + CrLf);
}

void Pop3Session::AfterReset(const QString& reply)
{
    if (!IsOkReply(reply)) {
        // Without QUIT the server keeps every message (RFC 1939), whatever it marked.
        AbortUntrusted(CheckFailure);
        return;
    }
    LogNote(QStringLiteral("Löschungen zurückgenommen"));
    CurrentStepId = StepWaitQuitAfterReset;
    SendCommand(QStringLiteral("QUIT") + CrLf);
}

void Pop3Session::AfterQuitWithoutDeleting(const QString&)
{
    AbortUntrusted(CheckFailure);
}

void Pop3Session::AbortUntrusted(const QString& reason)
{
    Untrusted = true;
    AbortSession(reason);
}

bool Pop3Session::TrackDeadline(qsizetype bytes)
{
    if (Deadline->Track(Reader.Waiting() && Reader.PendingSize() > 0, bytes))
        return true;
    AbortSession(ReplyTooSlowText(ReplyDeadline::StretchTicks));
    return false;
}

void Pop3Session::Cancel()
{
    if (IsIdle())
        return;
    const bool deleting = CurrentStepId / 1000 == 2;
    LogNote(deleting ? QStringLiteral("Vom Benutzer abgebrochen - die Verbindung wird ohne QUIT beendet, es wird "
                                      "nichts gelöscht")
                     : QStringLiteral("Vom Benutzer abgebrochen"));
    AbortSession(QString());
    ShowStatus(QStringLiteral("Abgebrochen"));
}

void Pop3Session::SendQuit()
{
    CurrentStepId = StepWaitQuit;
    SendCommand(QStringLiteral("QUIT") + CrLf);
}

void Pop3Session::ReadAgainAfterQuit(const QString&)
{
    Q_EMIT PassFinished();
    StartSession();
}

// ---------------------------------------------------------------- logout

void Pop3Session::Logout(bool readAgain)
{
    if (IsListBusy())
        return;
    // A preview still on its way: its reply would be taken for the answer to QUIT.
    if (Reader.Waiting())
        return;
    ReadAgainAfterLogout = readAgain;
    if (!IsConnected()) {
        FinishLogout();
        return;
    }
    CurrentStepId = StepWaitLogout;
    ShowStatus(QStringLiteral("Die Verbindung wird beendet ..."));
    SendCommand(QStringLiteral("QUIT") + CrLf);
}

void Pop3Session::LoggedOut(const QString&)
{
    FinishLogout();
}

void Pop3Session::FinishLogout()
{
    Connection->StopWatchdog();
    CloseConnection();
    CurrentStepId = StepIdle;
    if (ReadAgainAfterLogout && !Account.Server.isEmpty()) {
        StartSession();
        return;
    }
    View->SetButtonEnabled(SessionButton::Login, true);
    View->SetButtonEnabled(SessionButton::Delete, false);
    ShowStatus(QStringLiteral("Abgemeldet"));
    Q_EMIT Idle();
}

// ---------------------------------------------------------------- preview

bool Pop3Session::IsListBusy()
{
    if (ListDone)
        return false;
    Prompt->ShowInfo(QStringLiteral("Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."));
    return true;
}

void Pop3Session::RequestPreview()
{
    if (IsListBusy())
        return;
    const int row = View->SelectedRow();
    // No row picked, or a reply still on its way: sending now would mix two replies.
    if (row < 1 || row > ListModel->RowCount() || Reader.Waiting())
        return;
    MessageNumber = LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr));
    CurrentStepId = StepWaitPreview;
    SendCommand(QStringLiteral("TOP ") + QString::number(MessageNumber) + u' ' + QString::number(PreviewLines) + CrLf);
}

void Pop3Session::CollectPreview(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortSession(QStringLiteral("TOP nicht OK"));
        return;
    }
    View->ShowPreview(reply, PreviewCaption(View->WindowCaption(), PreviewLines, MessageNumber));
}
