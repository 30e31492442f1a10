#include "HelpFile.h"

#include "Shell.h"
#include "TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsNormalFile(const QFileInfo& info)
{
    // isFile() is false for folders and for devices, pipes and sockets, the nearest
    // thing Linux has to system files.
    return info.isFile() && !info.isHidden();
}

bool HasWildcard(QStringView text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// Only "*" and "?" are wildcards; QDir's name filters would also read "[...]" as a
// character class, which a directory search never does.
QRegularExpression WildcardPattern(const QString& name)
{
    QString pattern;
    for (const QChar c : name) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
#ifdef Q_OS_WIN
    options |= QRegularExpression::CaseInsensitiveOption;
#endif
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern), options);
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString normalized = QDir::fromNativeSeparators(path);
    const qsizetype cut = normalized.lastIndexOf(QLatin1Char('/'));
    const QString folder = cut < 0 ? QString() : normalized.left(cut + 1);
    const QString name = normalized.mid(cut + 1);
    // A path ending in a separator names a folder, never a file.
    if (name.isEmpty() || HasWildcard(folder))
        return false;
    if (!HasWildcard(name))
        return IsNormalFile(QFileInfo(normalized));

    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (!dir.exists())
        return false;
    const QRegularExpression match = WildcardPattern(name);
    // Hidden entries are listed too and then refused one by one, so that a hidden
    // match cannot slip through a filter that a later Qt might read differently.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (match.match(entry.fileName()).hasMatch() && IsNormalFile(entry))
            return true;
    }
    return false;
}

QStringList HelpFileCandidates()
{
    QStringList candidates;
    // Subfolder outermost, base name in the middle, the trailing "l" innermost.
    for (const QString& sub : {QString(), QStringLiteral("hilfe") + QDir::separator()})
        for (const char* base : {"index", "hilfe"})
            for (const char* ext : {".htm", ".html"})
                candidates.append(sub + QLatin1String(base) + QLatin1String(ext));
    return candidates;
}

Q_LOGGING_CATEGORY(HelpLookupLog, "mailvane.help", QtWarningMsg)

QStringList HelpFolders(const QString& programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QString own = WithTrailingSeparator(programFolder);
    const QString installed = QDir::toNativeSeparators(
        QDir::cleanPath(QDir::fromNativeSeparators(own) + QStringLiteral(MAILVANE_DATA_FROM_BIN)));
    return {own, WithTrailingSeparator(installed)};
}

QString FindHelpFile(const QString& programFolder)
{
    for (const QString& base : HelpFolders(programFolder)) {
        for (const QString& candidate : HelpFileCandidates()) {
            const QString path = base + candidate;
            if (FileExists(path))
                return path;
        }
    }
    return {};
}

void LogHelpLocation()
{
    if (!HelpLookupLog().isInfoEnabled())
        return;
    const QString help = FindHelpFile();
    if (help.isEmpty())
        qCInfo(HelpLookupLog, "no help file below %s", qUtf8Printable(HelpFolders(GetAppFolder()).join(u' ')));
    else
        qCInfo(HelpLookupLog, "help file: %s", qUtf8Printable(help));
}

QString FindHelpFile()
{
    return FindHelpFile(GetAppFolder());
}

void ShowOnlineHelp(const QString& folder, const InfoBox& showInfo)
{
    const QString help = FindHelpFile(folder);
    if (help.isEmpty()) {
        if (showInfo)
            showInfo(HelpNotFoundText);
        return;
    }
    if (!ShellOpen(help, ShellShowNormal) && showInfo)
        showInfo(HelpNotOpenedText(help));
}

QString HelpNotOpenedText(const QString& helpFile)
{
    return QStringLiteral("Die Hilfe konnte nicht geöffnet werden: Auf diesem System ist kein Programm "
                          "eingerichtet, das Dateien im Browser öffnet (unter Linux das Paket xdg-utils).\r\r"
                          "Öffnen Sie die Hilfe bitte selbst in Ihrem Browser:\r")
           + QDir::toNativeSeparators(helpFile);
}

void ShowOnlineHelp(const InfoBox& showInfo)
{
    ShowOnlineHelp(GetAppFolder(), showInfo);
}
