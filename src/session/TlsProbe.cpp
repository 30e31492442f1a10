#include "TlsProbe.h"

#include <QSslConfiguration>
#include <QSslSocket>

TlsProbe::TlsProbe(QObject* parent)
    : QObject(parent)
    , Sock(new QSslSocket(this))
{
    connect(Sock, &QSslSocket::encrypted, this, [this] {
        Stop();
        Q_EMIT TlsAnswered();
    });
    // Whatever else happens (refused, reset, a handshake that fails) proves nothing.
    connect(Sock, &QAbstractSocket::errorOccurred, this, [this] { Stop(); });
}

TlsProbe::~TlsProbe()
{
    Sock->disconnect(this);
    Sock->abort();
}

void TlsProbe::Start(const QString& server, quint16 port)
{
    Stop();
    // The question is only whether TLS is spoken there, not whom to trust: nothing is
    // sent on this connection, so the certificate is not checked.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    Sock->setSslConfiguration(configuration);
    Sock->connectToHostEncrypted(server, port);
}

void TlsProbe::Stop()
{
    Sock->abort();
}
