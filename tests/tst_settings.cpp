// The settings store: login data, the password's stored form and the main
// window's position. All of it runs against a private settings folder.

#include "ScriptedNet.h"
#include "CenterForm.h"
#include "Pop3Session.h"
#include "NetConnection.h"
#include "Settings.h"
#include "TextUtil.h"
#include "Twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

using OnlineNet = ScriptedNet;

// Returns a noise source that hands out the same digit on every call, so the encoding becomes
// repeatable. scrambleRoundTrip uses the two extremes, 0 and 0xF.
NoiseSource Constant(int digit)
{
    return [digit] { return digit; };
}

// Worked out by hand, key 0x12A5 = 4773, password "Tür#2024" (ü is 0xFC in Latin-1).
// Noise digits chosen as (i, 15 - i) for the i-th character.
//
//  i  s  4773 / 2^s  even-rounded  byte   char        XOR    group
//  1  1  2386.5      2386 = 0x952  0x52   T  0x54  -> 0x06   1 06 E
//  2  2  1193.25     1193 = 0x4A9  0xA9   ü  0xFC  -> 0x55   2 55 D
//  3  3   596.625     597 = 0x255  0x55   r  0x72  -> 0x27   3 27 C
//  4  4   298.3125    298 = 0x12A  0x2A   #  0x23  -> 0x09   4 09 B
//  5  5   149.15625   149 = 0x095  0x95   2  0x32  -> 0xA7   5 A7 A
//  6  6    74.578125   75 = 0x04B  0x4B   0  0x30  -> 0x7B   6 7B 9
//  7  7    37.2890625  37 = 0x025  0x25   2  0x32  -> 0x17   7 17 8
//  8  0  4773        4773 = 0x12A5 0xA5   4  0x34  -> 0x91   8 91 7
//  key                                                        12A5
//
// Position 1 has an exact half that goes down to the even 2386 (rounding up would
// give byte 0x53 and read "U"); positions 3 and 6 round up (cutting off the fraction
// would read "s" and "1").
const QString HandPassword = QStringLiteral("Tür#2024");
// The stored text has nine four-digit groups: one for each of the eight characters, plus a
// trailing key group. That gives 4 * (8 + 1) = 36 digits, the same length formula
// scrambleRoundTrip checks.
const QString HandStored = QStringLiteral("106E255D327C409B5A7A67B97178891712A5");
// Equals the last four digits of HandStored, which is where the encoder puts the key, padded to
// four hex digits.
constexpr quint16 HandKey = 0x12A5;

// Anchored with "*", so an empty string also passes, while any lower-case digit fails. This is how
// the tests check that the encoder writes upper-case hex only. The pattern is static, so it is
// compiled once.
bool IsUpperHex(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]*$"));
    return pattern.match(text).hasMatch();
}

// Opens the store that the settings functions are expected to share. The tests use it to clear
// keys, sync, find the file name and check whether a key is present. initTestCase confirms its
// file lies inside the temporary folder.
QSettings Store()
{
    return QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane"));
}

// Places a throwaway widget of the same size with CenterForm and returns where it lands. This is
// the position a rejected stored corner must fall back to. Comparing against CenterForm's own
// result keeps the tests independent of the screen size.
QPoint CentredPosition(const QSize& size)
{
    QWidget twin;
    twin.resize(size);
    CenterForm(&twin);
    return twin.pos();
}

} // namespace

// Lets ConnectionSecurity serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ConnectionSecurity)

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void handWorkedStoredValue();
    void decodeForeignText_data();
    void decodeForeignText();
    void twoEncodingsDiffer();

    void appSettingText_data();
    void appSettingText();
    void missingKeyOnlyGivesDefault();
    void firstStart();
    void saveAndLoadLogin_data();
    void saveAndLoadLogin();
    void securityOfStoredLogin_data();
    void securityOfStoredLogin();
    void trustedCertificates();
    void loadStoredPort_data();
    void loadStoredPort();
    void settingsFileOwnerOnly();
    void fastReadingSetting();

    void restorePosition_data();
    void restorePosition();
    void savePosition_data();
    void savePosition();
    void windowSize_data();
    void windowSize();

