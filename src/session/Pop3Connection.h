#pragma once

#include "ConnectionSecurity.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <memory>

class Prompter;
class QSslSocket;
class QTimer;
class TlsProbe;

// One connection to a POP3 server at a time: the socket, SSL/TLS from the start or
// after STLS, the certificate check with the user's trust question, and the watchdog
// that ends a silent session.
//
// It knows nothing of POP3 commands. What happens on the wire reaches the session as
// signals, and only for the connection that is current: every Open() and Close()
// starts a new one, and a late event of an earlier connection is dropped here, so the
// session never has to ask which connection an event belongs to.
class Pop3Connection : public QObject
{
    Q_OBJECT

public:
    static constexpr int WatchdogLimit = 90;
    // The most bytes read from the socket at once, and the most it buffers for us.
    static constexpr qint64 BlockLimit = 1024 * 1024;
    // A plain connection on which the server has said nothing after this many ticks is
    // probed for a server that waits for a TLS handshake (TlsProbe).
    static constexpr int TlsProbeTicks = 5;

    explicit Pop3Connection(QObject* parent = nullptr);
    ~Pop3Connection() override;

    // Not owned; null restores stand-ins (nothing trusted beyond this object's life,
    // every certificate question answered no).
    void SetTrustStore(CertificateTrustStore* store);
    void SetPrompter(Prompter* prompter);
    // The watchdog counts ticks of this length; the program keeps 1000 ms.
    void SetTickInterval(int milliseconds);

    // Ends whatever connection there was and connects anew.
    void Open(const QString& server, int port, ConnectionSecurity security);
    // Drops the connection without a word to the server.
    void Close();
    // Writes at once; false when there is no connection to write to.
    bool Write(const QByteArray& bytes);
    // After the server's "+OK" to STLS: whatever came in plain text after it is
    // dropped (someone in between may have put it there) and the handshake starts.
    void StartTls();

    bool IsConnected() const;
    // The socket reached the server at some point of this connection.
    bool WasConnected() const { return ConnectedFlag; }
    bool IsEncrypted() const;
    // The user is judging a certificate; the connection waits for the answer.
    bool TrustQuestionOpen() const { return AskingTrust; }
    QString ErrorString() const;
    QSslSocket* Socket() const { return Sock; }
    QString Server() const { return Host; }
    int Port() const { return PortNumber; }

    void ArmWatchdog();
    void StopWatchdog();
    bool WatchdogRunning() const;
    int WatchdogTicks() const { return Ticks; }

Q_SIGNALS:
    // A block as it came from the socket, one character per byte.
    void BlockArrived(const QString& block);
    // The channel is encrypted with this protocol and cipher.
    void Encrypted(const QString& description);
    // The server closed the connection; blocks that came before the close have been
    // handed on first.
    void PeerClosed();
    void Failed(QAbstractSocket::SocketError error);
    void WatchdogTicked(int ticks);
    void TimedOut();
    // Certificate events: a line for the log, a status text, a connection that must
    // not go on (the password was not sent), and a certificate the user declined.
    void Note(const QString& text);
    void Status(const QString& text);
    void Insecure(const QString& reason);
    void TrustDeclined();
    // The user trusted the certificate, but the server had closed the connection
    // meanwhile; the certificate is remembered, so a new connection goes through.
    void ClosedWhileTrustAsked();
    // A plain connection reached a server that speaks SSL/TLS from the start: its
    // first bytes were a TLS record, or the probe got a handshake where no greeting
    // came.
    void TlsOnPlainConnection();

private:
    void Reset();
    void OnReadyRead();
    void OnSslErrors(const QList<QSslError>& errors);
    void AskTrust(const CertificateCheck& check, const QList<QSslError>& errors);
    void OnTick();
    // Runs `action` a moment later, and only if the connection is still the one that
    // was current when it was queued.
    template <typename F> void Later(F action);

    std::unique_ptr<CertificateTrustStore> FallbackTrust;
    std::unique_ptr<Prompter> FallbackPrompter;
    CertificateTrustStore* Trust;
    Prompter* Prompt;
    QSslSocket* Sock;
    TlsProbe* Probe;
    QTimer* Tick;
    ConnectionSecurity Security = ConnectionSecurity::None;
    // Something came on this connection.
    bool GotBytes = false;
    // The handshake went on after the user trusted the certificate, and the server
    // has sent nothing since.
    bool ResumedAfterTrust = false;
    QString Host;
    int PortNumber = 0;
    bool ConnectedFlag = false;
    bool AskingTrust = false;
    int Ticks = 0;
    // Counts the connections, so that a late event of a closed one is recognised.
    quint64 Serial = 0;
    // Kept between reads so that each block does not allocate a fresh one.
    QByteArray ReadBuffer;
};
