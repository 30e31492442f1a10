#pragma once

// The latency proxy of the tests (mailvane-proxy) as a child process, shared by the
// benchmarks that measure against a distant server.

#include <QProcess>
#include <QString>

// The latency proxy of the tests (mailvane-proxy) as a child process between the
// clients and Dovecot, delaying each direction by half the round trip.
class LatencyProxy
{
public:
    ~LatencyProxy()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(3000);
        }
    }
    bool Start(quint16 backendPort, int rttMs, QString* error)
    {
        Process.setProgram(QStringLiteral(MAILVANE_PROXY));
        Process.setArguments({QStringLiteral("--backend"), QStringLiteral("127.0.0.1:") + QString::number(backendPort),
                              QStringLiteral("--delay-up"), QString::number(rttMs / 2),
                              QStringLiteral("--delay-down"), QString::number(rttMs - rttMs / 2)});
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start();
        QByteArray out;
        while (!out.contains('\n') && Process.waitForReadyRead(10000))
            out += Process.readAllStandardOutput();
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (words.value(0) != "READY") {
            *error = QStringLiteral("the proxy did not start: ") + QString::fromLatin1(out);
            return false;
        }
        PortNumber = quint16(words.value(2).toUInt());
        return PortNumber != 0;
    }
    quint16 Port() const { return PortNumber; }

private:
    QProcess Process;
    quint16 PortNumber = 0;
};
