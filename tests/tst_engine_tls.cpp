// The engine over SSL/TLS and STARTTLS against the scripted server on loopback: the
// encrypted sessions, the certificate question, and every way the encryption can
// fail - none of which may let the mailbox name or the password onto the wire.

#include "FakePop3Server.h"
#include "Pop3Connection.h"
#include "Pop3Session.h"
#include "SessionLogin.h"
#include "RecordingView.h"
#include "ScriptedNet.h"
#include "TestCertificates.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {

// Shorthands that keep the data rows short.
constexpr auto None = ConnectionSecurity::None;
constexpr auto SslTls = ConnectionSecurity::SslTls;
constexpr auto StartTls = ConnectionSecurity::StartTls;
using Mode = FakePop3Server::TlsMode;

// Kept in one place so the tests can search every log for it and fail if it ever appears.
const QString Password = QStringLiteral("Geheim!7-tls");

// A trust store held in memory, keyed by "server:port". Each test starts with no trusted
// certificate and can seed or inspect entries directly.
class MemoryTrust : public CertificateTrustStore
{
public:
    QString TrustedFingerprint(const QString& server, int port) const override
    {
        // value() gives an empty QString for a server and port never remembered.
        return Trusted.value(server + u':' + QString::number(port));
    }
    void RememberFingerprint(const QString& server, int port, const QString& sha256) override
    {
        // insert replaces an earlier fingerprint for the same server and port, so a second trust
        // overwrites the first.
        Trusted.insert(server + u':' + QString::number(port), sha256);
    }
    QMap<QString, QString> Trusted;
};

// Each n gets a distinct sender and subject, so row 2 of the list reads "Nr. 2".
QByteArray Message(int n)
{
    return "From: a" + QByteArray::number(n) + "@example.org\r\nTo: b@example.org\r\nSubject: Nr. "
           + QByteArray::number(n) + "\r\n\r\nText\r\n";
}

// One fake server with three messages and credentials, plus an engine wired to the recording view,
// the prompter and the trust store. Members are built in declaration order, so net exists before
// engine takes its address, and engine is destroyed first.
struct Rig
{
    explicit Rig(const TestCertificates& certificates)
        : Certificates(certificates)
    {
        // Listen comes first so that Port() is known when the login is filled in.
        server.Listen();
        server.SetMessages({Message(1), Message(2), Message(3)});
        server.SetCredentials("anna", Password.toLatin1());
        engine.SetView(&view);
        engine.SetPrompter(&prompter);
        engine.SetTrustStore(&trust);
        EditLogin(engine, [&](LoginData& l) {
            l.Server = QStringLiteral("localhost");
            l.Port = server.Port();
            l.Mailbox = QStringLiteral("anna");
            l.Password = Password;
        });
    }
    // Sets the TLS mode and the certificate and key of one kind. Tests call it before Read.
    void Serve(Mode mode, TestCertificates::Kind kind)
    {
        server.SetTls(mode, Certificates.Certificate(kind), Certificates.Key(kind));
    }
    // Sets only the security, starts a session and waits up to 10 s until the listing is complete
    // with no reply outstanding. The refusal tests expect true here as well, so true marks the end
    // of a session, not its success.
    bool Read(ConnectionSecurity security)
    {
        EditLogin(engine, [&](LoginData& l) { l.Security = security; });
        engine.StartSession();
        return QTest::qWaitFor([&] { return engine.ListComplete() && !engine.AwaitingReply(); }, 10000);
    }
    QString Log() const { return engine.Log()->toPlainText(); }
    // True when any command the server received starts with USER or PASS. The tests use it to show
    // that neither went out.
    bool LoginSent() const
    {
        for (const QString& command : server.Commands())
            if (command.startsWith(QStringLiteral("USER")) || command.startsWith(QStringLiteral("PASS")))
                return true;
        return false;
    }

    // A reference: the certificates belong to the test object and must outlive the rig.
    const TestCertificates& Certificates;
    ScriptedNet net;
    RecordingView view;
    RecordingPrompter prompter;
    MemoryTrust trust;
    FakePop3Server server;
    Pop3Session engine{&net};
};

} // namespace

Q_DECLARE_METATYPE(ConnectionSecurity)
Q_DECLARE_METATYPE(FakePop3Server::TlsMode)
Q_DECLARE_METATYPE(TestCertificates::Kind)

class TestEngineTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void encryptedSession_data();
    void encryptedSession();
    void refusals_data();
    void refusals();
    void trustIsPerServerAndPort();
    void trustedAfterServerGaveUp_data();
    void trustedAfterServerGaveUp();
    void wrongSecurity_data();
    void wrongSecurity();

private:
    QTemporaryDir Folder;
    TestCertificates Certificates;
};

void TestEngineTls::initTestCase()
{
    // Without TLS support in the Qt build, every test below would fail for an unrelated reason.
    QVERIFY(QSslSocket::supportsSsl());
    QString error;
    QVERIFY2(Certificates.Generate(Folder.path(), &error), qPrintable(error));
    // The test CA stands in for a public one: certificates it signed pass the check
    // the way a provider's certificate does.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Added to the process-wide default configuration, so it also covers the sockets the engine
    // opens. Valid passes without a question, while SelfSigned, Expired and the other kinds still
    // fail the check.
    configuration.addCaCertificate(Certificates.Ca());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void TestEngineTls::encryptedSession_data()
{
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<TestCertificates::Kind>("certificate");
    // asked says whether a certificate question is expected; fast turns on fast reading.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("utf8"); // the server offers UTF8

    QTest::newRow("SSL/TLS, certificate passes") << SslTls << Mode::Implicit << TestCertificates::Valid << false
                                                 << false << false;
    QTest::newRow("STARTTLS, certificate passes") << StartTls << Mode::StartTls << TestCertificates::Valid << false
                                                  << false << false;
    QTest::newRow("SSL/TLS, self-signed and trusted") << SslTls << Mode::Implicit << TestCertificates::SelfSigned
                                                      << true << false << false;
    QTest::newRow("STARTTLS, expired and trusted") << StartTls << Mode::StartTls << TestCertificates::Expired
                                                   << true << false << false;
    // Capabilities learned before the handshake count for nothing after it (RFC 2595),
    // so fast reading asks again once logged in, over the encrypted channel.
    QTest::newRow("SSL/TLS, reading fast") << SslTls << Mode::Implicit << TestCertificates::Valid << false << true << false;
    QTest::newRow("STARTTLS, reading fast") << StartTls << Mode::StartTls << TestCertificates::Valid << false
                                            << true << false;
    // UTF-8 mode goes on before USER, over the encrypted channel; what the list said
    // before STLS is asked again after the handshake.
    QTest::newRow("STARTTLS, UTF8 offered") << StartTls << Mode::StartTls << TestCertificates::Valid << false
                                            << false << true;
    QTest::newRow("SSL/TLS, reading fast, UTF8 offered") << SslTls << Mode::Implicit << TestCertificates::Valid
                                                         << false << true << true;
}

// A whole reading pass over the encrypted channel, and a second one: a certificate
// the user trusted is not asked about again.
void TestEngineTls::encryptedSession()
{
    QFETCH(ConnectionSecurity, security);
    QFETCH(Mode, mode);
    QFETCH(TestCertificates::Kind, certificate);
    QFETCH(bool, asked);
    QFETCH(bool, fast);
    QFETCH(bool, utf8);

    Rig rig(Certificates);
    EditLogin(rig.engine, [&](LoginData& l) { l.FastReading = fast; });
    if (utf8)
        rig.server.Capabilities << "UTF8";
    rig.Serve(mode, certificate);
    // Answers any certificate question with trust.
    rig.prompter.TrustAnswer = true;
    QVERIFY(rig.Read(security));
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    QCOMPARE(rig.engine.List()->CellText(2, 3), "Nr. 2");
    // One question when the certificate fails the check, none when it passes.
    QCOMPARE(rig.prompter.Certificates.size(), asked ? 1 : 0);
    const QString fingerprint = Sha256Fingerprint(Certificates.Certificate(certificate));
    if (asked) {
        const CertificateCheck& check = rig.prompter.Certificates.first();
        QCOMPARE(check.Server, "localhost");
        QCOMPARE(check.Port, int(rig.server.Port()));
        QCOMPARE(check.Sha256, fingerprint);
        QVERIFY(!check.ChangedSinceTrusted);
        // A trusted answer stores the fingerprint under the exact host name and port that the
        // session used.
        QCOMPARE(rig.trust.TrustedFingerprint("localhost", rig.server.Port()), fingerprint);
    } else {
        // A certificate that passes the check is never written to the store.
        QVERIFY(rig.trust.Trusted.isEmpty());
    }

    // On the wire: STARTTLS asks in plain text and then only ever speaks encrypted;
    // SSL/TLS never speaks plain text at all.
    const QStringList commands = rig.server.Commands();
    const QList<bool> encrypted = rig.server.CommandsEncrypted();
    // The number of commands sent in plain text: CAPA and STLS for STARTTLS, none for SSL/TLS.
    const int plain = security == StartTls ? 2 : 0;
    // The expected opening sequence. For example, STARTTLS with fast and UTF8 gives CAPA, STLS,
    // CAPA, UTF8, USER anna; SSL/TLS with neither gives just USER anna.
    QStringList login = security == StartTls ? QStringList({"CAPA", "STLS"}) : QStringList();
    if (fast || utf8)
        login << "CAPA";
    if (utf8)
        login << "UTF8";
    login << "USER anna";
    QCOMPARE(commands.mid(0, login.size()), login);
    if (fast)
        QCOMPARE(commands.mid(login.size() + 1), QStringList({"CAPA", "LIST", "TOP 1 0", "LIST 1", "TOP 2 0", "LIST 2", "TOP 3 0", "LIST 3"}));
    QCOMPARE(rig.Log().contains("[ UTF-8-Modus eingeschaltet"), utf8);
    // Command i must be encrypted exactly when i is at or past the plain-text prefix. For
    // STARTTLS, commands 0 and 1 are plain and everything from 2 on is encrypted.
    for (int i = 0; i < commands.size(); ++i)
        QVERIFY2(encrypted[i] == (i >= plain), qPrintable(commands[i]));

    const QString log = rig.Log();
    QVERIFY2(log.contains("--> TLS: TLSv1."), qPrintable(log));
    QVERIFY(rig.view.Encryption.startsWith("TLSv1."));
    QVERIFY(!log.contains(Password));

    // The next session (as after a deletion pass) asks nothing more.
    rig.server.ClearCommands();
    QVERIFY(rig.Read(security));
    // The count stays where the first session left it, because a remembered fingerprint is not
    // asked about again.
    QCOMPARE(rig.prompter.Certificates.size(), asked ? 1 : 0);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    // One USER in the second session means it logged in once, without reconnecting.
    QCOMPARE(rig.server.Commands().count("USER anna"), 1);
}

void TestEngineTls::refusals_data()
{
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<TestCertificates::Kind>("certificate");
    // Trusted before, for this server and port: a certificate kind, or -1 for none.
    QTest::addColumn<int>("trustedBefore");
    // What the dialog gives as its reason; empty when no dialog is to open.
    QTest::addColumn<QString>("reason");
    // The start of the error box; empty when the user's "Abbrechen" ends it without one.
    QTest::addColumn<QString>("error");

    // The ending of the STARTTLS error texts, telling the user that the password did not go out.
    const QString notSent = QStringLiteral("Das Passwort wurde nicht gesendet.");
    // The first five rows open a dialog that the user cancels, so no error box follows. The
    // remaining rows fail before any dialog.
    QTest::newRow("self-signed") << SslTls << Mode::Implicit << TestCertificates::SelfSigned << -1
                                 << "Das Zertifikat ist selbst signiert; niemand Vertrauenswürdiges bestätigt es."
                                 << "";
    QTest::newRow("wrong host name") << SslTls << Mode::Implicit << TestCertificates::WrongHost << -1
                                     << "Das Zertifikat gilt nicht für diesen Servernamen." << "";
    QTest::newRow("expired") << SslTls << Mode::Implicit << TestCertificates::Expired << -1
                             << "Das Zertifikat ist abgelaufen." << "";
    // SelfSigned was trusted, and the server now shows OtherSelfSigned. The dialog must report the
    // change and carry the old fingerprint.
    QTest::newRow("changed after trust") << SslTls << Mode::Implicit << TestCertificates::OtherSelfSigned
                                         << int(TestCertificates::SelfSigned)
                                         << "Das Zertifikat ist selbst signiert; niemand Vertrauenswürdiges "
                                            "bestätigt es."
                                         << "";
    QTest::newRow("STARTTLS, self-signed") << StartTls << Mode::StartTls << TestCertificates::SelfSigned << -1
                                           << "Das Zertifikat ist selbst signiert; niemand Vertrauenswürdiges "
                                              "bestätigt es."
                                           << "";
    // A plain server whose CAPA offers no STLS; the engine must stop before USER.
    QTest::newRow("STARTTLS, no STLS in CAPA") << StartTls << Mode::Plain << TestCertificates::Valid << -1 << ""
                                               << "Der Server localhost bietet keine verschlüsselte Anmeldung mit "
                                                  "STARTTLS an. " + notSent;
    QTest::newRow("STARTTLS, STLS refused") << StartTls << Mode::StartTls << TestCertificates::Valid << -1 << ""
                                            << "Der Server localhost hat STARTTLS abgelehnt: -ERR nicht jetzt "
                                               + notSent;
    // The server answers in plain text where a handshake is expected.
    QTest::newRow("plain text on the SSL/TLS port") << SslTls << Mode::Plain << TestCertificates::Valid << -1 << ""
                                                    << "Die verschlüsselte Verbindung zum Server localhost, Port ";
    QTest::newRow("handshake stalls") << SslTls << Mode::Plain << TestCertificates::Valid << -1 << ""
                                      << "Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen.";
    QTest::newRow("STARTTLS handshake stalls") << StartTls << Mode::Plain << TestCertificates::Valid << -1 << ""
                                               << "Keine Antwort seit 90 sec. Die Verbindung wird daher "
                                                  "abgebrochen.";
}

void TestEngineTls::refusals()
{
    QFETCH(ConnectionSecurity, security);
    QFETCH(Mode, mode);
    QFETCH(TestCertificates::Kind, certificate);
    QFETCH(int, trustedBefore);
    QFETCH(QString, reason);
    QFETCH(QString, error);

    Rig rig(Certificates);
    rig.Serve(mode, certificate);
    // The data tag picks the extra setup that some rows need beyond mode and certificate.
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "handshake stalls") {
        // Accepts the connection and never says a word, so no handshake ever ends.
        rig.server.Greeting.clear();
        // A shorter tick lets the watchdog's 90 seconds run out within Read's 10 s wait.
        rig.engine.SetTickInterval(5);
    }
    if (tag == "STARTTLS handshake stalls") {
        // Offers STLS, says +OK, and then never answers the handshake.
        rig.engine.SetTickInterval(5);
        // Shared so the flag survives the responder being copied. Once it is set, every later
        // command gets an empty reply list, that is, silence.
        auto afterStls = std::make_shared<bool>(false);
        // Returning nullopt leaves a command to the fake server's own scripted answer.
        rig.server.SetResponder([afterStls](const QByteArray& command) -> std::optional<QList<QByteArray>> {
            if (*afterStls)
                return QList<QByteArray>{};
            // Advertises STLS itself, so the engine still tries STARTTLS against a server in plain
            // mode.
            if (command == "CAPA")
                return QList<QByteArray>{"+OK\r\nUSER\r\nSTLS\r\n.\r\n"};
            if (command == "STLS") {
                *afterStls = true;
                return QList<QByteArray>{"+OK\r\n"};
            }
            return std::nullopt;
        });
    }
    if (tag == "STARTTLS, STLS refused")
        rig.server.SetResponder([](const QByteArray& command) -> std::optional<QList<QByteArray>> {
            if (command == "STLS")
                return QList<QByteArray>{"-ERR nicht jetzt\r\n"};
            return std::nullopt;
        });
    // Seeds the store with the fingerprint of an earlier kind, for this exact server and port.
    if (trustedBefore >= 0)
        rig.trust.RememberFingerprint(
            "localhost", rig.server.Port(),
            Sha256Fingerprint(Certificates.Certificate(TestCertificates::Kind(trustedBefore))));
    // While the question is open nothing may have gone out yet, and the engine waits.
    bool loginSentWhileAsked = true;
    // Both flags start true, so a dialog that never calls the callback cannot pass the checks on
    // them. They are read only when a dialog is expected.
    bool watchdogWhileAsked = true;
    rig.prompter.OnCertificate = [&](const CertificateCheck&) {
        // Gives the event loop 50 ms, in which a premature USER or PASS would reach the server.
        QTest::qWait(50);
        loginSentWhileAsked = rig.LoginSent();
        watchdogWhileAsked = rig.engine.WatchdogRunning();
    };
    rig.prompter.TrustAnswer = false; // "Abbrechen"

    // Every row, whether refused or failed, must still come to rest within Read's wait.
    QVERIFY(rig.Read(security));

    if (reason.isEmpty()) {
        QVERIFY(rig.prompter.Certificates.isEmpty());
    } else {
        QCOMPARE(rig.prompter.Certificates.size(), 1);
        const CertificateCheck& check = rig.prompter.Certificates.first();
        // The dialog can give several reasons; the row's reason must be among them.
        QVERIFY2(check.Reasons.contains(reason), qPrintable(check.Reasons.join(u'|')));
        QCOMPARE(check.Sha256, Sha256Fingerprint(Certificates.Certificate(certificate)));
        // ChangedSinceTrusted is set only when a different fingerprint was trusted before for this
        // server and port.
        QCOMPARE(check.ChangedSinceTrusted, trustedBefore >= 0);
        if (trustedBefore >= 0)
            QCOMPARE(check.PreviouslyTrustedSha256,
                     Sha256Fingerprint(Certificates.Certificate(TestCertificates::Kind(trustedBefore))));
        QVERIFY(!check.Subject.isEmpty() && !check.Issuer.isEmpty());
        QVERIFY(check.ValidFrom.isValid() && check.ValidUntil > check.ValidFrom);
        // No login went out, and the watchdog was not counting while the user decided, so a slow
        // answer does not time the session out.
        QVERIFY(!loginSentWhileAsked);
        QVERIFY(!watchdogWhileAsked);
        // The refusal leaves the trust as it was.
        QCOMPARE(rig.trust.Trusted.size(), trustedBefore >= 0 ? 1 : 0);
    }
    // Rows with a dialog end on the cancel and show no error box. The others show exactly one box,
    // matched by how its text starts.
    if (error.isEmpty())
        QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    else {
        QCOMPARE(rig.prompter.Errors.size(), 1);
        QVERIFY2(rig.prompter.Errors.first().startsWith(error), qPrintable(rig.prompter.Errors.first()));
    }

    // Whatever the path, the session ends disconnected, with the login button enabled again and no
    // encryption shown.
    QVERIFY2(!rig.LoginSent(), qPrintable(rig.server.Commands().join(u'|')));
    QVERIFY(!rig.Log().contains(Password));
    QVERIFY(!rig.engine.IsConnected());
    QCOMPARE(rig.view.Buttons[SessionButton::Login], true);
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
    QVERIFY(rig.view.Encryption.isEmpty());
}

