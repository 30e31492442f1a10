#include "Pop3Session.h"

#include "NetConnection.h"
#include "ProtocolLog.h"
#include "AppIdentity.h"
#include "TextUtil.h"

#include <QHash>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <optional>

namespace {

const QString CrLf = QStringLiteral("\r\n");

class NullView final : public SessionView
{
public:
    void SetStatusText(const QString&) override {}
    QString WindowCaption() const override { return Caption; }
    void SetWindowCaption(const QString& caption) override { Caption = caption; }
    void SetListCaption(const QString&) override {}
    void SetButtonEnabled(SessionButton, bool) override {}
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
    bool AskTrustCertificate(const CertificateCheck&) override { return false; }
};

class MemoryTrustStore final : public CertificateTrustStore
{
public:
    QString TrustedFingerprint(const QString& server, int port) const override
    {
        return Trusted.value(server.toLower() + u':' + QString::number(port));
    }
    void RememberFingerprint(const QString& server, int port, const QString& sha256) override
    {
        Trusted.insert(server.toLower() + u':' + QString::number(port), sha256);
    }
    QHash<QString, QString> Trusted;
};

const QString PasswordNotSent = QStringLiteral("Das Passwort wurde nicht gesendet.");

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

bool IsKnownStep(qint32 step)
{
    switch (step) {
    case Pop3Session::StepWaitGreeting:
    case Pop3Session::StepWaitUser:
    case Pop3Session::StepWaitPass:
    case Pop3Session::StepWaitList:
    case Pop3Session::StepWaitTop:
    case Pop3Session::StepWaitCapa:
    case Pop3Session::StepWaitStls:
    case Pop3Session::StepWaitHandshake:
    case Pop3Session::StepDeleteNext:
    case Pop3Session::StepWaitDele:
    case Pop3Session::StepWaitQuit:
    case Pop3Session::StepWaitLogout:
    case Pop3Session::StepWaitPreview:
    case Pop3Session::StepWaitPipeCapa:
    case Pop3Session::StepWaitListAll:
    case Pop3Session::StepWaitTopPiped:
    case Pop3Session::StepWaitNoopPiped:
    case Pop3Session::StepWaitDelePiped:
        return true;
    default:
        return false;
    }
}

// The size a listing line gives: the number its last blank-separated field begins
// with, rounded half to even; the line must have at least one blank.
std::optional<qint32> ListedSize(const QString& line)
{
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    if (lastBlank < 0)
        return std::nullopt;
    const qint64 size = RoundHalfEven(LeadingNumber(line.mid(lastBlank + 1)));
    return qint32(std::clamp<qint64>(size, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Whether a CAPA reply names a capability: the first word of one of its lines.
bool OffersCapability(const QString& reply, QStringView name)
{
    if (!IsOkReply(reply))
        return false;
    const QString text = ReplyReader::MessageText(reply);
    for (QStringView line : QStringView(text).split(CrLf)) {
        if (TrimBlanks(line).split(u' ').front().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DeleteFailureText(qint32 row)
{
    return QStringLiteral("Nachricht ") + QString::number(row) + QStringLiteral(" ließ sich nicht löschen!");
}

} // namespace

const Pop3Session::StatusStep Pop3Session::StatusSteps[] = {
    {StepWaitGreeting, u"Host antwortet nicht", u"Verbindung zum Server steht", &Pop3Session::AfterGreeting},
    {StepWaitUser, u"Postfach nicht bekannt.", u"Postfachname akzeptiert", &Pop3Session::SendPass},
    {StepWaitPass,
     u"Postfach und/oder Passwort nicht korrekt - oder Mailbox wird gerade von einem anderen Client benutzt.",
     u"Passwort akzeptiert", &Pop3Session::AfterLogin},
    // The failure text names the row (DeleteFailureText).
    {StepWaitDele, {}, u"Nachricht wurde gelöscht", &Pop3Session::DeleteNext},
    {StepWaitQuit, u"Problem bei der Übernahme der Löschungen.", u"Verbindung wurde abgebaut", &Pop3Session::StartSession},
};

Pop3Session::Pop3Session(NetConnection* net, QObject* parent)
    : QObject(parent)
    , NetConn(net)
    , FallbackView(std::make_unique<NullView>())
    , FallbackPrompter(std::make_unique<NullPrompter>())
    , FallbackTrust(std::make_unique<MemoryTrustStore>())
    , Trust(FallbackTrust.get())
    , View(FallbackView.get())
    , Prompt(FallbackPrompter.get())
    , ListModel(new MessageListModel(this))
    , LogData(new ProtocolLog(this))
    , Tick(new QTimer(this))
    , Pop3Sock(new QSslSocket(this))
{
    Tick->setInterval(1000);
    Tick->setTimerType(Qt::CoarseTimer);
    connect(Tick, &QTimer::timeout, this, &Pop3Session::OnTick);
    WireSocket();
}

Pop3Session::~Pop3Session()
{
    Reader.Clear();
    Pop3Sock->disconnect(this);
    Pop3Sock->abort();
}

void Pop3Session::SetView(SessionView* view)
{
    View = view ? view : FallbackView.get();
}

void Pop3Session::SetPrompter(Prompter* prompter)
{
    Prompt = prompter ? prompter : FallbackPrompter.get();
}

void Pop3Session::SetTrustStore(CertificateTrustStore* store)
{
    Trust = store ? store : FallbackTrust.get();
}

void Pop3Session::SetTickInterval(int milliseconds)
{
    Tick->setInterval(milliseconds);
}

bool Pop3Session::WatchdogRunning() const
{
    return Tick->isActive();
}

bool Pop3Session::IsConnected() const
{
    return Connected && Pop3Sock->state() == QAbstractSocket::ConnectedState;
}

bool Pop3Session::IsEncrypted() const
{
    return IsConnected() && Pop3Sock->isEncrypted();
}

// ---------------------------------------------------------------- connecting

void Pop3Session::StartSession()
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

    View->SetWindowCaption(ProgramName() + QStringLiteral(" - ") + Pop3Server.toUpper()
                           + QStringLiteral(" für ") + MailboxName.toUpper());
    ListModel->Clear();
    ListModel->SetSorted(false);
    View->SetButtonEnabled(SessionButton::Login, false);
    ListComplete = false;
    ResetSocket();
    PipeliningOffered = false;
    PipeTodo.clear();
    ArmWatchdog();
    Step = StepWaitGreeting;
    ShowStatus(QStringLiteral("Anmeldung an das Mailkonto läuft ..."));
    Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    // Every session starts from the system's trusted certificates; an exception the
    // user allowed for an earlier connection does not carry over.
    Pop3Sock->setSslConfiguration(QSslConfiguration::defaultConfiguration());
    Pop3Sock->ignoreSslErrors(QList<QSslError>());
    const quint16 port = quint16(std::clamp(Pop3Port, 0, 65535));
    // With SSL/TLS the greeting arrives only once the handshake is done: the socket
    // hands out nothing before that.
    if (Security == ConnectionSecurity::SslTls)
        Pop3Sock->connectToHostEncrypted(Pop3Server, port);
    else
        Pop3Sock->connectToHost(Pop3Server, port);
    ShowStatus(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    AppendLog(QString(90, u'_') + CrLf, ColorNote);
    AppendLog(QStringLiteral("--> Connecting to ") + Pop3Server + QStringLiteral(", Port ")
                  + QString::number(Pop3Port) + CrLf + CrLf,
              ColorSent);
}

void Pop3Session::WireSocket()
{
    connect(Pop3Sock, &QIODevice::readyRead, this, &Pop3Session::OnReadyRead);
    connect(Pop3Sock, &QAbstractSocket::connected, this, &Pop3Session::OnConnected);
    connect(Pop3Sock, &QSslSocket::encrypted, this, &Pop3Session::OnEncrypted);
    // Direct: the errors can only be ignored from inside this signal. A certificate
    // the user has to judge pauses the handshake instead, until the answer is in.
    Pop3Sock->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    connect(Pop3Sock, &QSslSocket::sslErrors, this, &Pop3Session::OnSslErrors);
    // An error can be raised inside connectToHost itself, and the end of the stream is
    // seen inside a read; neither may be acted on in the middle of that call. So both
    // are handled a moment later, and only if they still concern the connection they
    // were raised on: a new session may have started in between.
    connect(Pop3Sock, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        QMetaObject::invokeMethod(
            this,
            [this, error, connection = ConnectionSerial] {
                if (connection == ConnectionSerial)
                    OnSocketError(error);
            },
            Qt::QueuedConnection);
    });
    connect(Pop3Sock, &QAbstractSocket::disconnected, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this, connection = ConnectionSerial] {
                if (connection == ConnectionSerial)
                    OnPeerClosed();
            },
            Qt::QueuedConnection);
    });
}

void Pop3Session::ResetSocket()
{
    // Whatever the old connection still has in flight belongs to no one now.
    Reader.Clear();
    Connected = false;
    View->SetEncryption(QString());
    // Aborting may report the end of the old connection at once; that report must
    // still carry the old connection's number.
    Pop3Sock->abort();
    ++ConnectionSerial;
}

void Pop3Session::CloseConnection()
{
    ResetSocket();
}

void Pop3Session::OnConnected()
{
    Connected = true;
    Pop3Sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QString Pop3Session::ConnectFailureText(QAbstractSocket::SocketError error) const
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

void Pop3Session::OnSocketError(QAbstractSocket::SocketError error)
{
    // The end of the stream is handled where the socket says it is disconnected.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    // Only an error of the connection we are waiting on matters. While the user
    // judges a certificate, the answer decides; the state is looked at after it.
    if (!Reader.Waiting() || TrustQuestionOpen)
        return;
    if (Connected && (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
                      || error == QAbstractSocket::SslInvalidUserDataError)) {
        AbortInsecure(QStringLiteral("Die verschlüsselte Verbindung zum Server ") + Pop3Server
                      + QStringLiteral(", Port ") + QString::number(Pop3Port)
                      + QStringLiteral(" kam nicht zustande (") + Pop3Sock->errorString() + QStringLiteral(")."));
        return;
    }
    if (!Connected) {
        if (Pop3Server.trimmed().isEmpty()) {
            AbortSession(QStringLiteral("Keine Verbindung möglich: Es wurde kein Servername angegeben."));
            return;
        }
        AbortSession(ConnectFailureText(error));
        return;
    }
    AbortSession(QStringLiteral("Die Verbindung zum Server ") + Pop3Server
                 + QStringLiteral(" ist gestört (") + Pop3Sock->errorString() + QStringLiteral(")."));
}

// ---------------------------------------------------------------- receiving

void Pop3Session::OnPeerClosed()
{
    if (TrustQuestionOpen)
        return;
    // A reply may have come in just before the close: it is handled first.
    if (Pop3Sock->bytesAvailable() > 0)
        OnReadyRead();
    const bool waiting = Reader.Waiting();
    const bool loggingOut = Step == StepWaitLogout;
    const bool quitting = Step == StepWaitQuit;
    ResetSocket();
    if (loggingOut && waiting) {
        // The server went before it answered QUIT; the session is over all the same.
        FinishLogout();
        return;
    }
    // A server that hangs up while we wait would otherwise leave the session hanging;
    // one that closes an idle connection is noticed at the next command.
    if (waiting && quitting)
        // QUIT may have reached the server and committed the deletions, or not; only
        // reading the mailbox again can tell.
        AbortSession(QStringLiteral("Der Server ") + Pop3Server
                     + QStringLiteral(" hat die Verbindung beendet, ohne QUIT zu bestätigen. Ob die Löschungen "
                                      "übernommen wurden, zeigt erst das erneute Einlesen des Kontos."));
    else if (waiting)
        AbortSession(QStringLiteral("Der Server ") + Pop3Server
                     + QStringLiteral(" hat die Verbindung unerwartet beendet."));
}

void Pop3Session::OnReadyRead()
{
    const qint64 available = Pop3Sock->bytesAvailable();
    if (available <= 0)
        return;
    if (ReadBuffer.size() < available)
        ReadBuffer.resize(available);
    const qint64 got = Pop3Sock->read(ReadBuffer.data(), available);
    if (got > 0)
        DispatchReply(QString::fromLatin1(ReadBuffer.constData(), got));
}

void Pop3Session::DispatchReply(const QString& data)
{
    // Several commands may be on their way at once: that has its own way of reading.
    if (Step == StepWaitTopPiped || Step == StepWaitDelePiped) {
        DispatchPipelined(data);
        return;
    }
    StopWatchdog();
    LogData->Append({QStringLiteral("<-- RECEIVED: "), data}, ColorReceived);

    if (Step == StepIdle)
        return;
    if (!IsKnownStep(Step)) {
        AbortSession(QStringLiteral("Unbekannter Step: ") + QString::number(Step));
        return;
    }
    // Data nobody asked for (after the end of the list, after a preview) is only
    // logged: judging it as the answer to an earlier command could add rows or
    // delete the wrong message.
    if (!Reader.Waiting())
        return;

    const ReplyReader::Result result = Reader.Feed(data);
    if (result == ReplyReader::Result::TooLong) {
        AbortSession(TooLongText());
        return;
    }
    // Every block of a header or preview reply after its "+OK" line is noted.
    if ((Step == StepWaitTop || Step == StepWaitPreview) && Reader.HasStatusLine() && Reader.StatusOk())
        LogNote(MultiLineNote());
    if (result == ReplyReader::Result::NeedMore) {
        // A reply that is still incomplete keeps the session waiting for the server, so
        // silence from here on is timed like silence after a command.
        ArmWatchdog();
        return;
    }
    ActOnReply(Reader.TakeReply());
}

QString Pop3Session::TooLongText() const
{
    const qsizetype limit = Reader.PassedLimit();
    const bool megabytes = limit >= (1 << 20);
    return QStringLiteral("Die Antwort des Servers ist zu lang (mehr als ")
           + QString::number(megabytes ? limit >> 20 : limit >> 10)
           + (megabytes ? QStringLiteral(" MB") : QStringLiteral(" KB"))
           + QStringLiteral("). Die Verbindung wird abgebrochen, es wird nichts gelöscht.");
}

void Pop3Session::ActOnReply(const QString& reply)
{
    for (const StatusStep& s : StatusSteps) {
        if (s.Step != Step)
            continue;
        if (!IsOkReply(reply)) {
            AbortSession(Step == StepWaitDele ? DeleteFailureText(MsgNr) : s.Failure.toString());
            return;
        }
        LogNote(s.Note.toString());
        (this->*s.Next)();
        return;
    }
    switch (Step) {
    case StepWaitList:
        ReadMessageInfo(reply);
        return;
    case StepWaitTop:
        CollectTop(reply);
        return;
    case StepDeleteNext:
        // The answer to the NOOP that opens a deletion pass.
        DeleteNext();
        return;
    case StepWaitCapa:
        ReadCapabilities(reply);
        return;
    case StepWaitStls:
        BeginStartTls(reply);
        return;
    case StepWaitLogout:
        LogNote(QStringLiteral("Verbindung wurde abgebaut"));
        FinishLogout();
        return;
    case StepWaitPreview:
        CollectPreview(reply);
        return;
    case StepWaitPipeCapa:
        ActOnCapa(reply);
        return;
    case StepWaitListAll:
        ActOnListAll(reply);
        return;
    case StepWaitNoopPiped:
        // The answer to the NOOP that opens a pipelined deletion pass.
        StartPipedDeletion();
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- encryption

void Pop3Session::AfterGreeting()
{
    if (Security != ConnectionSecurity::StartTls) {
        SendUser();
        return;
    }
    Step = StepWaitCapa;
    SendCommand(QStringLiteral("CAPA") + CrLf);
}

void Pop3Session::AbortInsecure(const QString& reason)
{
    LogNote(QStringLiteral("Keine verschlüsselte Verbindung - Anmeldung abgebrochen, Passwort nicht gesendet"));
    AbortSession(reason + u' ' + PasswordNotSent);
}

void Pop3Session::ReadCapabilities(const QString& reply)
{
    if (!OffersCapability(reply, u"STLS")) {
        AbortInsecure(QStringLiteral("Der Server ") + Pop3Server
                      + QStringLiteral(" bietet keine verschlüsselte Anmeldung mit STARTTLS an."));
        return;
    }
    LogNote(QStringLiteral("Server bietet STARTTLS an"));
    Step = StepWaitStls;
    SendCommand(QStringLiteral("STLS") + CrLf);
}

void Pop3Session::BeginStartTls(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortInsecure(QStringLiteral("Der Server ") + Pop3Server + QStringLiteral(" hat STARTTLS abgelehnt: ")
                      + StripTrailingCrLf(reply).trimmed());
        return;
    }
    LogNote(QStringLiteral("Verschlüsselung wird ausgehandelt"));
    Step = StepWaitHandshake;
    // Whatever came in plain text after the "+OK" may have been put there by someone
    // in between; only what arrives encrypted counts.
    Pop3Sock->readAll();
    Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit);
    ArmWatchdog();
    Pop3Sock->startClientEncryption();
}

void Pop3Session::OnEncrypted()
{
    const QSslCipher cipher = Pop3Sock->sessionCipher();
    const QString description = cipher.protocolString() + QStringLiteral(", ") + cipher.name();
    AppendLog(QStringLiteral("--> TLS: ") + description + CrLf + CrLf, ColorSent);
    View->SetEncryption(description);
    if (Step == StepWaitHandshake)
        SendUser();
}

void Pop3Session::OnSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = Pop3Sock->peerCertificate();
    if (certificate.isNull()) {
        // Nothing the user could look at and trust.
        QMetaObject::invokeMethod(
            this,
            [this, connection = ConnectionSerial] {
                if (connection == ConnectionSerial)
                    AbortInsecure(QStringLiteral("Der Server ") + Pop3Server
                                  + QStringLiteral(" hat kein Zertifikat vorgelegt."));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString fingerprint = Sha256Fingerprint(certificate);
    const QString trusted = Trust->TrustedFingerprint(Pop3Server, Pop3Port);
    if (fingerprint == trusted) {
        // Exactly the errors of exactly the certificate the user trusted before.
        Pop3Sock->ignoreSslErrors(errors);
        LogNote(QStringLiteral("Zertifikat wie gespeichert vertraut (SHA-256 ") + fingerprint
                + QStringLiteral(")"));
        return;
    }
    // The socket stays paused; the question is asked once this signal is over, never
    // from inside the socket's own handler.
    StopWatchdog();
    QMetaObject::invokeMethod(
        this,
        [this, errors, connection = ConnectionSerial,
         check = DescribeCertificate(Pop3Server, Pop3Port, certificate, errors, trusted)] {
            if (connection == ConnectionSerial)
                AskCertificateTrust(check, errors);
        },
        Qt::QueuedConnection);
}

void Pop3Session::AskCertificateTrust(const CertificateCheck& check, const QList<QSslError>& errors)
{
    LogNote(QStringLiteral("Zertifikat nicht bestätigt: ") + check.Reasons.join(u' '));
    ShowStatus(QStringLiteral("Das Zertifikat des Servers muss geprüft werden ..."));
    const quint64 connection = ConnectionSerial;
    TrustQuestionOpen = true;
    const bool trusted = Prompt->AskTrustCertificate(check);
    TrustQuestionOpen = false;
    if (connection != ConnectionSerial)
        return; // the session was ended or replaced meanwhile
    if (!trusted) {
        LogNote(QStringLiteral("Zertifikat nicht vertraut - Anmeldung abgebrochen, Passwort nicht gesendet"));
        // The user's own decision needs no further box.
        AbortSession(QString());
        return;
    }
    if (Pop3Sock->state() != QAbstractSocket::ConnectedState) {
        AbortInsecure(QStringLiteral("Der Server ") + Pop3Server
                      + QStringLiteral(" hat die Verbindung beendet, während das Zertifikat geprüft wurde."));
        return;
    }
    Trust->RememberFingerprint(Pop3Server, Pop3Port, check.Sha256);
    LogNote(QStringLiteral("Zertifikat vom Benutzer als vertrauenswürdig gespeichert (SHA-256 ") + check.Sha256
            + QStringLiteral(")"));
    ShowStatus(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    ArmWatchdog();
    Pop3Sock->ignoreSslErrors(errors);
    Pop3Sock->resume();
}

void Pop3Session::SendUser()
{
    // The mailbox name and then the password go out on an encrypted channel only,
    // whatever path led here.
    if (Security != ConnectionSecurity::None && !Pop3Sock->isEncrypted()) {
        AbortInsecure(QStringLiteral("Die Verbindung zum Server ") + Pop3Server
                      + QStringLiteral(" ist nicht verschlüsselt."));
        return;
    }
    Step = StepWaitUser;
    SendCommand(QStringLiteral("USER ") + MailboxName + CrLf);
}

void Pop3Session::SendPass()
{
    Step = StepWaitPass;
    SendCommand(QStringLiteral("PASS ") + MailboxPassword + CrLf);
}

void Pop3Session::StartListing()
{
    ReplyBuffer.clear();
    Step = StepWaitList;
    MsgNr = 1;
    SendCommand(QStringLiteral("LIST 1") + CrLf);
}

void Pop3Session::ReadMessageInfo(const QString& reply)
{
    // At least two fields when split at single blanks, that is at least one blank; the
    // size is the number the last field begins with.
    const std::optional<qint32> size = ListedSize(StripTrailingCrLf(reply));
    if (!IsOkReply(reply) || !size) {
        EndOfList();
        return;
    }
    const qint32 n = MsgNr;
    LogNote(QStringLiteral("Info über Nachricht ") + QString::number(n) + QStringLiteral(" eingelesen"));
    ListModel->AddRow(n, n, *size);
    ShowRowCount();
    ReplyBuffer.clear();
    Step = StepWaitTop;
    SendCommand(QStringLiteral("TOP ") + QString::number(n) + QStringLiteral(" 0") + CrLf);
}

void Pop3Session::EndOfList()
{
    EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht (Trotz ''-ERR'' ist dies KEIN Fehler!)"));
}

void Pop3Session::EndOfListNoted(const QString& note)
{
    LogNote(note);
    ShowStatus(QStringLiteral("Konto komplett eingelesen"));
    StopWatchdog();
    ListModel->AnnounceRows();
    View->SetButtonEnabled(SessionButton::Delete, true);
    ListComplete = true;
}

QString Pop3Session::MultiLineNote() const
{
    if (Step == StepWaitTop)
        return QStringLiteral("Kopf der Nachricht ") + QString::number(MsgNr) + QStringLiteral(" eingelesen");
    return QStringLiteral("Kopf und etwas Text der Nachricht ") + QString::number(MsgNr)
           + QStringLiteral(" eingelesen");
}

void Pop3Session::CollectTop(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortSession(QStringLiteral("TOP nicht OK"));
        return;
    }
    ReplyBuffer = reply;
    ListModel->SetHeader(MsgNr, ParseHeaderFields(ReplyBuffer, ListModel->ExtraHeaderNames()));
    Step = StepWaitList;
    MsgNr = MsgNr + 1;
    SendCommand(QStringLiteral("LIST ") + QString::number(MsgNr) + CrLf);
}

void Pop3Session::CollectPreview(const QString& reply)
{
    if (!IsOkReply(reply)) {
        AbortSession(QStringLiteral("TOP nicht OK"));
        return;
    }
    ReplyBuffer = reply;
    View->ShowPreview(ReplyBuffer, View->WindowCaption() + QStringLiteral(", erste (max.) ")
                                       + QString::number(PreviewLines)
                                       + QStringLiteral(" Zeilen der Nachricht ") + QString::number(MsgNr));
}

// ---------------------------------------------------------------- command channel

void Pop3Session::SendCommand(const QString& line)
{
    const QString prefix = QStringLiteral("--> SEND(") + QString::number(Step) + QStringLiteral("): ");
    if (line.left(4).compare(QStringLiteral("pass"), Qt::CaseInsensitive) != 0)
        LogData->Append({prefix, line}, ColorSent);
    else
        LogData->Append({prefix, QStringLiteral("PASS <hidden>\r\n")}, ColorSent);
    ArmWatchdog();
    if (!WriteToServer(line.toLatin1()))
        return;
    // Anything left over from before this command cannot be part of its reply.
    ExpectReply(false);
}

bool Pop3Session::WriteToServer(const QByteArray& bytes)
{
    if (Pop3Sock->state() != QAbstractSocket::ConnectedState || Pop3Sock->write(bytes) < 0) {
        AbortSession(QStringLiteral("Die Verbindung zum Server besteht nicht mehr. "
                                    "Bitte melden Sie sich erneut an."));
        return false;
    }
    // Sent now rather than at the next round of the event loop.
    Pop3Sock->flush();
    return true;
}

void Pop3Session::ShowRowCount()
{
    View->SetListCaption(QStringLiteral("Nachrichtenübersicht (") + QString::number(ListModel->RowCount())
                         + u')');
}

void Pop3Session::ExpectReply(bool keepPending)
{
    // What the reply to the command of the current step looks like, and how long it
    // may grow.
    if (Step == StepWaitTop || Step == StepWaitTopPiped)
        Reader.Expect(ReplyReader::Shape::MultiLine, ReplyReader::HeaderLimit, keepPending);
    else if (Step == StepWaitPipeCapa || Step == StepWaitCapa)
        Reader.Expect(ReplyReader::Shape::MultiLine, ReplyReader::LineLimit, keepPending);
    else if (Step == StepWaitListAll)
        Reader.Expect(ReplyReader::Shape::MultiLine, ReplyReader::ListingLimit, keepPending);
    else if (Step == StepWaitPreview)
        Reader.Expect(ReplyReader::Shape::MultiLine, ReplyReader::PreviewLimit, keepPending);
    else
        Reader.Expect(ReplyReader::Shape::Line, ReplyReader::LineLimit, keepPending);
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

// ---------------------------------------------------------------- watchdog

void Pop3Session::ArmWatchdog()
{
    WatchdogTicks = 0;
    Tick->start();
    View->SetTickBarValue(0);
}

void Pop3Session::StopWatchdog()
{
    Tick->stop();
    View->SetTickBarValue(0);
}

void Pop3Session::OnTick()
{
    WatchdogTicks = WatchdogTicks + 1;
    View->SetTickBarValue(WatchdogTicks);
    if (WatchdogTicks >= WatchdogLimit) {
        StopWatchdog();
        AbortSession(QStringLiteral("Keine Antwort seit ") + QString::number(WatchdogLimit)
                     + QStringLiteral(" sec. Die Verbindung wird daher abgebrochen."));
    }
}

void Pop3Session::AbortSession(const QString& message)
{
    StopWatchdog();
    // Closed before the box opens, so nothing can arrive while it is up.
    ResetSocket();
    View->SetButtonEnabled(SessionButton::Login, true);
    View->SetButtonEnabled(SessionButton::Delete, false);
    ListModel->AnnounceRows();
    ListComplete = true;
    ShowStatus(QStringLiteral("Abbruch wegen Fehler"));
    if (!message.isEmpty())
        Prompt->ShowError(message);
}

// ---------------------------------------------------------------- deletion

void Pop3Session::DeleteMarked()
{
    // A pass that started while another command waits for its reply would take that
    // reply for its own.
    if (Reader.Waiting())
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
    View->SetButtonEnabled(SessionButton::Delete, false);
    ShowStatus(QStringLiteral("Die markierten Mails werden gelöscht ..."));
    MsgNr = 0;
    Step = PipeliningInUse() ? StepWaitNoopPiped : StepDeleteNext;
    SendNoop();
}

void Pop3Session::SendNoop()
{
    SendCommand(QStringLiteral("NOOP") + CrLf);
}

void Pop3Session::DeleteNext()
{
    // The pass walks the rows in display order; MsgNr is the row, the number sent is
    // the one the row shows.
    do
        MsgNr = MsgNr + 1;
    while (MsgNr <= ListModel->RowCount() && !ListModel->IsChecked(MsgNr));
    if (MsgNr > ListModel->RowCount()) {
        Step = StepWaitQuit;
        SendCommand(QStringLiteral("QUIT") + CrLf);
        return;
    }
    const qint32 k = LeadingDigits(ListModel->CellText(MsgNr, MessageListModel::CellNr));
    Step = StepWaitDele;
    SendCommand(QStringLiteral("DELE ") + QString::number(k) + CrLf);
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
    Step = StepWaitLogout;
    ShowStatus(QStringLiteral("Die Verbindung wird beendet ..."));
    SendCommand(QStringLiteral("QUIT") + CrLf);
}

void Pop3Session::FinishLogout()
{
    StopWatchdog();
    ResetSocket();
    Step = StepIdle;
    if (ReadAgainAfterLogout && !Pop3Server.isEmpty()) {
        StartSession();
        return;
    }
    View->SetButtonEnabled(SessionButton::Login, true);
    View->SetButtonEnabled(SessionButton::Delete, false);
    ShowStatus(QStringLiteral("Abgemeldet"));
}

// ---------------------------------------------------------------- preview

bool Pop3Session::IsListBusy()
{
    if (ListComplete)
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
    ReplyBuffer.clear();
    MsgNr = LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr));
    Step = StepWaitPreview;
    SendCommand(QStringLiteral("TOP ") + QString::number(MsgNr) + u' ' + QString::number(PreviewLines) + CrLf);
}

// ---------------------------------------------------------------- fast reading
//
// With "Schnell einlesen" on and a server that names PIPELINING, the listing learns
// every number and size from one LIST and then sends the TOP commands ahead of their
// replies, and a deletion pass sends its DELE commands the same way. A window of
// commands in flight keeps the server's and our buffers small. Replies are still
// judged one by one, in the order of the commands; the reader keeps what follows a
// complete reply for the next one. Without PIPELINING everything stays lock-step.

void Pop3Session::AfterLogin()
{
    if (!FastReading) {
        StartListing();
        return;
    }
    Step = StepWaitPipeCapa;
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
    LogNote(QStringLiteral("Der Server bietet PIPELINING an - die Nachrichten werden schnell eingelesen"));
    ReplyBuffer.clear();
    Step = StepWaitListAll;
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
    // The numbers run from 1 without a gap after a login. A line that does not go on
    // from the one before ends the list there, as a refused "LIST n" does when asking
    // one at a time.
    PipeTodo.clear();
    const QString text = ReplyReader::MessageText(reply);
    for (QStringView line : QStringView(text).split(CrLf, Qt::SkipEmptyParts)) {
        const QString entry = line.toString();
        const qint32 position = qint32(PipeTodo.size()) + 1;
        const std::optional<qint32> size = ListedSize(entry);
        if (!size || LeadingDigits(entry) != position || entry.indexOf(u' ') != QString::number(position).size())
            break;
        PipeTodo.append({position, position, *size});
    }
    LogNote(QStringLiteral("Liste mit ") + QString::number(PipeTodo.size())
            + QStringLiteral(" Nachrichten eingelesen"));
    if (PipeTodo.isEmpty()) {
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    StartPipeline(StepWaitTopPiped);
}

void Pop3Session::StartPipedDeletion()
{
    // The rows in display order, as a lock-step pass walks them.
    PipeTodo.clear();
    for (qint32 row = 1; row <= ListModel->RowCount(); ++row)
        if (ListModel->IsChecked(row))
            PipeTodo.append({row, LeadingDigits(ListModel->CellText(row, MessageListModel::CellNr)), 0});
    if (PipeTodo.isEmpty()) {
        Step = StepWaitQuit;
        SendCommand(QStringLiteral("QUIT") + CrLf);
        return;
    }
    StartPipeline(StepWaitDelePiped);
}

void Pop3Session::StartPipeline(qint32 step)
{
    Step = step;
    PipeSent = 0;
    PipeAnswered = 0;
    PipeBytesInFlight = 0;
    MsgNr = PipeTodo.front().Position;
    TopUpPipeline();
}

void Pop3Session::TopUpPipeline()
{
    const bool wasIdle = PipeAnswered == PipeSent;
    const QString prefix = QStringLiteral("--> SEND(") + QString::number(Step) + QStringLiteral("): ");
    QByteArray batch;
    while (PipeSent < PipeTodo.size() && PipeSent - PipeAnswered < PipeWindow) {
        PipedCommand& c = PipeTodo[PipeSent];
        const QString line = Step == StepWaitTopPiped
                                 ? QString(QStringLiteral("TOP ") + QString::number(c.Number) + QStringLiteral(" 0") + CrLf)
                                 : QString(QStringLiteral("DELE ") + QString::number(c.Number) + CrLf);
        if (PipeSent > PipeAnswered && PipeBytesInFlight + line.size() > PipelineWindowBytes)
            break;
        c.Length = line.size();
        PipeBytesInFlight += c.Length;
        ++PipeSent;
        LogData->Append({prefix, line}, ColorSent);
        batch += line.toLatin1();
    }
    if (batch.isEmpty())
        return;
    // Nothing was awaited before this batch, so nothing pending can belong to it.
    if (wasIdle)
        ExpectReply(false);
    ArmWatchdog();
    WriteToServer(batch);
}

void Pop3Session::DispatchPipelined(const QString& data)
{
    StopWatchdog();
    // Each reply gets its own log entry: a block that holds several replies is logged
    // in parts, one per reply, and a reply that came in several blocks has one entry
    // per block. So the log shows both the wire order and how the bytes arrived.
    qsizetype logged = 0;
    const auto logPart = [&](qsizetype length) {
        LogData->Append({QStringLiteral("<-- RECEIVED: "), data.mid(logged, length)}, ColorReceived);
        logged += length;
    };
    if (!Reader.Waiting()) {
        logPart(data.size());
        return;
    }
    // The part of the awaited reply that came with earlier blocks.
    qsizetype carried = Reader.PendingSize();
    ReplyReader::Result result = Reader.Feed(data);
    QString failure;
    while (result == ReplyReader::Result::Complete) {
        const QString reply = Reader.TakeReply();
        logPart(reply.size() - carried);
        carried = 0;
        failure = ActOnPipedReply(reply);
        if (!failure.isEmpty() || PipeAnswered == PipeSent)
            break;
        ExpectReply(true);
        result = Reader.Feed(QStringView());
    }
    if (logged < data.size())
        logPart(data.size() - logged);
    if (failure.isEmpty() && result == ReplyReader::Result::TooLong)
        failure = TooLongText();
    // Every command has its reply, yet more came: the server answers out of step, and
    // nothing it says can be paired with a command any longer.
    if (failure.isEmpty() && PipeAnswered == PipeSent && Reader.PendingSize() > 0)
        failure = QStringLiteral("Der Server ") + Pop3Server
                  + QStringLiteral(" hat mehr Antworten geschickt, als Befehle gesendet wurden. "
                                   "Die Verbindung wird abgebrochen, es wird nichts gelöscht.");
    if (!failure.isEmpty()) {
        AbortSession(failure);
        return;
    }
    if (PipeAnswered == PipeTodo.size()) {
        FinishPipeline();
        return;
    }
    TopUpPipeline();
    // Silence from here on is timed like silence after a command.
    if (Reader.Waiting() && !Tick->isActive())
        ArmWatchdog();
}

QString Pop3Session::ActOnPipedReply(const QString& reply)
{
    const PipedCommand done = PipeTodo[PipeAnswered];
    ++PipeAnswered;
    PipeBytesInFlight -= done.Length;
    MsgNr = done.Position;
    if (Step == StepWaitDelePiped) {
        if (!IsOkReply(reply))
            return DeleteFailureText(MsgNr);
        LogNote(QStringLiteral("Nachricht wurde gelöscht"));
        return {};
    }
    if (!IsOkReply(reply))
        return QStringLiteral("TOP nicht OK");
    LogNote(QStringLiteral("Kopf der Nachricht ") + QString::number(done.Number) + QStringLiteral(" eingelesen"));
    // A row appears once its header is there, so the rows reach the view complete and
    // in batches, and a session that ends early keeps every row it has read.
    ListModel->AddRow(done.Position, done.Number, done.Size);
    ListModel->SetHeader(done.Position, ParseHeaderFields(reply, ListModel->ExtraHeaderNames()));
    ShowRowCount();
    return {};
}

void Pop3Session::FinishPipeline()
{
    PipeTodo.clear();
    if (Step == StepWaitTopPiped) {
        // The same resting state as after a lock-step listing.
        Step = StepWaitList;
        EndOfListNoted(QStringLiteral("Ende der Nachrichtenliste erreicht"));
        return;
    }
    // Every DELE was accepted: only now may QUIT make the deletions happen.
    Step = StepWaitQuit;
    SendCommand(QStringLiteral("QUIT") + CrLf);
}
