/*
 * Names, ports and certificate texts for the three connection security choices. The port follows
 * the choice, and each choice has a display name and a stored name that FromStorageName reads
 * back. A server's certificate with its TLS errors becomes a CertificateCheck for the user,
 * including whether its SHA-256 fingerprint differs from the one trusted before.
 */
#include "ConnectionSecurity.h"

#include <QCryptographicHash>
#include <QSslCertificate>

namespace Security {

int StandardPort(ConnectionSecurity security)
{
    return security == ConnectionSecurity::SslTls ? ImplicitTlsPort : PlainPort;
}

// Only the other mode's standard port is swapped: SslTls with PlainPort gives ImplicitTlsPort and
// the reverse, and any other port stays as the user set it.
int EffectivePort(ConnectionSecurity security, int port)
{
    if (security == ConnectionSecurity::SslTls && port == PlainPort)
        return ImplicitTlsPort;
    if (security != ConnectionSecurity::SslTls && port == ImplicitTlsPort)
        return PlainPort;
    return port;
}

QString DisplayName(ConnectionSecurity security)
{
    switch (security) {
    case ConnectionSecurity::SslTls:
        return QStringLiteral("SSL/TLS");
    case ConnectionSecurity::StartTls:
        return QStringLiteral("STARTTLS");
    case ConnectionSecurity::None:
        break;
    }
    // None, and any value outside the enum, ends here after the switch.
    return QStringLiteral("Keine (unverschlüsselt)");
}

QList<ConnectionSecurity> Choices()
{
    return {ConnectionSecurity::SslTls, ConnectionSecurity::StartTls, ConnectionSecurity::None};
}

QString StorageName(ConnectionSecurity security)
{
    switch (security) {
    case ConnectionSecurity::SslTls:
        return QStringLiteral("SSL/TLS");
    case ConnectionSecurity::StartTls:
        return QStringLiteral("STARTTLS");
    case ConnectionSecurity::None:
        break;
    }
    // The stored name for None, and the fallback for any value not listed above.
    return QStringLiteral("NONE");
}

// Matching ignores case and surrounding blanks, so " starttls" reads as StartTls; on no match
// *security is left unchanged and false comes back.
bool FromStorageName(const QString& text, ConnectionSecurity* security)
{
    for (ConnectionSecurity candidate : Choices()) {
        if (text.trimmed().compare(StorageName(candidate), Qt::CaseInsensitive) == 0) {
            *security = candidate;
            return true;
        }
    }
    return false;
}

} // namespace Security

QString Sha256Fingerprint(const QSslCertificate& certificate)
{
    // The digest as upper-case hex pairs joined by colons: bytes 0xab and 0x01 give "AB:01".
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString CertificateErrorText(const QSslError& error)
{
    // Several Qt errors map to one sentence, which DescribeCertificate then lists only once.
    switch (error.error()) {
    case QSslError::CertificateExpired:
        return QStringLiteral("Das Zertifikat ist abgelaufen.");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("Das Zertifikat ist noch nicht gültig.");
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("Das Zertifikat ist selbst signiert; niemand Vertrauenswürdiges bestätigt es.");
    case QSslError::HostNameMismatch:
        return QStringLiteral("Das Zertifikat gilt nicht für diesen Servernamen.");
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("Der Aussteller des Zertifikats ist unbekannt.");
    case QSslError::CertificateRevoked:
        return QStringLiteral("Das Zertifikat wurde widerrufen.");
    default:
        break;
    }
    // Any other error keeps Qt's own description in brackets.
    return QStringLiteral("Sonstiger Fehler bei der Prüfung des Zertifikats (") + error.errorString()
           + QStringLiteral(").");
}

CertificateCheck DescribeCertificate(const QString& server, int port, const QSslCertificate& certificate,
                                     const QList<QSslError>& errors, const QString& previouslyTrusted)
{
    CertificateCheck check;
    check.Server = server;
    check.Port = port;
    for (const QSslError& error : errors) {
        // An error about another certificate of the chain still says something about
        // the one shown, so all are listed; the same sentence only once.
        const QString text = CertificateErrorText(error);
        if (!check.Reasons.contains(text))
            check.Reasons << text;
    }
    check.Subject = certificate.subjectDisplayName();
    // Without a display name, the subject's common names are joined; the issuer below is handled
    // the same way.
    if (check.Subject.isEmpty())
        check.Subject = certificate.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", "));
    check.Issuer = certificate.issuerDisplayName();
    if (check.Issuer.isEmpty())
        check.Issuer = certificate.issuerInfo(QSslCertificate::CommonName).join(QStringLiteral(", "));
    check.ValidFrom = certificate.effectiveDate();
    check.ValidUntil = certificate.expiryDate();
    check.Sha256 = Sha256Fingerprint(certificate);
    // An empty previouslyTrusted means nothing was trusted before, so only a different stored
    // fingerprint counts as a change.
    check.ChangedSinceTrusted = !previouslyTrusted.isEmpty() && previouslyTrusted != check.Sha256;
    if (check.ChangedSinceTrusted)
        check.PreviouslyTrustedSha256 = previouslyTrusted;
    return check;
}
