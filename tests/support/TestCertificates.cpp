/*
 * Builds a throwaway certificate set by running the openssl command in a folder the caller
 * chooses, then hands out paths to, and loaded copies of, the files it wrote. Generate stores the
 * folder and makes the CA first. It then makes two self-signed certificates and signing requests
 * that the CA signs, the last through openssl's ca command so it can get a fixed validity period.
 * Each file is named after its kind plus a suffix, which is how the path and loading methods find
 * it again, so they rely on Generate having set the folder.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Gives the file stem for a kind, e.g. WrongHost becomes wronghost.key, .csr, .ext and .pem;
// "unknown" is reached only by a value outside the enum.
const char* BaseName(TestCertificates::Kind kind)
{
    switch (kind) {
    case TestCertificates::Valid:
        return "valid";
    case TestCertificates::SelfSigned:
        return "selfsigned";
    case TestCertificates::OtherSelfSigned:
        return "otherselfsigned";
    case TestCertificates::WrongHost:
        return "wronghost";
    case TestCertificates::Expired:
        return "expired";
    }
    return "unknown";
}

// Subject-alternative names shared by every kind except WrongHost, so those certificates match
// both the host name and the numeric loopback address.
const QString LocalNames = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");

// True only if the file opened and every byte went out; empty bytes count as success and leave an
// empty file, which is how ca-index.txt is made.
bool WriteFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = QStringLiteral("cannot write ") + path;
    return false;
}

// Empty on any open failure, so Ca, Certificate and Key then build null objects rather than report
// an error.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool TestCertificates::Run(const QStringList& arguments, QString* error) const
{
    // Working in the folder lets the bare file names in the arguments (ca.key, valid.csr and so
    // on) resolve there; merged channels put stderr into the error text too.
    QProcess openssl;
    openssl.setWorkingDirectory(Folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Fails on a timeout after 30 seconds, a crash or a non-zero exit code; the message holds the
    // full command, Qt's error string and all that openssl printed.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl ") + arguments.join(u' ') + QStringLiteral(" failed: ")
                     + openssl.errorString() + u'\n' + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

// The steps must run in this order, since later ones read ca.pem, ca.key and the requests written
// before them; the first failing step ends Generate and leaves the files already written.
bool TestCertificates::Generate(const QString& folder, QString* error)
{
    Folder = folder;
    // Each use makes a fresh P-256 key; -nodes leaves it unencrypted so Key can load it without a
    // passphrase.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
    // Builds a file name, e.g. (Valid, ".csr") gives valid.csr.
    const auto name = [](Kind kind, const char* suffix) {
        return QLatin1String(BaseName(kind)) + QLatin1String(suffix);
    };

    // The CA.
    if (!Run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                 + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                               QStringLiteral("ca.pem"), QStringLiteral("-subj"),
                               QStringLiteral("/O=Mailvane Test/CN=Mailvane Test CA"), QStringLiteral("-days"),
                               QStringLiteral("3650"), QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
             error))
        return false;

    // Two self-signed ones that differ only in their key.
    for (Kind kind : {SelfSigned, OtherSelfSigned}) {
        // With -x509, req writes a certificate signed by its own new key instead of a request;
        // both kinds get the same subject and names, so only the key tells them apart.
        if (!Run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                     + QStringList{QStringLiteral("-keyout"), name(kind, ".key"), QStringLiteral("-out"),
                                   name(kind, ".pem"), QStringLiteral("-subj"),
                                   QStringLiteral("/O=Mailvane Test/CN=localhost"), QStringLiteral("-days"),
                                   QStringLiteral("3650"), QStringLiteral("-addext"), LocalNames},
                 error))
            return false;
    }

    // Requests for the CA-signed ones.
    const struct { Kind kind; QString names; QString subject; } signedOnes[] = {
        {Valid, LocalNames, QStringLiteral("/O=Mailvane Test/CN=localhost")},
        {WrongHost, QStringLiteral("subjectAltName=DNS:anderer-server.example"),
         QStringLiteral("/O=Mailvane Test/CN=anderer-server.example")},
        {Expired, LocalNames, QStringLiteral("/O=Mailvane Test/CN=localhost")},
    };
    for (const auto& one : signedOnes) {
        // Without -x509, req writes a signing request (.csr) and its key; the Expired request is
        // signed separately further down.
        if (!Run(QStringList{QStringLiteral("req")} + ecKey
                     + QStringList{QStringLiteral("-keyout"), name(one.kind, ".key"), QStringLiteral("-out"),
                                   name(one.kind, ".csr"), QStringLiteral("-subj"), one.subject,
                                   QStringLiteral("-addext"), one.names},
                 error))
            return false;
    }
    // The names go into a .ext file that the signing step reads with -extfile, so the CA-signed
    // certificate carries them; WrongHost gets only the other host name.
    for (Kind kind : {Valid, WrongHost}) {
        const QString extensions = name(kind, ".ext");
        const QString names = kind == Valid ? LocalNames : QStringLiteral("subjectAltName=DNS:anderer-server.example");
        if (!WriteFile(QDir(Folder).filePath(extensions), names.toUtf8() + '\n', error))
            return false;
        if (!Run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name(kind, ".csr"),
                  QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                  QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("3650"),
                  QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), name(kind, ".pem")},
                 error))
            return false;
    }

    // "openssl x509" only dates forward from now; the CA command takes any period.
    const QByteArray caConfig = "[ ca ]\ndefault_ca = test_ca\n"
                                "[ test_ca ]\ndatabase = ca-index.txt\nnew_certs_dir = .\nserial = ca-serial\n"
                                "default_md = sha256\npolicy = any\nunique_subject = no\ncopy_extensions = copy\n"
                                "[ any ]\ncommonName = supplied\norganizationName = optional\n";
    // openssl ca needs its config, an empty index database and a serial file to count from;
    // relative paths in the config resolve in the folder because Run works there.
    if (!WriteFile(QDir(Folder).filePath(QStringLiteral("ca.cnf")), caConfig, error)
        || !WriteFile(QDir(Folder).filePath(QStringLiteral("ca-index.txt")), QByteArray(), error)
        || !WriteFile(QDir(Folder).filePath(QStringLiteral("ca-serial")), "1000\n", error))
        return false;
    // -batch answers the confirmation prompts, copy_extensions carries the request's names into
    // the certificate, and the fixed start and end give a period that is already over. This step's
    // result is Generate's result.
    return Run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), QStringLiteral("ca.cnf"),
                QStringLiteral("-cert"), QStringLiteral("ca.pem"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                QStringLiteral("-in"), name(Expired, ".csr"), QStringLiteral("-out"), name(Expired, ".pem"),
                QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                QStringLiteral("20200131000000Z"), QStringLiteral("-notext")},
               error);
}

// The path methods only join the folder kept by Generate with a fixed name and do not check that
// the file exists.
QString TestCertificates::CaPath() const
{
    return QDir(Folder).filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::CertificatePath(Kind kind) const
{
    return QDir(Folder).filePath(QLatin1String(BaseName(kind)) + QStringLiteral(".pem"));
}

QString TestCertificates::KeyPath(Kind kind) const
{
    return QDir(Folder).filePath(QLatin1String(BaseName(kind)) + QStringLiteral(".key"));
}

QSslCertificate TestCertificates::Ca() const
{
    return QSslCertificate(ReadFile(CaPath()), QSsl::Pem);
}

QSslCertificate TestCertificates::Certificate(Kind kind) const
{
    return QSslCertificate(ReadFile(CertificatePath(kind)), QSsl::Pem);
}

QSslKey TestCertificates::Key(Kind kind) const
{
    // Read as an EC key to match the keys Generate creates.
    return QSslKey(ReadFile(KeyPath(kind)), QSsl::Ec, QSsl::Pem);
}
