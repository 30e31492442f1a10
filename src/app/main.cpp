#include "AppIdentity.h"
#include "MainWindow.h"
#include "CommandLine.h"
#include "HelpFile.h"
#include "NetConnection.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    // Every word after the program's name is login data or "/hangup", never an option
    // for Qt: Qt would take words like "-reverse" or "-platform" out of the list (a
    // password "-reverse" would never arrive) and act on them (a mailbox named
    // "-platform" would stop the program before its window came up). So the words are
    // copied first and Qt only gets the program's name. The platform and the style
    // can still be chosen through Qt's environment variables.
    const QStringList words = ArgumentsAfterProgramName(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(ProgramName());
    QApplication::setOrganizationName(OrganisationName());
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
    MainWindow window(&net);
    if (!window.Load(JoinArguments(words)))
        return 0;
    window.show();
    return QApplication::exec();
}
