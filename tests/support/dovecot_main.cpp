// mailvane-dovecot: runs a throwaway Dovecot POP3 server with a generated
// mailbox until told to stop. The demo mode starts it, reads the READY line
// for host, port and account, and closes our stdin when it is done, so the
// server goes away even if the demo forgets to signal us.

#include "DovecotServer.h"
#include "MaildirWriter.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

int Fail(const QString& text)
{
    std::fprintf(stderr, "mailvane-dovecot: %s\n", qPrintable(text));
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mailvane-dovecot"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts a throwaway Dovecot POP3 server on 127.0.0.1 with a generated mailbox.\n"
        "Prints 'READY 127.0.0.1 <port> <user> <password>' once it answers and runs\n"
        "until SIGTERM, SIGINT or the end of stdin. With --tls a second line follows:\n"
        "'TLS <implicit TLS port> <CA certificate file> <SHA-256 of the server certificate>';\n"
        "the first port then demands STLS before a login."));
    parser.addHelpOption();
    const QCommandLineOption messagesOption(QStringLiteral("messages"), QStringLiteral("Number of messages (default 40); varied ones start with a few German messages in encoded form."), QStringLiteral("N"), QStringLiteral("40"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed for the generated messages (default 1)."), QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption plainOption(QStringLiteral("plain"), QStringLiteral("Small uniform messages instead of varied ones."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port (default: a free one)."), QStringLiteral("P"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Mailbox user name."), QStringLiteral("USER"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Mailbox password."), QStringLiteral("PASSWORD"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"), QStringLiteral("Throwaway certificate; STARTTLS required on the port, implicit TLS on a second one."));
    const QCommandLineOption ignoreStdinOption(QStringLiteral("ignore-stdin"), QStringLiteral("Keep running when stdin closes (for use from a shell)."));
    parser.addOptions({messagesOption, seedOption, plainOption, portOption, userOption, passwordOption, tlsOption, ignoreStdinOption});
    parser.process(app);

    bool ok = false;
    const int messages = parser.value(messagesOption).toInt(&ok);
    if (!ok || messages < 0)
        return Fail(QStringLiteral("--messages needs a number >= 0"));
    const quint32 seed = parser.value(seedOption).toUInt(&ok);
    if (!ok)
        return Fail(QStringLiteral("--seed needs a number"));

    DovecotServer server;
    if (parser.isSet(portOption)) {
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return Fail(QStringLiteral("--port needs a number from 1 to 65535"));
        server.SetPort(quint16(port));
    }
    server.SetTls(parser.isSet(tlsOption));
    if (parser.isSet(userOption))
        server.SetUser(parser.value(userOption));
    if (parser.isSet(passwordOption))
        server.SetPassword(parser.value(passwordOption));
    // The READY line is split at spaces by whoever reads it.
    for (const QString& value : {server.User(), server.Password()}) {
        for (const QChar c : value) {
            if (c.isSpace())
                return Fail(QStringLiteral("--user and --password must not contain spaces"));
        }
    }

    // Signals are turned into a byte on a pipe so that the event loop, not
    // the signal handler, stops the server. Set up before Start(): a SIGTERM
    // that arrives while Dovecot starts is then handled right after.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Fail(QStringLiteral("cannot create a pipe"));
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // A reader that went away must not kill us before the server is stopped.
    ::signal(SIGPIPE, SIG_IGN);

    QString error;
    if (!server.Start(&error))
        return Fail(error);
    QList<QByteArray> varied;
    if (!parser.isSet(plainOption)) {
        varied = GenerateReadableMessages().mid(0, messages);
        varied += GenerateVariedMessages(messages - int(varied.size()), seed);
    }
    const bool written = parser.isSet(plainOption) ? server.Mailbox().WritePlain(messages, &error)
                                                   : server.Mailbox().Write(varied, &error);
    if (!written)
        return Fail(error);  // the server's destructor stops it

    std::printf("READY %s %u %s %s\n", qPrintable(server.Host()), unsigned(server.Port()),
                server.User().toLocal8Bit().constData(), server.Password().toLocal8Bit().constData());
    if (parser.isSet(tlsOption)) {
        const QByteArray fingerprint =
            server.Certificates().Certificate(TestCertificates::Valid).digest(QCryptographicHash::Sha256).toHex(':').toUpper();
        std::printf("TLS %u %s %s\n", unsigned(server.TlsPort()),
                    QFile::encodeName(server.Certificates().CaPath()).constData(), fingerprint.constData());
    }
    std::fflush(stdout);

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (!parser.isSet(ignoreStdinOption)) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [&] {
            // Input is ignored; only its end matters.
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                stdinNotifier->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }

    app.exec();
    server.Stop();
    return 0;
}