// A trusted certificate counts for the server and port it was trusted for, nowhere else.
void TestEngineTls::trustIsPerServerAndPort()
{
    Rig rig(Certificates);
    rig.Serve(Mode::Implicit, TestCertificates::SelfSigned);
    // Seeds the same fingerprint for a neighbouring port and for the numeric address. Neither
    // matches the session's localhost and port.
    rig.trust.RememberFingerprint("localhost", rig.server.Port() + 1,
                                  Sha256Fingerprint(Certificates.Certificate(TestCertificates::SelfSigned)));
    rig.trust.RememberFingerprint("127.0.0.1", rig.server.Port(),
                                  Sha256Fingerprint(Certificates.Certificate(TestCertificates::SelfSigned)));
    QVERIFY(rig.Read(SslTls));
    // Those entries do not count: the question still comes, and the session does not log in.
    QCOMPARE(rig.prompter.Certificates.size(), 1);
    // Not reported as changed, since nothing was trusted for this exact pair.
    QVERIFY(!rig.prompter.Certificates.first().ChangedSinceTrusted);
    QVERIFY(!rig.LoginSent());

    // Trusted for exactly this one, it is accepted without a question.
    rig.trust.RememberFingerprint("localhost", rig.server.Port(),
                                  Sha256Fingerprint(Certificates.Certificate(TestCertificates::SelfSigned)));
    QVERIFY(rig.Read(SslTls));
    // Still one question in total, so the second session asked none.
    QCOMPARE(rig.prompter.Certificates.size(), 1);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
}