private:
    // The folder that holds every settings file written during the run. initTestCase points both
    // the native and the INI user-scope paths at it.
    QTemporaryDir settingsDir;
};

void TestSettings::initTestCase()
{
    // Every later test depends on this folder, so the run stops at once if it could not be
    // created.
    QVERIFY(settingsDir.isValid());
    // Redirects QStandardPaths to its test locations, so the run does not work in the user's
    // normal data folders.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    // Guards against the store's file still lying outside the temporary folder. On failure, the
    // message prints the actual file name.
    QVERIFY2(Store().fileName().startsWith(settingsDir.path()), qPrintable(Store().fileName()));
}

// Runs before every test function and every data row. It removes all keys and writes the empty
// state to disk, so each row starts like a first start. Without it, a key left by an earlier row,
// such as _Top or FAST, would change the result of rows like "first start".
void TestSettings::init()
{
    QSettings store = Store();
    store.clear();
    store.sync();
}

// ---------------------------------------------------------------- scrambler

void TestSettings::scrambleRoundTrip_data()
{
    // The decoded column equals the password except where a character has no Latin-1 code.
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("empty") << "" << 0x0003 << "";
    QTest::newRow("one character") << "x" << 0xFFFF << "x";
    QTest::newRow("position 8 uses the key undivided") << "Passwort" << 0x0001 << "Passwort";
    QTest::newRow("positions 8, 16, 24") << "abcdefghijklmnopqrstuvwxyz" << 0x8001 << "abcdefghijklmnopqrstuvwxyz";
    QTest::newRow("odd key, halves at every shift") << "Geheim!7" << 0x7FFF << "Geheim!7";
    QTest::newRow("odd key, halves rounding down") << "zzzzzzzz" << 0x0005 << "zzzzzzzz";
    QTest::newRow("key zero") << "abc" << 0x0000 << "abc";
    QTest::newRow("spaces kept") << "  mit Leer zeichen  " << 0x4D25 << "  mit Leer zeichen  ";
    QTest::newRow("whole Latin-1 range")
        << QString::fromLatin1("\x01\x7f\x80\xa7\xe4\xf6\xfc\xdf\xff") << 0x00FF
        << QString::fromLatin1("\x01\x7f\x80\xa7\xe4\xf6\xfc\xdf\xff");
    // The format has one byte per character; what has no Latin-1 code is kept as "?".
    QTest::newRow("beyond Latin-1") << QStringLiteral("5€") << 0x1234 << "5?";
}

void TestSettings::scrambleRoundTrip()
{
    QFETCH(QString, password);
    QFETCH(int, key);
    QFETCH(QString, decoded);

    // One four-digit group per character plus the trailing key group. "Tür#2024" gives 4 * 9 = 36
    // digits, and an empty password gives only the key's 4.
    const qsizetype expectedLength = 4 * (password.size() + 1);
    // The noise digits must not leak into the character: all-zero and all-F noise
    // decode alike.
    for (const int noise : {0x0, 0xF}) {
        const QString stored = EncodePassword(password, quint16(key), Constant(noise));
        QCOMPARE(stored.size(), expectedLength);
        QVERIFY2(IsUpperHex(stored), qPrintable(stored));
        // The key sits padded in the last four digits: key 0x0003 ends in "0003", and key 0 ends
        // in "0000".
        QCOMPARE(stored.right(4), HexPadded(key, 4));
        // The result is compared with decoded rather than password, because characters outside
        // Latin-1 come back as "?".
        QCOMPARE(ScramblePassword(stored, false), decoded);
    }

    // With true, ScramblePassword chooses the key and noise itself, so only the length, the digit
    // set and the round trip can be checked, not the exact text.
    const QString stored = ScramblePassword(password, true);
    QCOMPARE(stored.size(), expectedLength);
    QVERIFY2(IsUpperHex(stored), qPrintable(stored));
    QCOMPARE(ScramblePassword(stored, false), decoded);
}

