#include "Pop3Connection.h"

#include "NullView.h"
#include "TlsProbe.h"

#include <QHash>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace {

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

} // namespace

Pop3Connection::Pop3Connection(QObject* parent)
    : QObject(parent)
    , FallbackTrust(std::make_unique<MemoryTrustStore>())
    , FallbackPrompter(std::make_unique<DecliningPrompter>())
    , Trust(FallbackTrust.get())
    , Prompt(FallbackPrompter.get())
    , Sock(new QSslSocket(this))
    , Probe(new TlsProbe(this))
    , Tick(new QTimer(this))
{
    connect(Probe, &TlsProbe::TlsAnswered, this, [this] {
        if (ConnectedFlag && !GotBytes)
            Q_EMIT TlsOnPlainConnection();
    });
    Tick->setInterval(1000);
    Tick->setTimerType(Qt::CoarseTimer);
    connect(Tick, &QTimer::timeout, this, &Pop3Connection::OnTick);

    connect(Sock, &QIODevice::readyRead, this, &Pop3Connection::OnReadyRead);
    connect(Sock, &QAbstractSocket::connected, this, [this] {
        ConnectedFlag = true;
        Sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(Sock, &QSslSocket::encrypted, this, [this] {
        const QSslCipher cipher = Sock->sessionCipher();
        Q_EMIT Encrypted(cipher.protocolString() + QStringLiteral(", ") + cipher.name());
    });
    // Direct: the errors can only be ignored from inside this signal. A certificate
    // the user has to judge pauses the handshake instead, until the answer is in.
    Sock->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    Sock->setReadBufferSize(BlockLimit);
    connect(Sock, &QSslSocket::sslErrors, this, &Pop3Connection::OnSslErrors);
    // An error can be raised inside connectToHost itself, and the end of the stream is
    // seen inside a read; neither may be acted on in the middle of that call.
    connect(Sock, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        Later([this, error] {
            // The end of the stream is handled where the socket says it is disconnected;
            // while the user judges a certificate, the answer decides.
            if (error != QAbstractSocket::RemoteHostClosedError && !AskingTrust)
                Q_EMIT Failed(error);
        });
    });
    connect(Sock, &QAbstractSocket::disconnected, this, [this] {
        Later([this] {
            if (AskingTrust)
                return;
            // A reply may have come in just before the close: it goes first, and if the
            // session moved on to a new connection because of it, the close is history.
            const quint64 connection = Serial;
            if (Sock->bytesAvailable() > 0)
                OnReadyRead();
            if (connection != Serial)
                return;
            // A paused handshake notices only once it goes on that the server gave up
            // waiting for the user's answer; with TLS 1.3 the client's side of it may
            // even be complete by then, so the sign is that nothing came after it.
            if (ResumedAfterTrust) {
                ResumedAfterTrust = false;
                Q_EMIT ClosedWhileTrustAsked();
                return;
            }
            Q_EMIT PeerClosed();
        });
    });
}

Pop3Connection::~Pop3Connection()
{
    Sock->disconnect(this);
    Sock->abort();
}

template <typename F> void Pop3Connection::Later(F action)
{
    QMetaObject::invokeMethod(
        this,
        [this, action, connection = Serial] {
            if (connection == Serial)
                action();
        },
        Qt::QueuedConnection);
}

void Pop3Connection::SetTrustStore(CertificateTrustStore* store)
{
    Trust = store ? store : FallbackTrust.get();
}

void Pop3Connection::SetPrompter(Prompter* prompter)
{
    Prompt = prompter ? prompter : FallbackPrompter.get();
}

void Pop3Connection::SetTickInterval(int milliseconds)
{
    Tick->setInterval(milliseconds);
}

void Pop3Connection::Reset()
{
    ConnectedFlag = false;
    GotBytes = false;
    ResumedAfterTrust = false;
    Probe->Stop();
    // Aborting may report the end of the old connection at once; that report must
    // still carry the old connection's number.
    Sock->abort();
    ++Serial;
}

void Pop3Connection::Open(const QString& server, int port, ConnectionSecurity security)
{
    Reset();
    Host = server;
    PortNumber = port;
    Security = security;
    // Every connection starts from the system's trusted certificates; an exception the
    // user allowed for an earlier one does not carry over.
    Sock->setSslConfiguration(QSslConfiguration::defaultConfiguration());
    Sock->ignoreSslErrors(QList<QSslError>());
    const quint16 wirePort = quint16(std::clamp(port, 0, 65535));
    // With SSL/TLS the greeting arrives only once the handshake is done: the socket
    // hands out nothing before that.
    if (security == ConnectionSecurity::SslTls)
        Sock->connectToHostEncrypted(server, wirePort);
    else
        Sock->connectToHost(server, wirePort);
}

void Pop3Connection::Close()
{
    Reset();
}

bool Pop3Connection::Write(const QByteArray& bytes)
{
    if (Sock->state() != QAbstractSocket::ConnectedState || Sock->write(bytes) < 0)
        return false;
    // Sent now rather than at the next round of the event loop.
    Sock->flush();
    return true;
}

void Pop3Connection::StartTls()
{
    Sock->readAll();
    Sock->startClientEncryption();
}

bool Pop3Connection::IsConnected() const
{
    return ConnectedFlag && Sock->state() == QAbstractSocket::ConnectedState;
}

bool Pop3Connection::IsEncrypted() const
{
    return IsConnected() && Sock->isEncrypted();
}

QString Pop3Connection::ErrorString() const
{
    return Sock->errorString();
}

void Pop3Connection::OnReadyRead()
{
    // Handed on a block of at most BlockLimit bytes at a time: with the socket's own
    // buffer bounded too, a server that sends megabytes ahead waits in TCP's flow
    // control instead of in our memory. A block may end the connection or open a new
    // one; what is left then belongs to no one.
    const quint64 connection = Serial;
    while (connection == Serial) {
        const qint64 available = std::min<qint64>(Sock->bytesAvailable(), BlockLimit);
        if (available <= 0)
            return;
        if (ReadBuffer.size() < available)
            ReadBuffer.resize(available);
        const qint64 got = Sock->read(ReadBuffer.data(), available);
        if (got <= 0)
            return;
        // A server that expects TLS from the start may answer a plain client with an
        // alert or a handshake record (content type 21 or 22, version 3.x) instead of
        // a greeting.
        const bool first = !GotBytes;
        GotBytes = true;
        ResumedAfterTrust = false;
        Probe->Stop();
        if (first && !Sock->isEncrypted() && got >= 3 && (ReadBuffer[0] == 0x15 || ReadBuffer[0] == 0x16)
            && ReadBuffer[1] == 0x03 && quint8(ReadBuffer[2]) <= 0x04) {
            Q_EMIT TlsOnPlainConnection();
            return;
        }
        Q_EMIT BlockArrived(QString::fromLatin1(ReadBuffer.constData(), got));
    }
}

// ---------------------------------------------------------------- certificates

void Pop3Connection::OnSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = Sock->peerCertificate();
    if (certificate.isNull()) {
        // Nothing the user could look at and trust.
        Later([this] {
            Q_EMIT Insecure(QStringLiteral("Der Server ") + Host + QStringLiteral(" hat kein Zertifikat vorgelegt."));
        });
        return;
    }
    const QString fingerprint = Sha256Fingerprint(certificate);
    const QString trusted = Trust->TrustedFingerprint(Host, PortNumber);
    if (fingerprint == trusted) {
        // Exactly the errors of exactly the certificate the user trusted before.
        Sock->ignoreSslErrors(errors);
        Q_EMIT Note(QStringLiteral("Zertifikat wie gespeichert vertraut (SHA-256 ") + fingerprint + QStringLiteral(")"));
        return;
    }
    // The socket stays paused; the question is asked once this signal is over, never
    // from inside the socket's own handler.
    StopWatchdog();
    Later([this, errors, check = DescribeCertificate(Host, PortNumber, certificate, errors, trusted)] {
        AskTrust(check, errors);
    });
}

