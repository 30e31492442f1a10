#pragma once

// Opening documents, web addresses and mail links with the user's default
// application, and the two web sites behind the banner pictures.

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>

// The addresses are handed on without a scheme, the way the user reads them.
inline const QString MakerWebAddress = QStringLiteral("www.orbeck.example");
inline const QString SecondWebAddress = QStringLiteral("www.sternblick.example");
inline const QString SupportMailAddress = QStringLiteral("support@orbeck.example");

// Show modes callers pass to ShellOpen.
inline constexpr qint16 ShellShowNormal = 0;
inline constexpr qint16 ShellShowMaximized = 3;

// Everything the program opens goes through one opener, so a test can record the
// exact addresses instead of starting a browser. It reports whether anything opened,
// and ShellOpen passes that answer on.
using Opener = std::function<bool(const QUrl&)>;

// Installs the opener and returns the one it replaces. An empty opener puts back the
// default, QDesktopServices::openUrl.
Opener SetShellOpener(Opener opener);

// The address the opener receives for a target: an absolute path (or a relative one
// that exists) becomes a local file, a target with a scheme ("mailto:", "https://")
// is kept, and anything else is a web address without its scheme and opens as https.
// An empty target gives an invalid address.
QUrl ShellTargetUrl(const QString& target);

// Opens target with the default application; false when nothing could open it (no
// launcher on the desktop, an invalid target). The show mode (0 normal, 3 maximised) is accepted for the callers' sake only: the
// desktop decides how the browser's window comes up, Qt has no way to ask for it.
bool ShellOpen(const QString& target, qint16 showMode);

// The maker's site (asked for maximised) and the magazine's site (normal window).
void OpenMakerWebsite();
void OpenSecondWebsite();
