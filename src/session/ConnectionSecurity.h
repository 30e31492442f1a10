#pragma once

#include "ServerPort.h"

#include <QDateTime>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>

class QSslCertificate;

// How a session protects its connection. None is plain POP3 exactly as without
// encryption; the other two never send the password before the channel is encrypted.
enum class ConnectionSecurity { None, SslTls, StartTls };

namespace Security {

constexpr int PlainPort = DefaultPop3Port;
constexpr int ImplicitTlsPort = 995;

// The standard port of a kind of connection.
int StandardPort(ConnectionSecurity security);
// The port a session of this kind really uses for the port taken from the server
// entry (110 when the entry named none): implicit TLS never talks to the plain port,
// and a plain or STARTTLS session never to the implicit TLS port.
int EffectivePort(ConnectionSecurity security, int port);

// The names the login dialog offers, in the order of its choices.
QString DisplayName(ConnectionSecurity security);
QList<ConnectionSecurity> Choices();

// The stored form of a choice, and back. Text that is no known choice reads as
// nothing, so the caller decides what an unknown or missing value means.
QString StorageName(ConnectionSecurity security);
bool FromStorageName(const QString& text, ConnectionSecurity* security);

} // namespace Security

// What the user needs to decide whether to trust a certificate that failed the
// check. Plain data: the engine fills it, a dialog shows it.
struct CertificateCheck
{
    QString Server;
    int Port = 0;
    // One German sentence per reason the check failed, each reason once.
    QStringList Reasons;
    QString Subject;
    QString Issuer;
    QDateTime ValidFrom;
    QDateTime ValidUntil;
    // SHA-256 of the certificate (DER), upper-case hex pairs joined by colons.
    QString Sha256;
    // A different certificate was trusted for this server and port before.
    bool ChangedSinceTrusted = false;
    QString PreviouslyTrustedSha256;
};

// The fingerprint form used in the dialog and in the settings.
QString Sha256Fingerprint(const QSslCertificate& certificate);

// The German reason for one failed check; errors that mean the same to a user
// (an unknown issuer reported in several ways) share one text.
QString CertificateErrorText(const QSslError& error);

// Gathers the details of a certificate that failed with `errors`.
CertificateCheck DescribeCertificate(const QString& server, int port, const QSslCertificate& certificate,
                                     const QList<QSslError>& errors, const QString& previouslyTrusted);

// Where the certificates the user trusted are remembered, one per server and port.
// The settings store implements it for the program; tests keep one in memory.
class CertificateTrustStore
{
public:
    virtual ~CertificateTrustStore() = default;
    // The fingerprint trusted for server:port, empty when none.
    virtual QString TrustedFingerprint(const QString& server, int port) const = 0;
    virtual void RememberFingerprint(const QString& server, int port, const QString& sha256) = 0;
};
