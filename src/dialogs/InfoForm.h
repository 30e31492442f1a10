#pragma once

// The About window: the program's name and version, a note on the maker's other
// tools, and four buttons - the maker's web site, the search for a newer version,
// a prepared mail to the maker, and close.

#include "TextUtil.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <array>

class BannerPicture;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;

// The window's text. Line breaks are bare carriage returns; the window turns them
// into the label's own line breaks.
QString AboutText(VersionNumbers version);
QString AboutText();

// The update search on the maker's site, all in lower case so that the product name
// reaches the site as "mailvane"; the revision is always numeric here.
QString UpdateLink(const QString& makerAddress, const QString& productName,
                   VersionNumbers version, const QString& osVersion);
QString UpdateLink();

// The mail to the maker with a prepared subject naming the program, its version, the
// system and its version. Nothing is percent-encoded and nothing is lower-cased.
QString SupportMailLink(VersionNumbers version, const QString& osName, const QString& osVersion);
QString SupportMailLink();

// Screens of 640 x 480 pixels or less in either direction get the window at their
// top-left corner instead of centred: there it fits best.
bool IsSmallScreen(const QSize& screenPixels);

// The row of buttons, from left to right.
enum class InfoButton { Website, Update, Mail, Close };

class InfoForm : public QWidget
{
    Q_OBJECT

public:

    // The window has no owner: the main window stays usable, and the About window
    // may outlive it. It deletes itself when closed.
    explicit InfoForm(QWidget* parent = nullptr);

    // One handler for the whole row of buttons.
    void ButtonClick(InfoButton button);
    QPushButton* Button(InfoButton which) const { return Buttons[std::size_t(which)]; }

    // The tall picture at the left edge; a click opens the maker's web site.
    BannerPicture* AboutBanner;
    QLabel* AboutLabel;
    // The line above the button row.
    QFrame* Separator;
    // In the order of InfoButton, which is the row's order from left to right.
    std::array<QPushButton*, 4> Buttons;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
};

// Opens the About window, or brings the open one to the front without loading it
// again. Returns the window.
InfoForm* ShowAboutWindow();