void TestEngineTls::trustedAfterServerGaveUp_data()
{
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::addColumn<Mode>("mode");
    QTest::newRow("SSL/TLS") << SslTls << Mode::Implicit;
    QTest::newRow("STARTTLS") << StartTls << Mode::StartTls;
}

// The user took longer over the certificate than the server would wait. Trusted, it
// is remembered, and the session connects again once by itself instead of ending.
void TestEngineTls::trustedAfterServerGaveUp()
{
    QFETCH(ConnectionSecurity, security);
    QFETCH(Mode, mode);
    Rig rig(Certificates);
    rig.Serve(mode, TestCertificates::SelfSigned);
    rig.prompter.TrustAnswer = true;
    // The server drops the connection while the question is open. The event loop then runs for 100
    // ms, so the engine sees the drop before the answer arrives.
    rig.prompter.OnCertificate = [&](const CertificateCheck&) {
        rig.server.DropConnection();
        QTest::qWait(100);
    };
    QVERIFY(rig.Read(security));
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.Log()));
    QCOMPARE(rig.prompter.Certificates.size(), 1);
    // One connection for the question and one reconnect.
    QCOMPARE(rig.server.ConnectionCount(), 2);
    QCOMPARE(rig.engine.List()->RowCount(), 3);
    // The login went out only once, on the second connection.
    QCOMPARE(rig.server.Commands().count("USER anna"), 1);
    QVERIFY(rig.Log().contains("[ Der Server hat die Verbindung beendet, während das Zertifikat geprüft wurde - es "
                               "wird neu verbunden ]"));
    // The reconnect is encrypted again.
    QVERIFY(rig.engine.IsEncrypted());
}