// Checks both directions against the hand-worked table. Decoding HandStored must give the
// password, and encoding with the table's noise must reproduce HandStored digit for digit.
void TestSettings::handWorkedStoredValue()
{
    QCOMPARE(ScramblePassword(HandStored, false), HandPassword);

    // Sixteen digits in the order 1, 14, 2, 13, ... 8, 7: two per character, as the table's groups
    // place them.
    QList<int> noise;
    for (int i = 1; i <= 8; ++i)
        noise << i << 15 - i;
    // Each call takes the digit at the front, so the encoder must request exactly two digits per
    // character in character order to reproduce HandStored.
    const QString stored = EncodePassword(HandPassword, HandKey, [&noise] { return noise.takeFirst(); });
    QCOMPARE(stored, HandStored);
    // An empty list shows that the encoder requested all sixteen digits.
    QVERIFY(noise.isEmpty());
}

void TestSettings::decodeForeignText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty") << "" << "";
    // A key group with no character groups decodes to an empty password.
    QTest::newRow("key alone") << "12A5" << "";
    // Text too short even for a key decodes to empty instead of failing.
    QTest::newRow("shorter than a key") << "A5" << "";
    // Decoding accepts lower-case digits, even though the encoder only writes upper-case.
    QTest::newRow("lower-case digits") << HandStored.toLower() << HandPassword;
    // The first group of HandStored followed by its key gives "T", matching row 1 of the table.
    QTest::newRow("one group") << "106E12A5" << "T";
    // Only the hex digits a group begins with count: "1X6E" reads as 1, whose middle
    // bits are 0, leaving the bare key byte 0x52.
    QTest::newRow("group with a non-digit") << "1X6E12A5" << "R";
    // No hex digits at the end: key 0, so the byte is the middle of the group itself.
    QTest::newRow("no key digits") << "0410ZZZZ" << "A";
}

// Feeds text the encoder never produced. Decoding still returns a result, and each row fixes which
// one.
void TestSettings::decodeForeignText()
{
    QFETCH(QString, stored);
    QFETCH(QString, password);
    QCOMPARE(ScramblePassword(stored, false), password);
}

// With the key and noise chosen internally, two encodings of one password must differ, yet both
// must decode to it. An encoder that always produced the same text would fail the first check.
void TestSettings::twoEncodingsDiffer()
{
    const QString password = QStringLiteral("Geheim!7");
    const QString first = ScramblePassword(password, true);
    const QString second = ScramblePassword(password, true);
    QVERIFY2(first != second, qPrintable(first));
    QCOMPARE(ScramblePassword(first, false), password);
    QCOMPARE(ScramblePassword(second, false), password);
}

// ---------------------------------------------------------------- login data

void TestSettings::appSettingText_data()
{
    // Each value is saved as a QVariant and read back as text, so the rows fix how numbers are
    // written.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("int") << QVariant(995) << "995";
    QTest::newRow("negative 64-bit") << QVariant(qint64(-1)) << "-1";
    // A whole float is written without ".0", and 0.1f is written at float precision as "0.1", not
    // as its longer double expansion.
    QTest::newRow("whole float") << QVariant(1290.0f) << "1290";
    QTest::newRow("float by its own precision") << QVariant(0.1f) << "0.1";
    QTest::newRow("double") << QVariant(1290.5) << "1290.5";
    QTest::newRow("text with blanks") << QVariant(QStringLiteral(" a b ")) << " a b ";
}

void TestSettings::appSettingText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    SaveAppSetting(QStringLiteral("Probe"), value);
    // The default "fehlt" comes back only for an absent key, so a match shows the value really was
    // written.
    QCOMPARE(GetAppSetting(QStringLiteral("Probe"), QStringLiteral("fehlt")), text);
}

void TestSettings::missingKeyOnlyGivesDefault()
{
    QCOMPARE(GetAppSetting(QStringLiteral("PASS"), QStringLiteral("fehlt")), QStringLiteral("fehlt"));
    // An empty stored text is a value, not an absent key.
    SaveAppSetting(QStringLiteral("PASS"), QString());
    QCOMPARE(GetAppSetting(QStringLiteral("PASS"), QStringLiteral("fehlt")), QString());
}

