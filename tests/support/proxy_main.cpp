// mailvane-proxy: the fault proxy of the tests as a tool of its own, for benchmarks
// over a slow line and for trying faults by hand. It forwards 127.0.0.1:<listen> to a
// POP3 server, delays each direction and can cut the connection at a command.
//
//   mailvane-proxy --backend 127.0.0.1:20110 --delay 20
//   mailvane-proxy --backend 127.0.0.1:20110 --cut DELE:2:after-reply

#include "FaultProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Prints the reason with the tool's name to stderr and returns 1, so main can end with return
// Fail(...).
int Fail(const QString& text)
{
    std::fprintf(stderr, "mailvane-proxy: %s\n", qPrintable(text));
    return 1;
}

} // namespace

// Reads the options, sets up the proxy, prints the READY line that a calling process waits for,
// then serves until ended.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mailvane-proxy"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Forwards a POP3 connection on 127.0.0.1 to a server, with a delay in each\n"
        "direction and optionally a cut at a command. Prints 'READY 127.0.0.1 <port>'\n"
        "once it listens and runs until it is ended."));
    parser.addHelpOption();
    const QCommandLineOption backendOption(QStringLiteral("backend"), QStringLiteral("The server, host:port."),
                                           QStringLiteral("HOST:PORT"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Port to listen on (default: a free one)."),
                                          QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption delayOption(QStringLiteral("delay"), QStringLiteral("Delay of each direction in ms."),
                                         QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption upOption(QStringLiteral("delay-up"), QStringLiteral("Delay client to server in ms."),
                                      QStringLiteral("MS"));
    const QCommandLineOption downOption(QStringLiteral("delay-down"), QStringLiteral("Delay server to client in ms."),
                                        QStringLiteral("MS"));
    const QCommandLineOption cutOption(
        QStringLiteral("cut"),
        QStringLiteral("Cut both sides at the k-th command VERB: VERB:k:before|after-reply|swallow-reply."),
        QStringLiteral("RULE"));
    parser.addOptions({backendOption, listenOption, delayOption, upOption, downOption, cutOption});
    // process() itself ends the program on --help or an unknown option.
    parser.process(app);

    const QString backend = parser.value(backendOption);
    const qsizetype colon = backend.lastIndexOf(u':');
    bool ok = false;
    const uint backendPort = colon > 0 ? backend.mid(colon + 1).toUInt(&ok) : 0;
    if (!ok || backendPort == 0 || backendPort > 65535)
        return Fail(QStringLiteral("--backend host:port is needed"));
    // The default 0 is accepted and passed to Listen; the READY line prints proxy.Port() rather
    // than this value.
    const uint listenPort = parser.value(listenOption).toUInt(&ok);
    if (!ok || listenPort > 65535)
        return Fail(QStringLiteral("--listen needs a port number"));

    FaultProxy proxy(backend.left(colon), quint16(backendPort));
    // A direction-specific option overrides the common delay, e.g. --delay 20 --delay-up 5 gives 5
    // ms up and 20 ms down; text that is not a number reads as 0.
    const int delay = parser.value(delayOption).toInt();
    proxy.SetDelay(parser.isSet(upOption) ? parser.value(upOption).toInt() : delay,
                   parser.isSet(downOption) ? parser.value(downOption).toInt() : delay);
    if (parser.isSet(cutOption)) {
        // DELE:2:after-reply splits into verb DELE, occurrence 2 and kind after-reply; value()
        // gives empty text for a missing part, so occurrence then reads 0 and the rule is refused.
        const QStringList rule = parser.value(cutOption).split(u':');
        const int occurrence = rule.value(1).toInt();
        const QString how = rule.value(2);
        if (rule.size() != 3 || rule[0].isEmpty() || occurrence < 1)
            return Fail(QStringLiteral("--cut wants VERB:k:before|after-reply|swallow-reply"));
        // Every branch below either assigns cut or returns, so it is set before CutAt uses it.
        FaultProxy::Cut cut;
        if (how == u"before")
            cut = FaultProxy::Cut::BeforeCommand;
        else if (how == u"after-reply")
            cut = FaultProxy::Cut::AfterReply;
        else if (how == u"swallow-reply")
            cut = FaultProxy::Cut::SwallowReply;
        else
            return Fail(QStringLiteral("--cut: unknown kind ") + how);
        // The verb is handed on as typed, with no change of case.
        proxy.CutAt(rule[0].toLatin1(), occurrence, cut);
    }
    if (!proxy.Listen(quint16(listenPort)))
        return Fail(QStringLiteral("cannot listen on port ") + QString::number(listenPort));
    std::printf("READY 127.0.0.1 %u\n", unsigned(proxy.Port()));
    // Flushed so that a process reading the piped output sees the line at once, not when the
    // buffer fills.
    std::fflush(stdout);
    return app.exec();
}
