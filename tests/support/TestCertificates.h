#pragma once

// Throwaway certificates for the TLS tests, the TLS benchmark and the demo, made with
// the openssl command in a folder of the caller's: a private CA, and server
// certificates for localhost / 127.0.0.1 that pass or fail the check in one way each.

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class TestCertificates
{
public:
    enum Kind {
        Valid,          // signed by the CA, for localhost and 127.0.0.1
        SelfSigned,     // for localhost and 127.0.0.1, signed by itself
        OtherSelfSigned,// a second self-signed one, as a server that changed its certificate
        WrongHost,      // signed by the CA, for another host name
        Expired,        // signed by the CA, valid only in January 2020
    };

    // Writes everything into folder (which must exist). False with the reason and
    // openssl's output in *error.
    bool Generate(const QString& folder, QString* error = nullptr);

    QString CaPath() const;
    QString CertificatePath(Kind kind) const;
    QString KeyPath(Kind kind) const;

    QSslCertificate Ca() const;
    QSslCertificate Certificate(Kind kind) const;
    QSslKey Key(Kind kind) const;

private:
    bool Run(const QStringList& arguments, QString* error) const;
    QString Folder;
};
