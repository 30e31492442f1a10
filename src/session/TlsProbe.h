#pragma once

#include <QObject>
#include <QString>

class QSslSocket;

// Finds out whether a server that stays silent on a plain connection is waiting for a
// TLS handshake: a second connection to the same port offers one. A POP3 server greets
// at once (RFC 1939), while a server that speaks SSL/TLS from the start waits for the
// client's first handshake message and says nothing before it - so without a look
// like this, "Keine" against such a port only ends with the watchdog after 90 s.
//
// Nothing but the handshake goes out on the probe, and it is closed as soon as the
// server has answered or failed to; it reports only when a TLS server answered.
class TlsProbe : public QObject
{
    Q_OBJECT

public:
    explicit TlsProbe(QObject* parent = nullptr);
    ~TlsProbe() override;

    void Start(const QString& server, quint16 port);
    void Stop();

Q_SIGNALS:
    // A server at that port completed a TLS handshake.
    void TlsAnswered();

private:
    QSslSocket* Sock;
};
