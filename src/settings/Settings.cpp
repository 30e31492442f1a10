#include "Settings.h"

#include "AppIdentity.h"
#include "CenterForm.h"
#include "Keyring.h"
#include "ServerPort.h"
#include "TextUtil.h"
#include "Twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <charconv>
#include <limits>
#include <optional>

const QString DefaultPop3Server = QStringLiteral("pop3.beispiel.example");
const QString DefaultMailbox = QStringLiteral("ihr.name@beispiel.example");

namespace {

const QString KeyServer = QStringLiteral("POP3");
const QString KeyPort = QStringLiteral("PORT");
const QString KeyMailbox = QStringLiteral("MBOX");
const QString KeyPassword = QStringLiteral("PASS");
const QString KeyFastReading = QStringLiteral("FAST");
const QString KeyRawHeaders = QStringLiteral("RAWHEADERS");
const QString KeyReleaseMailbox = QStringLiteral("RELEASE_MAILBOX");
const QString KeySecurity = QStringLiteral("SECURITY");
const QString KeyMarkRules = QStringLiteral("MARKRULES");
const QString KeyMarkRulesOn = QStringLiteral("MARKRULES_ON");
// One key per server and port inside this group.
const QString TrustGroup = QStringLiteral("TrustedCertificates");
const QString KeyTop = QStringLiteral("_Top");
const QString KeyLeft = QStringLiteral("_Left");
const QString KeyWidth = QStringLiteral("_Width");
const QString KeyHeight = QStringLiteral("_Height");

const QString NoPosition = QStringLiteral("-1");

template <typename Float>
QString ShortestDecimal(Float value)
{
    // std::to_chars gives the shortest text that reads back as the same value of
    // this very type, so a float is not widened into double's noise digits.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString AsText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Float:
        return ShortestDecimal(value.toFloat());
    case QMetaType::Double:
        return ShortestDecimal(value.toDouble());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    default:
        return value.toString();
    }
}