void TestSettings::firstStart()
{
    // Relies on init having emptied the store, so every key is absent.
    const LoginFields fields = LoadLoginSettings();
    // A new install proposes what every common provider expects.
    QCOMPARE(fields.Security, ConnectionSecurity::SslTls);
    // Server and mailbox stay empty: the examples are only the dialog's grey hints.
    QCOMPARE(fields.Server, QString());
    QCOMPARE(fields.Mailbox, QString());
    QCOMPARE(fields.Password, QString());
}

void TestSettings::saveAndLoadLogin_data()
{
    // The typed columns are what the user enters. Server, port and mailbox are what
    // SaveLoginSettings returns and stores. shownServer is what LoadLoginSettings puts back into
    // the server field.
    QTest::addColumn<QString>("typedServer");
    QTest::addColumn<QString>("typedMailbox");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<ConnectionSecurity>("security");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("shownServer");

    const auto none = ConnectionSecurity::None;
    const auto tls = ConnectionSecurity::SslTls;
    const auto startTls = ConnectionSecurity::StartTls;
    // Under None, 110 is the standard port, so it is left out of the shown text whether it was
    // typed or not.
    QTest::newRow("standard port hidden") << "pop.example.com" << "anna" << "geheim" << none
                                          << "pop.example.com" << 110 << "anna" << "pop.example.com";
    QTest::newRow("typed 110 hidden too") << "pop.example.com:110" << "anna" << "geheim" << none
                                          << "pop.example.com" << 110 << "anna" << "pop.example.com";
    QTest::newRow("other port shown after a colon") << "pop.example.com:2110" << "anna" << "geheim" << none
                                                    << "pop.example.com" << 2110 << "anna" << "pop.example.com:2110";
    // Under None, a typed 995 is replaced by 110.
    QTest::newRow("Keine never talks to 995") << "pop.example.com:995" << "anna" << "geheim" << none
                                              << "pop.example.com" << 110 << "anna" << "pop.example.com";
    // Port 0, 70000 and letters all fall back to the security's standard port, which is 110 here.
    QTest::newRow("port 0") << "pop.example.com:0" << "anna" << "geheim" << none
                            << "pop.example.com" << 110 << "anna" << "pop.example.com";
    QTest::newRow("port 70000") << "pop.example.com:70000" << "anna" << "geheim" << none
                                << "pop.example.com" << 110 << "anna" << "pop.example.com";
    QTest::newRow("port letters") << "pop.example.com:pop" << "anna" << "geheim" << none
                                  << "pop.example.com" << 110 << "anna" << "pop.example.com";
    // Server and mailbox are trimmed, but the password is stored exactly as typed, inner and outer
    // spaces included.
    QTest::newRow("spaces trimmed, not in password")
        << "  pop.example.com:2110  " << "  anna@example.com  " << "  geh eim  " << none
        << "pop.example.com" << 2110 << "anna@example.com" << "pop.example.com:2110";
    QTest::newRow("empty password") << "pop.example.com" << "anna" << "" << none
                                    << "pop.example.com" << 110 << "anna" << "pop.example.com";
    // Under SSL/TLS, a missing port or 110 becomes 995, and any other port is kept.
    QTest::newRow("SSL/TLS without a port uses 995") << "pop.example.com" << "anna" << "geheim" << tls
                                                     << "pop.example.com" << 995 << "anna" << "pop.example.com";
    QTest::newRow("SSL/TLS with 110 uses 995") << "pop.example.com:110" << "anna" << "geheim" << tls
                                               << "pop.example.com" << 995 << "anna" << "pop.example.com";
    QTest::newRow("SSL/TLS keeps another port") << "pop.example.com:1995" << "anna" << "geheim" << tls
                                                << "pop.example.com" << 1995 << "anna" << "pop.example.com:1995";
    // STARTTLS swaps 995 for 110 and keeps any other port.
    QTest::newRow("STARTTLS with 995 uses 110") << "pop.example.com:995" << "anna" << "geheim" << startTls
                                                << "pop.example.com" << 110 << "anna" << "pop.example.com";
    QTest::newRow("STARTTLS keeps another port") << "pop.example.com:587" << "anna" << "geheim" << startTls
                                                 << "pop.example.com" << 587 << "anna" << "pop.example.com:587";
}