void TestEngineTls::wrongSecurity_data()
{
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::addColumn<Mode>("mode");
    // "-" keeps the fake server's default greeting. Any other value replaces it, and an empty one
    // means silence.
    QTest::addColumn<QByteArray>("greeting"); // "-": the scripted server's own
    QTest::addColumn<QString>("error");       // a part of the error box
    QTest::addColumn<bool>("early");          // long before the 90 seconds are up

    // %1 is filled with the server's port when the error is checked.
    const QString tlsPort = "erwartet an Port %1 von Anfang an eine verschlüsselte Verbindung. Wählen Sie unter "
                            "Verbindungssicherheit „SSL/TLS“.";
    QTest::newRow("SSL/TLS on a plain port") << SslTls << Mode::Plain << QByteArray("-")
                                             << "wrong version number). Der Server antwortet an diesem Port offenbar "
                                                "unverschlüsselt. Wählen Sie unter Verbindungssicherheit „Keine“ "
                                                "oder „STARTTLS“"
                                             << true;
    // The server waits for the handshake and says nothing: a second connection that
    // offers one finds it out.
    QTest::newRow("Keine on an SSL/TLS port") << None << Mode::Implicit << QByteArray("-") << tlsPort << true;
    QTest::newRow("STARTTLS on an SSL/TLS port") << StartTls << Mode::Implicit << QByteArray("-") << tlsPort << true;
    QTest::newRow("Keine, TLS alert for a greeting") << None << Mode::Plain << QByteArray("\x15\x03\x03\x00\x02\x02\x46")
                                                     << tlsPort << true;
    // Silent, and no TLS either: only the watchdog ends it, with the hint as a guess.
    QTest::newRow("Keine, silent server") << None << Mode::Plain << QByteArray()
                                          << "Keine Antwort seit 90 sec. Die Verbindung wird daher abgebrochen. Der "
                                             "Server hat sich nach dem Verbindungsaufbau nicht gemeldet. Nimmt er an "
                                             "diesem Port nur verschlüsselte Verbindungen an (meist Port 995), "
                                             "wählen Sie unter Verbindungssicherheit „SSL/TLS“."
                                          << false;
}