// A stored edge or extent of the window as a whole number of twips. Text that is not a number at all, or
// one beyond 32 bits, counts as no position: the window is then centred instead of
// being placed somewhere the user cannot reach.
std::optional<qint32> StoredEdge(const QString& key)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(GetAppSetting(key, NoPosition).trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    const qint64 rounded = RoundHalfEven(value);
    if (rounded < std::numeric_limits<qint32>::min() || rounded > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(rounded);
}

void KeepPrivate(QSettings& settings)
{
    settings.sync();
    // The password may sit in the file in a form that only hides it from a glance, so
    // at least nobody but its owner gets to read the file.
    QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A scrambled value in the settings is the newer one whenever it is there: each save
// that reaches the keyring removes it, and each save that cannot puts it back. So a
// password from an earlier version, or one saved while the keyring was away, is read
// as before and moves into the keyring at the next save.
QString LoadPassword()
{
    const QSettings settings(OrganisationName(), ProgramName());
    if (settings.contains(KeyPassword))
        return ScramblePassword(settings.value(KeyPassword).toString(), false);
    return ReadKeyringPassword().value_or(QString());
}

void SavePassword(const QString& password)
{
    if (WriteKeyringPassword(password)) {
        QSettings settings(OrganisationName(), ProgramName());
        settings.remove(KeyPassword);
        KeepPrivate(settings);
        return;
    }
    SaveAppSetting(KeyPassword, ScramblePassword(password, true));
}

} // namespace

QString GetAppSetting(const QString& key, const QString& defaultValue)
{
    const QSettings settings(OrganisationName(), ProgramName());
    if (!settings.contains(key))
        return defaultValue;
    return settings.value(key).toString();
}

void SaveAppSetting(const QString& key, const QVariant& value)
{
    QSettings settings(OrganisationName(), ProgramName());
    settings.setValue(key, AsText(value));
    KeepPrivate(settings);
}

LoginFields LoadLoginSettings()
{
    LoginFields fields;
    const bool loginStored = QSettings(OrganisationName(), ProgramName()).contains(KeyServer);
    // Login data from before the choice existed worked unencrypted and still does; a
    // first start proposes what every common provider expects.
    fields.Security = loginStored ? ConnectionSecurity::None : ConnectionSecurity::SslTls;
    ConnectionSecurity stored;
    if (Security::FromStorageName(GetAppSetting(KeySecurity, QString()), &stored))
        fields.Security = stored;
    // The examples were never anybody's server or mailbox (the domain is reserved).
    const auto notExample = [](const QString& stored, const QString& example) {
        return TrimBlanks(stored) == example ? QString() : stored;
    };
    fields.Server = notExample(GetAppSetting(KeyServer, QString()), DefaultPop3Server);
    // A port that is not a number reads as 0 and is simply left out.
    const int standardPort = Security::StandardPort(fields.Security);
    const qint64 port = RoundHalfEven(LeadingNumber(GetAppSetting(KeyPort, QString::number(standardPort))));
    if (!fields.Server.isEmpty() && port != standardPort && IsAcceptedPort(port))
        fields.Server += u':' + QString::number(port);
    fields.Mailbox = notExample(GetAppSetting(KeyMailbox, QString()), DefaultMailbox);
    fields.Password = LoadPassword();
    // A first start reads fast (with unique ids and remembered headers); an installation
    // that stored a server before the choice existed keeps reading as it always did.
    const bool firstStart = GetAppSetting(KeyServer, QString()).isNull();
    fields.FastReading = GetAppSetting(KeyFastReading, firstStart ? QStringLiteral("1") : QStringLiteral("0")).trimmed()
                         == QStringLiteral("1");
    return fields;
}

LoginData SaveLoginSettings(const LoginFields& typed)
{
    const ServerPort server = SplitServerPort(TrimBlanks(typed.Server).toString());
    LoginData login;
    login.Server = server.Host;
    login.Port = Security::EffectivePort(typed.Security, server.Port);
    login.Security = typed.Security;
    login.Mailbox = TrimBlanks(typed.Mailbox).toString();
    // Blanks may be part of a password.
    login.Password = typed.Password;
    login.FastReading = typed.FastReading;

    SaveAppSetting(KeyServer, login.Server);
    SaveAppSetting(KeyPort, login.Port);
    SaveAppSetting(KeyMailbox, login.Mailbox);
    SavePassword(login.Password);
    SaveAppSetting(KeyFastReading, login.FastReading ? 1 : 0);
    SaveAppSetting(KeySecurity, Security::StorageName(typed.Security));
    return login;
}

namespace {
QString TrustKey(const QString& server, int port)
{
    // Host names do not depend on case; a '/' would open a sub-group.
    QString host = server.trimmed().toLower();
    host.replace(u'/', u'_');
    return TrustGroup + u'/' + host + u':' + QString::number(port);
}
} // namespace

QString SettingsTrustStore::TrustedFingerprint(const QString& server, int port) const
{
    return GetAppSetting(TrustKey(server, port), QString());
}

void SettingsTrustStore::RememberFingerprint(const QString& server, int port, const QString& sha256)
{
    SaveAppSetting(TrustKey(server, port), sha256);
}

void SaveWindowPosition(const QWidget* form)
{
    if (!form)
        return;
    // The edges go in as 32-bit floating-point twips, the form earlier versions wrote.
    const QPoint corner = form->pos();
    SaveAppSetting(KeyTop, float(PixelsToTwips(corner.y())));
    SaveAppSetting(KeyLeft, float(PixelsToTwips(corner.x())));
}

void RestoreWindowPosition(QWidget* form)
{
    if (!form)
        return;
    const std::optional<qint32> top = StoredEdge(KeyTop);
    const std::optional<qint32> left = StoredEdge(KeyLeft);

    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (screen && top && left) {
        const QRect area = screen->geometry();
        const double screenHeight = PixelsToTwips(area.height());
        const double screenWidth = PixelsToTwips(area.width());
        // Only the corner is checked: a window that hangs over the right or bottom
        // edge can still be grabbed by its title bar. 0 is what an unset position
        // looks like, so it counts as none.
        if (screenHeight > *top && screenWidth > *left && *top > 0 && *left > 0) {
            form->move(TwipsToPixels(*left), TwipsToPixels(*top));
            return;
        }
    }
    CenterForm(form);
}

void SaveWindowSize(const QWidget* form)
{
    if (!form)
        return;
    // A maximized window would come back maximized-sized but not maximized.
    const QSize size = form->isMaximized() || form->isFullScreen() ? form->normalGeometry().size() : form->size();
    if (size.isEmpty())
        return;
    SaveAppSetting(KeyWidth, float(PixelsToTwips(size.width())));
    SaveAppSetting(KeyHeight, float(PixelsToTwips(size.height())));
}

void RestoreWindowSize(QWidget* form)
{
    if (!form)
        return;
    const std::optional<qint32> width = StoredEdge(KeyWidth);
    const std::optional<qint32> height = StoredEdge(KeyHeight);
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    QSize size(TwipsToPixels(*width), TwipsToPixels(*height));
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size());
    form->resize(size.expandedTo(form->minimumSize()));
}

bool LoadRawHeaders()
{
    return GetAppSetting(KeyRawHeaders, QStringLiteral("0")).trimmed() == u'1';
}

void SaveRawHeaders(bool raw)
{
    SaveAppSetting(KeyRawHeaders, raw ? 1 : 0);
}

bool LoadReleaseMailbox()
{
    return GetAppSetting(KeyReleaseMailbox, QStringLiteral("1")).trimmed() != u'0';
}

void SaveReleaseMailbox(bool release)
{
    SaveAppSetting(KeyReleaseMailbox, release ? 1 : 0);
}

QString LoadMarkRulesText()
{
    return GetAppSetting(KeyMarkRules, QString());
}

bool LoadMarkRulesEnabled()
{
    // Rules once written are meant to work: only an explicit "0" switches them off.
    return GetAppSetting(KeyMarkRulesOn, QStringLiteral("1")).trimmed() != u'0';
}

void SaveMarkRules(const QString& text, bool enabled)
{
    SaveAppSetting(KeyMarkRules, text);
    SaveAppSetting(KeyMarkRulesOn, enabled ? 1 : 0);
}