void TestSettings::saveAndLoadLogin()
{
    QFETCH(QString, typedServer);
    QFETCH(QString, typedMailbox);
    QFETCH(QString, typedPassword);
    QFETCH(ConnectionSecurity, security);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, mailbox);
    QFETCH(QString, shownServer);

    // SaveLoginSettings returns the cleaned-up data it stored. This is checked first field by
    // field, then key by key in the store.
    const LoginData login = SaveLoginSettings({typedServer, typedMailbox, typedPassword, security});

    QCOMPARE(login.Server, server);
    QCOMPARE(login.Port, port);
    QCOMPARE(login.Security, security);
    QCOMPARE(login.Mailbox, mailbox);
    QCOMPARE(login.Password, typedPassword);

    // The raw keys are read with an empty default, so a missing key would show up as an empty
    // string.
    QCOMPARE(GetAppSetting(QStringLiteral("POP3"), {}), server);
    QCOMPARE(GetAppSetting(QStringLiteral("PORT"), {}), QString::number(port));
    QCOMPARE(GetAppSetting(QStringLiteral("MBOX"), {}), mailbox);
    const QString storedPassword = GetAppSetting(QStringLiteral("PASS"), {});
    // The stored password is random, so only its shape is checked: "geheim" gives 28 digits, and
    // an empty password gives 4.
    QCOMPARE(storedPassword.size(), 4 * (typedPassword.size() + 1));
    QVERIFY(IsUpperHex(storedPassword));

    // Loading joins server and port back into one field, adding ":port" only when the port is not
    // the standard one for the security.
    const LoginFields shown = LoadLoginSettings();
    QCOMPARE(shown.Server, shownServer);
    QCOMPARE(shown.Mailbox, mailbox);
    QCOMPARE(shown.Password, typedPassword);
    QCOMPARE(shown.Security, security);
}

void TestSettings::securityOfStoredLogin_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ConnectionSecurity>("security");
    // PORT is always 995 here, so shownServer reveals whether the parsed security treats 995 as
    // standard.
    QTest::addColumn<QString>("shownServer");

    // Stored before the choice existed: works as it always did.
    QTest::newRow("no key") << QString() << ConnectionSecurity::None << "pop.example.com:995";
    // Only under SSL/TLS is 995 standard and hidden.
    QTest::newRow("SSL/TLS") << "SSL/TLS" << ConnectionSecurity::SslTls << "pop.example.com";
    // The stored security text is matched regardless of case.
    QTest::newRow("STARTTLS, any case") << "starttls" << ConnectionSecurity::StartTls << "pop.example.com:995";
    QTest::newRow("none") << "NONE" << ConnectionSecurity::None << "pop.example.com:995";
    // Unrecognised text falls back to None, like an absent key.
    QTest::newRow("unknown text") << "TLS1.3" << ConnectionSecurity::None << "pop.example.com:995";
}

void TestSettings::securityOfStoredLogin()
{
    QFETCH(QString, stored);
    QFETCH(ConnectionSecurity, security);
    QFETCH(QString, shownServer);

    SaveAppSetting(QStringLiteral("POP3"), QStringLiteral("pop.example.com"));
    SaveAppSetting(QStringLiteral("PORT"), 995);
    // A null row means the SECURITY key is not written at all, which is different from storing
    // empty text.
    if (!stored.isNull())
        SaveAppSetting(QStringLiteral("SECURITY"), stored);
    const LoginFields shown = LoadLoginSettings();
    QCOMPARE(shown.Security, security);
    QCOMPARE(shown.Server, shownServer);
}

