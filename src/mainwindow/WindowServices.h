#pragma once

#include <QIcon>

class BannerPicture;
class QWidget;

// What the main window needs from the help, banner and About modules, in one
// place, so that MainWindow reads as the list of its own steps.
namespace WindowServices {

QIcon ProgramIcon();
// The main window's two banner pictures.
enum class Banner { Maker, Magazine };

// The maker's programs or the magazine, stretched, with a hand cursor; a click opens
// its web site.
BannerPicture* CreateBanner(QWidget* parent, Banner which);
void ShowAbout();
void ShowHelp(QWidget* form);

} // namespace WindowServices
