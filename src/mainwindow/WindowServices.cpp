/*
 * Thin wrappers that give the main window its program icon, its two clickable banners, the About
 * window and the online help.
 */
#include "WindowServices.h"

#include "Banner.h"
#include "BannerPicture.h"
#include "HelpFile.h"
#include "InfoForm.h"
#include "MailvaneResources.h"
#include "MessageBoxes.h"
#include "Shell.h"

#include <QCursor>

namespace WindowServices {

QIcon ProgramIcon()
{
    InitMailvaneResources();
    return SvgIcon(Pictures::ProgramIcon);
}

BannerPicture* CreateBanner(QWidget* parent, Banner which)
{
    InitMailvaneResources();
    auto* banner =
        new BannerPicture(which == Banner::Maker ? Pictures::MakerBanner : Pictures::MagazineBanner, parent);
    banner->setCursor(Qt::PointingHandCursor);
    // The banner is the connection's context, so the handler goes with the banner; `which` is
    // captured at creation.
    QObject::connect(banner, &BannerPicture::clicked, banner, [which] {
        if (which == Banner::Maker)
            OpenMakerWebsite();
        else
            OpenSecondWebsite();
    });
    return banner;
}

void ShowAbout()
{
    ShowAboutWindow();
}

void ShowHelp(QWidget* form)
{
    ShowOnlineHelp([form](const QString& text) { MessageBoxes::ShowInformation(form, text); });
}

} // namespace WindowServices