void TestSettings::trustedCertificates()
{
    SettingsTrustStore store;
    const QString first = QStringLiteral("AA:BB:01");
    const QString second = QStringLiteral("CC:DD:02");
    // A server with no remembered fingerprint gives an empty string.
    QCOMPARE(store.TrustedFingerprint(QStringLiteral("pop.example.com"), 995), QString());

    store.RememberFingerprint(QStringLiteral("pop.example.com"), 995, first);
    store.RememberFingerprint(QStringLiteral("pop.example.com"), 110, second);
    // Per server and port; the host name regardless of case.
    QCOMPARE(store.TrustedFingerprint(QStringLiteral("POP.Example.com"), 995), first);
    QCOMPARE(store.TrustedFingerprint(QStringLiteral("pop.example.com"), 110), second);
    QCOMPARE(store.TrustedFingerprint(QStringLiteral("pop.example.com"), 2110), QString());
    QCOMPARE(store.TrustedFingerprint(QStringLiteral("pop.example.net"), 995), QString());

    // A new trust for the same server and port replaces the old one; it survives a restart.
    store.RememberFingerprint(QStringLiteral("pop.example.com"), 995, second);
    // Writes the pending changes, and a new SettingsTrustStore must then read the replaced
    // fingerprint.
    Store().sync();
    QCOMPARE(SettingsTrustStore().TrustedFingerprint(QStringLiteral("pop.example.com"), 995), second);
    // The login data is not touched by it.
    QVERIFY(!Store().contains(QStringLiteral("POP3")));
}

void TestSettings::loadStoredPort_data()
{
    // PORT is stored as raw text. The shown server reveals which port was accepted: a non-standard
    // port appears after a colon, while a rejected value falls back to 110 and stays hidden.
    QTest::addColumn<QString>("storedPort");
    QTest::addColumn<QString>("shownServer");

    QTest::newRow("110") << "110" << "pop.example.com";
    QTest::newRow("995") << "995" << "pop.example.com:995";
    QTest::newRow("1") << "1" << "pop.example.com:1";
    // Ports up to 32767 are kept, and 32768 is already rejected.
    QTest::newRow("32767") << "32767" << "pop.example.com:32767";
    QTest::newRow("32768") << "32768" << "pop.example.com";
    QTest::newRow("0") << "0" << "pop.example.com";
    QTest::newRow("negative") << "-995" << "pop.example.com";
    // Letters read as 0, which is rejected like a stored 0.
    QTest::newRow("letters read as 0") << "pop" << "pop.example.com";
    // The leading number is read, and the trailing letters are ignored.
    QTest::newRow("number then letters") << "995x" << "pop.example.com:995";
    // 2.5 rounds half to even, giving port 2.
    QTest::newRow("half to even") << "2.5" << "pop.example.com:2";
    // 4294967396 is 2^32 + 100. Cut to 32 bits it would read as port 100, but it is rejected
    // instead.
    QTest::newRow("beyond 32 bits") << "4294967396" << "pop.example.com";
}

void TestSettings::loadStoredPort()
{
    QFETCH(QString, storedPort);
    QFETCH(QString, shownServer);

    SaveAppSetting(QStringLiteral("POP3"), QStringLiteral("pop.example.com"));
    SaveAppSetting(QStringLiteral("PORT"), storedPort);
    // Stores the hand-worked password, so the same rows also show that the password decodes
    // whatever the port text is.
    SaveAppSetting(QStringLiteral("PASS"), HandStored);
    const LoginFields shown = LoadLoginSettings();
    QCOMPARE(shown.Server, shownServer);
    QCOMPARE(shown.Mailbox, QString());
    QCOMPARE(shown.Password, HandPassword);
}

void TestSettings::fastReadingSetting()
{
    // A first start reads fast; settings from before the option existed read as off;
    // the saved choice comes back.
    QVERIFY(LoadLoginSettings().FastReading);
    // Saving only POP3 makes the settings count as existing, so the missing FAST key reads as off
    // rather than as the first-start default.
    SaveAppSetting(QStringLiteral("POP3"), QStringLiteral("pop.example.com"));
    QVERIFY(!LoadLoginSettings().FastReading);
    // The fifth field is the fast-reading choice. It is stored as "1" or "0".
    QVERIFY(SaveLoginSettings({QStringLiteral("pop.example.com"), QStringLiteral("anna"), QString(),
                               ConnectionSecurity::None, true})
                .FastReading);
    QCOMPARE(GetAppSetting(QStringLiteral("FAST"), {}), QStringLiteral("1"));
    QVERIFY(LoadLoginSettings().FastReading);
    QVERIFY(!SaveLoginSettings({QStringLiteral("pop.example.com"), QStringLiteral("anna"), QString(),
                                ConnectionSecurity::None, false})
                 .FastReading);
    QCOMPARE(GetAppSetting(QStringLiteral("FAST"), {}), QStringLiteral("0"));
    QVERIFY(!LoadLoginSettings().FastReading);
}

