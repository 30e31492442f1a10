// The password in the desktop's keyring. The test runs against a real Secret Service
// of its own (gnome-keyring on a private session bus, MAILVANE_KEYRING=secret-service),
// and where the keyring cannot be used (MAILVANE_KEYRING=fallback: no session bus, or
// a keyring that stays locked because the unlock prompt is declined). There the
// settings must keep the scrambled form exactly as before.

#include "Keyring.h"
#include "Pop3Session.h"
#include "ScriptedNet.h"
#include "Scrambler.h"
#include "Settings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Stored by an earlier version: "Tür#2024" scrambled (see the settings test).
const QString EarlierPassword = QStringLiteral("Tür#2024");
const QString EarlierStored = QStringLiteral("106E255D327C409B5A7A67B97178891712A5");

QSettings Store()
{
    return QSettings(QStringLiteral("Orbeck Software"), QStringLiteral("Mailvane"));
}

bool StoreHasPassword()
{
    return Store().contains(QStringLiteral("PASS"));
}

QByteArray SettingsFileBytes()
{
    QFile file(Store().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SaveLogin(const QString& password)
{
    SaveLoginSettings({QStringLiteral("pop.example.com:995"), QStringLiteral("anna"), password});
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void savedPassword_data();
    void savedPassword();
    void earlierScrambledPasswordMovesOnSave();
    void scrambledValueWinsOverKeyring();
    void keyringVersionSettingsInAnOlderVersion();

private:
    QTemporaryDir settingsDir;
    bool KeyringExpected = false;
};

void TestKeyring::initTestCase()
{
    const QByteArray mode = qgetenv("MAILVANE_KEYRING");
    QVERIFY2(mode == "secret-service" || mode == "fallback",
             "MAILVANE_KEYRING must say which keyring the test runs against");
    KeyringExpected = mode == "secret-service";

    QVERIFY(settingsDir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QVERIFY(Store().fileName().startsWith(settingsDir.path()));

    // The keyring takes a password, or plainly refuses; it never just hangs.
    const bool wrote = WriteKeyringPassword(QStringLiteral("Probe"), 20s);
    QCOMPARE(wrote, KeyringExpected);
}

void TestKeyring::init()
{
    QSettings store = Store();
    store.clear();
    store.sync();
}

void TestKeyring::savedPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("plain") << "geheim" << "geheim";
    QTest::newRow("blanks kept") << "  geh eim  " << "  geh eim  ";
    QTest::newRow("empty") << "" << "";
    // The keyring holds any text; the scrambled form only Latin-1.
    QTest::newRow("beyond Latin-1") << QStringLiteral("5€ Tür") << (KeyringExpected ? QStringLiteral("5€ Tür")
                                                                                  : QStringLiteral("5? Tür"));
}

void TestKeyring::savedPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, loaded);

    SaveLogin(password);
    QCOMPARE(LoadLoginSettings().Password, loaded);
    QCOMPARE(GetAppSetting(QStringLiteral("MBOX"), {}), QStringLiteral("anna"));

    if (KeyringExpected) {
        QVERIFY(!StoreHasPassword());
        if (!password.trimmed().isEmpty())
            QVERIFY(!SettingsFileBytes().contains(password.trimmed().toUtf8()));
        QCOMPARE(ReadKeyringPassword(), std::optional<QString>(loaded));
    } else {
        const QString stored = GetAppSetting(QStringLiteral("PASS"), {});
        QCOMPARE(stored.size(), 4 * (password.size() + 1));
        QCOMPARE(ScramblePassword(stored, false), loaded);
        QCOMPARE(ReadKeyringPassword(5s), std::nullopt);
    }
}

void TestKeyring::earlierScrambledPasswordMovesOnSave()
{
    QSettings store = Store();
    store.setValue(QStringLiteral("MBOX"), QStringLiteral("anna"));
    store.setValue(QStringLiteral("PASS"), EarlierStored);
    store.sync();

    // Read as before, whatever the keyring holds.
    QCOMPARE(LoadLoginSettings().Password, EarlierPassword);
    // The next save (the login dialog's OK) moves it, where there is a keyring.
    SaveLogin(EarlierPassword);
    QCOMPARE(StoreHasPassword(), !KeyringExpected);
    QCOMPARE(LoadLoginSettings().Password, EarlierPassword);
    if (KeyringExpected)
        QCOMPARE(ReadKeyringPassword(), std::optional<QString>(EarlierPassword));
    else
        QCOMPARE(ScramblePassword(GetAppSetting(QStringLiteral("PASS"), {}), false), EarlierPassword);
}

// A save while the keyring was away leaves the scrambled value behind, and it is the
// newer one: the keyring still holds whatever was saved before.
void TestKeyring::scrambledValueWinsOverKeyring()
{
    if (KeyringExpected)
        QVERIFY(WriteKeyringPassword(QStringLiteral("alt")));
    SaveAppSetting(QStringLiteral("PASS"), ScramblePassword(QStringLiteral("neu"), true));
    QCOMPARE(LoadLoginSettings().Password, QStringLiteral("neu"));
}

// A version without keyring support reads PASS alone, with an empty default.
void TestKeyring::keyringVersionSettingsInAnOlderVersion()
{
    SaveLogin(QStringLiteral("geheim"));
    const QString olderReads = ScramblePassword(GetAppSetting(QStringLiteral("PASS"), QString()), false);
    QCOMPARE(olderReads, KeyringExpected ? QString() : QStringLiteral("geheim"));
}

QTEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