void Pop3Connection::AskTrust(const CertificateCheck& check, const QList<QSslError>& errors)
{
    Q_EMIT Note(QStringLiteral("Zertifikat nicht bestätigt: ") + check.Reasons.join(u' '));
    Q_EMIT Status(QStringLiteral("Das Zertifikat des Servers muss geprüft werden ..."));
    const quint64 connection = Serial;
    AskingTrust = true;
    const bool trusted = Prompt->AskTrustCertificate(check);
    AskingTrust = false;
    if (connection != Serial)
        return; // the session was ended or replaced meanwhile
    if (!trusted) {
        Q_EMIT Note(QStringLiteral("Zertifikat nicht vertraut - Anmeldung abgebrochen, Passwort nicht gesendet"));
        Q_EMIT TrustDeclined();
        return;
    }
    // The user judged exactly this certificate; a server that would not wait for the
    // answer has it trusted on the next connection all the same.
    Trust->RememberFingerprint(Host, PortNumber, check.Sha256);
    Q_EMIT Note(QStringLiteral("Zertifikat vom Benutzer als vertrauenswürdig gespeichert (SHA-256 ") + check.Sha256
                + QStringLiteral(")"));
    if (Sock->state() != QAbstractSocket::ConnectedState) {
        Q_EMIT ClosedWhileTrustAsked();
        return;
    }
    Q_EMIT Status(QStringLiteral("Das Mailkonto wird eingelesen ..."));
    ArmWatchdog();
    ResumedAfterTrust = true;
    Sock->ignoreSslErrors(errors);
    Sock->resume();
}

// ---------------------------------------------------------------- watchdog

void Pop3Connection::ArmWatchdog()
{
    Ticks = 0;
    Tick->start();
    Q_EMIT WatchdogTicked(0);
}

void Pop3Connection::StopWatchdog()
{
    Tick->stop();
    Q_EMIT WatchdogTicked(0);
}

bool Pop3Connection::WatchdogRunning() const
{
    return Tick->isActive();
}

void Pop3Connection::OnTick()
{
    ++Ticks;
    Q_EMIT WatchdogTicked(Ticks);
    if (Ticks == TlsProbeTicks && Security != ConnectionSecurity::SslTls && IsConnected() && !GotBytes)
        Probe->Start(Host, quint16(std::clamp(PortNumber, 0, 65535)));
    if (Ticks >= WatchdogLimit) {
        StopWatchdog();
        Q_EMIT TimedOut();
    }
}
