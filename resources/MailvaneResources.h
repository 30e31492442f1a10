#pragma once

// The program's own pictures, compiled into the program.

#include <QString>

namespace Pictures {

inline const QString ProgramIcon = QStringLiteral(":/mailvane/mailvane.svg");
inline const QString InfoIcon = QStringLiteral(":/mailvane/info.svg");
// Main window: the maker's programs and the online magazine.
inline const QString MakerBanner = QStringLiteral(":/mailvane/banner-maker.svg");
inline const QString MagazineBanner = QStringLiteral(":/mailvane/banner-sternblick.svg");
// The tall picture at the left edge of the About window.
inline const QString AboutBanner = QStringLiteral(":/mailvane/banner-about.svg");

} // namespace Pictures

// Registers the pictures. The resources sit in a static library, where the linker
// would drop their self-registration unless someone refers to them: call this once
// before the first picture is loaded. Calling it again does no harm.
void InitMailvaneResources();
