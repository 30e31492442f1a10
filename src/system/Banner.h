#pragma once

// Which of the main window's two banner pictures is shown: the maker's programs
// while the program is older than the age limit, the magazine's banner while it is
// new.

#include <QDateTime>

class QWidget;

inline constexpr int BannerAgeLimitDays = 60;

// Day boundaries (midnights, local time) passed from `from` to `to`; negative when
// `to` lies before `from`.
int CountMidnights(const QDateTime& from, const QDateTime& to);

// True when the maker's banner stays: the program file is older than the limit,
// counted in midnights. A date in the future counts as new. When the file's date is
// unknown the maker's banner stays too, as designed.
bool ShowMakerBanner(const QDateTime& programFileDate, const QDateTime& now);

// Keeps one picture: image2 is hidden when the maker's banner stays; otherwise
// image1 is hidden and image2 takes its place and size. Both sit in the same frame.
void ChooseBanner(QWidget* image1, QWidget* image2, const QDateTime& programFileDate,
                  const QDateTime& now);

// The same, judged by the running program file's last-modified date.
void ChooseBanner(QWidget* image1, QWidget* image2);