// The wrong kind of connection for the port: the box says which setting fits, and
// the password never goes out.
void TestEngineTls::wrongSecurity()
{
    QFETCH(ConnectionSecurity, security);
    QFETCH(Mode, mode);
    QFETCH(QByteArray, greeting);
    QFETCH(QString, error);
    QFETCH(bool, early);
    Rig rig(Certificates);
    rig.Serve(mode, TestCertificates::Valid);
    if (greeting != "-")
        rig.server.Greeting = greeting;
    // Shorter ticks let even the watchdog case finish within Read's wait.
    rig.engine.SetTickInterval(20);
    QVERIFY(rig.Read(security));
    QCOMPARE(rig.prompter.Errors.size(), 1);
    QVERIFY2(rig.prompter.Errors.first().contains(error.arg(rig.server.Port())), qPrintable(rig.prompter.Errors.first()));
    // The largest elapsed time the view was shown. It reaches WatchdogLimit only when the watchdog
    // ended the session, which is how early and late failures are told apart.
    const double longest = *std::max_element(rig.view.TickHistory.cbegin(), rig.view.TickHistory.cend());
    QCOMPARE(longest < Pop3Connection::WatchdogLimit, early);
    QVERIFY(!rig.LoginSent());
    QVERIFY(!rig.engine.IsConnected());
    QCOMPARE(rig.view.Status, " Abbruch wegen Fehler");
}

QTEST_MAIN(TestEngineTls)
#include "tst_engine_tls.moc"
