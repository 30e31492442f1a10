#include "Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace {

Opener& CurrentOpener()
{
    static Opener opener;
    return opener;
}

bool OpenWithDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// "mailto:", "https://", "file:" ... A Windows drive letter would look like a
// one-letter scheme, so absolute paths are sorted out before this is asked.
bool HasScheme(const QString& target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(target).hasMatch();
}

} // namespace

Opener SetShellOpener(Opener opener)
{
    Opener previous = std::exchange(CurrentOpener(), std::move(opener));
    return previous ? previous : Opener(OpenWithDesktop);
}

QUrl ShellTargetUrl(const QString& target)
{
    if (target.isEmpty())
        return {};
    if (QDir::isAbsolutePath(target))
        return QUrl::fromLocalFile(target);
    // "www.orbeck.example:8080/x" has a colon too, but nothing before it that could be
    // mistaken for a path, and a host name always carries a dot before the colon.
    if (HasScheme(target) && !target.section(QLatin1Char(':'), 0, 0).contains(QLatin1Char('.')))
        return QUrl(target, QUrl::TolerantMode);
    // The shell would open a relative path from the current folder; keep that.
    if (QFileInfo::exists(target))
        return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QUrl(QStringLiteral("https://") + target, QUrl::TolerantMode);
}

bool ShellOpen(const QString& target, qint16 showMode)
{
    // No window placement can be passed on through QDesktopServices; see the header.
    Q_UNUSED(showMode);
    const QUrl url = ShellTargetUrl(target);
    if (!url.isValid())
        return false;
    const Opener& opener = CurrentOpener();
    return opener ? opener(url) : OpenWithDesktop(url);
}

void OpenMakerWebsite()
{
    ShellOpen(MakerWebAddress, ShellShowMaximized);
}

void OpenSecondWebsite()
{
    ShellOpen(SecondWebAddress, ShellShowNormal);
}
