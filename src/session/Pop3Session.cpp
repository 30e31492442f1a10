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
    {StepWaitLoginCapa, Multi, LineMax, {}, {}, &Pop3Session::ReadLoginCapabilities},
    {StepWaitUtf8, Line, LineMax, {}, {}, &Pop3Session::Utf8Answered},
    {StepWaitUser, Line, LineMax, u"Postfach nicht bekannt.", u"Postfachname akzeptiert", &Pop3Session::SendPass},
    {StepWaitPass, Line, LineMax,
     u"Postfach und/oder Passwort nicht korrekt - oder Mailbox wird gerade von einem anderen Client benutzt.",
     u"Passwort akzeptiert", &Pop3Session::AfterLogin},
    {StepWaitList, Line, LineMax, {}, {}, &Pop3Session::ReadMessageInfo},
    {StepWaitTop, Multi, ReplyReader::HeaderLimit, {}, {}, &Pop3Session::CollectTop, nullptr, true},
    {StepWaitPipeCapa, Multi, LineMax, {}, {}, &Pop3Session::ActOnCapa},
    {StepWaitListAll, Multi, ReplyReader::ListingLimit, {}, {}, &Pop3Session::ActOnListAll},
    {StepWaitUidl, Multi, ReplyReader::ListingLimit, {}, {}, &Pop3Session::ActOnUidl},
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
    {StepWaitRelease, Line, LineMax, {}, u"Verbindung wurde abgebaut", &Pop3Session::Released},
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
    , SignIn(*this)
    , Listing(*this)
    , Pass(*this)
    , Away(*this)
    , Deadline(new ReplyTimer(this))
{
    connect(Deadline, &ReplyTimer::TooLong, this,
            [this] { AbortSession(ReplyIncompleteText(ReplyDeadline::ReplyTicks)); });
    connect(Connection, &Pop3Connection::BlockArrived, this, &Pop3Session::DispatchReply);
    connect(Connection, &Pop3Connection::Encrypted, this,
            [this](const QString& description) { SignIn.OnEncrypted(description); });
    connect(Connection, &Pop3Connection::PeerClosed, this, &Pop3Session::OnPeerClosed);
    connect(Connection, &Pop3Connection::Failed, this, &Pop3Session::OnFailed);
    connect(Connection, &Pop3Connection::WatchdogTicked, this, [this](int ticks) { View->SetTickBarValue(ticks); });
    connect(Connection, &Pop3Connection::TimedOut, this, [this] {
        Listing.NoteTimeout();
        AbortSession(SignIn.TimeoutText());
    });
    connect(Connection, &Pop3Connection::Note, this, &Pop3Session::LogNote);
    connect(Connection, &Pop3Connection::Status, this, &Pop3Session::ShowStatus);
    connect(Connection, &Pop3Connection::Insecure, this,
            [this](const QString& reason) { SignIn.AbortInsecure(reason); });
    // The user's own decision needs no further box.
    connect(Connection, &Pop3Connection::TrustDeclined, this, [this] { AbortSession(QString()); });
    connect(Connection, &Pop3Connection::ClosedWhileTrustAsked, this, [this] { SignIn.ClosedWhileTrustAsked(); });
    connect(Connection, &Pop3Connection::TlsOnPlainConnection, this,
            [this] { AbortSession(TlsOnPlainText(Account.Server, Account.Port)); });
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

bool Pop3Session::StartSession(const LoginData& login)
{
    Account = login;
    return StartSession();
}

bool Pop3Session::StartSession()
{
    // Whatever errand was set up and did not start, a session started from outside
    // reads the mailbox.
    Away.Reset();
    return OpenSession();
}

bool Pop3Session::OpenSession()
{
    const bool online = NetConn->IsNetConnectOnline();
    const bool viaModem = NetConn->IsNetConnectViaModem();
    if (DecideConnectAction(online, viaModem) == ConnectAction::Proceed) {
        Dialled = false;
    } else if (!NetConn->NetAutoDial(DialParent, NetDialForceOnline)) {
        Prompt->ShowError(QStringLiteral("Keine Verbindung ins Internet!"));
        return false;
    } else {
        Dialled = true;
    }

    View->SetWindowCaption(WindowCaptionText(ProgramName(), Account.Server, Account.Mailbox));
    // A session for an errand acts on the list on screen; any other reads it anew,
    // and the marks go with the messages.
    if (!Away.KeepsList()) {
        Listing.KeepMarks();
        ListModel->Clear();
        ListModel->SetSorted(false);
    }
    View->SetButtonEnabled(SessionButton::Login, false);
    // Until the session waits for the user again, a deletion could only wait.
    View->SetButtonEnabled(SessionButton::Delete, false);
    ListDone = false;
    // Whatever the old connection still has in flight belongs to no one now.
    Reader.Clear();
    View->SetEncryption(QString());
    PipeliningOffered = false;
    Pipelined = false;
    Untrusted = false;
    Listing.Reset();
    Pass.Reset();
    Deadline->Stop();
    Window.Clear();
    Connection->ArmWatchdog();
    CurrentStepId = StepWaitGreeting;
    ShowStatus(QStringLiteral("Anmeldung an das Mailkonto läuft ..."));
    Q_EMIT Busy();
    Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    Connection->Open(Account.Server, Account.Port, Account.Security);
    ShowStatus(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    AppendLog(QString(90, u'_') + CrLf, ColorNote);
    AppendLog(QStringLiteral("--> Connecting to ") + Account.Server + QStringLiteral(", Port ")
                  + QString::number(Account.Port) + CrLf + CrLf,
              ColorSent);
    return true;
}

void Pop3Session::CloseConnection()
{
    Reader.Clear();
    View->SetEncryption(QString());
    Connection->Close();
}

void Pop3Session::EndConnection()
{
    Connection->StopWatchdog();
    CloseConnection();
    CurrentStepId = StepIdle;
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
        const bool implicitTls = Account.Security == ConnectionSecurity::SslTls;
        SignIn.AbortInsecure(EncryptionFailedText(server, Account.Port, Connection->ErrorString(), implicitTls));
        return;
    }
    if (!Connection->WasConnected()) {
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
    const bool releasing = CurrentStepId == StepWaitRelease;
    CloseConnection();
    if (loggingOut && waiting) {
        // The server went before it answered QUIT; the session is over all the same.
        FinishLogout();
        return;
    }
    if (releasing && waiting) {
        Away.Released(QString());
        return;
    }
    // A server that hangs up while we wait would otherwise leave the session hanging;
    // one that closes while the user decides is said at once, and the list stays.
    if (waiting)
        AbortSession(PeerClosedText(Account.Server, quitting));
    else if (ListDone && CurrentStepId != StepIdle)
        Away.NoteDropped(QString());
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
        // A server's last word before it ends an idle session (RFC 2449's time-outs,
        // "-ERR Session timed out"): the session is over, the list and marks stay.
        if (ListDone && data.startsWith(u"-ERR") && data.indexOf(CrLf) == data.size() - 2) {
            Away.NoteDropped(data);
            return;
        }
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
    const QString reply = Reader.TakeReply();
    // One command, one reply: once commands have gone out ahead of their replies, more
    // than that means an earlier reply was taken for the wrong command.
    if (Pipelined && Reader.PendingSize() > 0) {
        AbortUntrusted(QStringLiteral("Der Server ") + Account.Server
                       + QStringLiteral(" hat mehr Antworten geschickt, als Befehle gesendet wurden. "
                                        "Die Verbindung wird abgebrochen, es wird nichts gelöscht."));
        return;
    }
    ActOnReply(reply);
}

void Pop3Session::ActOnReply(const QString& reply)
{
    const StepRule* rule = RuleOf(CurrentStepId);
    if (!rule || !rule->Handler)
        return;
    if (!rule->Failure.isEmpty() && !IsOkReply(reply)) {
        const bool login = CurrentStepId <= StepWaitPass;
        AbortSession(login ? LoginRefusedText(rule->Failure, reply) : rule->Failure.toString());
        return;
    }
    if (!rule->Note.isEmpty())
        LogNote(rule->Note.toString());
    (this->*rule->Handler)(reply);
}

void Pop3Session::Ignore(const QString&) {}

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
    // A fast listing cut short keeps the rows a checkpoint confirmed.
    if (CurrentStepId == StepWaitTopPiped && !Window.Finished())
        ListModel->KeepFirstRows(VerifiedRows);
    Window.Clear();
    Away.Reset();
    View->SetButtonEnabled(SessionButton::Login, true);
    // Rows with ids can still be deleted by a session of their own.
    View->SetButtonEnabled(SessionButton::Delete, Away.CanWorkWithoutSession());
    ListModel->SetMarksLocked(false);
    ListModel->AnnounceRows();
    ListDone = true;
    ShowStatus(QStringLiteral("Abbruch wegen Fehler"));
    if (!message.isEmpty())
        Prompt->ShowError(message);
    Q_EMIT SessionAborted();
    Q_EMIT Idle();
}

// ---------------------------------------------------------------- walks of commands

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
        Listing.EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    Pass.AllDeleted();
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
    // The listing is complete and nothing is marked on the server: only the goodbye
    // is cut short.
    if (CurrentStepId == StepWaitRelease) {
        Away.Released(QString());
        return;
    }
    // The steps of a deletion pass are numbered 2000 and up.
    LogNote(CancelNote(CurrentStepId / 1000 == 2));
    AbortSession(QString());
    ShowStatus(QStringLiteral("Abgebrochen"));
}

// ---------------------------------------------------------------- waiting

bool Pop3Session::IsListBusy()
{
    if (ListDone)
        return false;
    Prompt->ShowInfo(QStringLiteral("Bitte warten Sie, bis die Liste komplett eingelesen wurde ..."));
    return true;
}

QString Pop3Session::DeletionRefusal() const
{
    if (Untrusted)
        return UntrustedListText();
    if (!IsConnected() && !Away.CanWorkWithoutSession())
        return DetachedFlow::NoSessionText();
    return {};
}