void TestSettings::settingsFileOwnerOnly()
{
    // Saves login data, including the scrambled password, to create the settings file.
    SaveLoginSettings({QStringLiteral("pop.example.com"), QStringLiteral("anna"), QStringLiteral("geheim")});

    const QString file = Store().fileName();
    QVERIFY(QFile::exists(file));
    const QFileDevice::Permissions permissions = QFile::permissions(file);
    // The owner must be able to read and write the file.
    QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masking with every group and other bit must leave nothing set.
    QCOMPARE(permissions & others, QFileDevice::Permissions());
}

// ---------------------------------------------------------------- window position

// An empty text leaves the key absent.
void TestSettings::restorePosition_data()
{
    // Top and left are stored text in twips. used tells whether the stored corner is applied or
    // the form is centred instead.
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("used");

    // The limits come from the primary screen's full geometry in twips. A value must stay below
    // height or width times TwipsPerPixel, and one twip less is still accepted.
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    const QString height = QString::number(area.height() * TwipsPerPixel);
    const QString width = QString::number(area.width() * TwipsPerPixel);
    const QString heightLess1 = QString::number(area.height() * TwipsPerPixel - 1);
    const QString widthLess1 = QString::number(area.width() * TwipsPerPixel - 1);

    QTest::newRow("stored corner") << "1500" << "3000" << true;
    QTest::newRow("first start") << "" << "" << false;
    QTest::newRow("only top stored") << "1500" << "" << false;
    // Zero is rejected like a negative value, so each coordinate must be greater than zero.
    QTest::newRow("top 0") << "0" << "3000" << false;
    QTest::newRow("left 0") << "1500" << "0" << false;
    QTest::newRow("negative top") << "-15" << "3000" << false;
    QTest::newRow("negative left") << "1500" << "-1" << false;
    QTest::newRow("one twip inside the lower right") << heightLess1 << widthLess1 << true;
    QTest::newRow("top at the screen height") << height << "3000" << false;
    QTest::newRow("left at the screen width") << "1500" << width << false;
    QTest::newRow("top not a number") << "oben" << "3000" << false;
    // "3000px" is rejected here, while the port reading accepts "995x" as 995.
    QTest::newRow("left number with letters") << "1500" << "3000px" << false;
    // Fractions are accepted and rounded half to even, as the expected value in restorePosition
    // computes.
    QTest::newRow("fractions accepted") << "1500.5" << "2999.5" << true;
}

void TestSettings::restorePosition()
{
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(bool, used);

    if (!top.isEmpty())
        SaveAppSetting(QStringLiteral("_Top"), top);
    if (!left.isEmpty())
        SaveAppSetting(QStringLiteral("_Left"), left);

    QWidget form;
    // The size is set before restoring, so the centred fallback is computed for the same 300 x
    // 200. The size must come through unchanged.
    form.resize(300, 200);
    RestoreWindowPosition(&form);

    // Twips are rounded half to even and then converted to pixels. With 15 twips per pixel,
    // "1500.5" becomes 1500 and then 100, and "2999.5" becomes 3000 and then 200.
    const QPoint expected = used ? QPoint(TwipsToPixels(RoundHalfEven(left.toDouble())),
                                          TwipsToPixels(RoundHalfEven(top.toDouble())))
                                 : CentredPosition(form.size());
    QCOMPARE(form.pos(), expected);
    QCOMPARE(form.size(), QSize(300, 200));
}

