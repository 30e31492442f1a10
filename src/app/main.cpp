#include "Form1.h"
#include "CommandLine.h"
#include "HelpFile.h"
#include "NetConnection.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mailvane"));
    QApplication::setOrganizationName(QStringLiteral("Orbeck Software"));
    // Lets the desktop match the window to the installed .desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MAILVANE_APP_ID));

    // The program speaks German whatever the system language, down to Qt's own
    // context menus and dialogs.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtGerman);

    LogHelpLocation();

    PlatformNetConnection net;
    Form1 window(&net);
    if (!window.Load(JoinArguments(QApplication::arguments().mid(1))))
        return 0;
    window.show();
    return QApplication::exec();
}
