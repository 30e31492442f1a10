/*
 * Picks one of two banner widgets by counting local midnights from the program file's
 * last-modified date to now; the two-argument ChooseBanner gathers both dates for the
 * four-argument one, which asks ShowMakerBanner.
 */
#include "Banner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

int CountMidnights(const QDateTime& from, const QDateTime& to)
{
    // Calendar days, not 24-hour periods: 23:59 to 00:01 crosses one midnight.
    return int(from.toLocalTime().date().daysTo(to.toLocalTime().date()));
}

bool ShowMakerBanner(const QDateTime& programFileDate, const QDateTime& now)
{
    if (!programFileDate.isValid() || !now.isValid())
        return true;
    // With the limit at 60, a file from day 0 keeps the maker's banner from day 61 on; on day 60
    // image2 still shows.
    return CountMidnights(programFileDate, now) > BannerAgeLimitDays;
}

void ChooseBanner(QWidget* image1, QWidget* image2, const QDateTime& programFileDate,
                  const QDateTime& now)
{
    if (!image1 || !image2)
        return;
    if (ShowMakerBanner(programFileDate, now)) {
        image2->hide();
        return;
    }
    image1->hide();
    image2->setGeometry(image1->geometry());
}

void ChooseBanner(QWidget* image1, QWidget* image2)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QDateTime fileDate =
        program.isEmpty() ? QDateTime() : QFileInfo(program).lastModified();
    ChooseBanner(image1, image2, fileDate, QDateTime::currentDateTime());
}