void TestSettings::savePosition_data()
{
    // corner is in pixels, top and left are the expected stored text in twips, and comesBack says
    // whether a later restore accepts the corner.
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("comesBack");

    // At 15 twips per pixel, (120, 80) is stored as left 1800 and top 1200.
    QTest::newRow("on screen") << QPoint(120, 80) << "1200" << "1800" << true;
    // A negative x is still saved, as "-150", but restoring rejects it and centres the form.
    QTest::newRow("left of the screen") << QPoint(-10, 30) << "450" << "-150" << false;
    // The origin is saved as "0", which restoring rejects.
    QTest::newRow("at the origin") << QPoint(0, 0) << "0" << "0" << false;
}

void TestSettings::savePosition()
{
    QFETCH(QPoint, corner);
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(bool, comesBack);

    QWidget form;
    form.resize(300, 200);
    form.move(corner);
    SaveWindowPosition(&form);
    QCOMPARE(GetAppSetting(QStringLiteral("_Top"), {}), top);
    QCOMPARE(GetAppSetting(QStringLiteral("_Left"), {}), left);

    // A fresh widget that was never placed reads back the keys just written.
    QWidget next;
    next.resize(300, 200);
    RestoreWindowPosition(&next);
    QCOMPARE(next.pos(), comesBack ? corner : CentredPosition(next.size()));
}

// An empty text leaves the key absent; the window's minimum is 300 x 200 pixels.
void TestSettings::windowSize_data()
{
    // Width and height are stored twips. restored is the expected pixel size for a form that
    // starts at 350 x 250 with a 300 x 200 minimum.
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QSize>("restored");

    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // 6000 x 4500 twips at 15 per pixel gives 400 x 300.
    QTest::newRow("stored size") << "6000" << "4500" << QSize(400, 300);
    QTest::newRow("first start") << "" << "" << QSize(350, 250);
    // With only one key stored, the form keeps its current size.
    QTest::newRow("only the width") << "6000" << "" << QSize(350, 250);
    // 3000 twips is 200 pixels, below the minimum width of 300, so the width becomes 300. The
    // height of 6000 twips gives 400.
    QTest::newRow("below the minimum") << "3000" << "6000" << QSize(300, 400);
    // A width 100 pixels wider than the available screen area is cut to the screen's width.
    QTest::newRow("beyond the screen") << QString::number((screen.width() + 100) * 15) << "4500"
                                       << QSize(screen.width(), 300);
    QTest::newRow("not a number") << "breit" << "4500" << QSize(350, 250);
    // Zero is treated like an absent value, so the size stays 350 x 250.
    QTest::newRow("zero") << "0" << "0" << QSize(350, 250);
}

void TestSettings::windowSize()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QSize, restored);

    if (!width.isEmpty())
        SaveAppSetting(QStringLiteral("_Width"), width);
    if (!height.isEmpty())
        SaveAppSetting(QStringLiteral("_Height"), height);
    QWidget form;
    form.setMinimumSize(300, 200);
    form.resize(350, 250);
    RestoreWindowSize(&form);
    QCOMPARE(form.size(), restored);

    // Saved in twips under their own keys; the position keys stay as they were.
    form.resize(420, 310);
    // 420 x 310 pixels at 15 twips per pixel is 6300 x 4650.
    SaveWindowSize(&form);
    QCOMPARE(GetAppSetting(QStringLiteral("_Width"), {}), QStringLiteral("6300"));
    QCOMPARE(GetAppSetting(QStringLiteral("_Height"), {}), QStringLiteral("4650"));
    // The "none" default comes back only if SaveWindowSize wrote no _Top key.
    QCOMPARE(GetAppSetting(QStringLiteral("_Top"), QStringLiteral("none")), QStringLiteral("none"));
    QWidget next;
    // This widget has no minimum and has not been resized, so the 420 x 310 it gets must come from
    // the keys just saved.
    RestoreWindowSize(&next);
    QCOMPARE(next.size(), QSize(420, 310));
}

// Builds the application object that the widgets and the primaryScreen calls need, then runs the
// private slots in order, calling initTestCase first and init before each test.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
