# A Debian package of the installed files: cpack -G DEB in the build folder writes
# mailvane_<version>_amd64.deb. The libraries it needs are read from the binary by
# dpkg-shlibdeps; what the program only loads at run time is named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailvane)
set(CPACK_PACKAGE_VENDOR "Orbeck Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "POP3-Postfach aufräumen, ohne die Nachrichten herunterzuladen")
set(CPACK_PACKAGE_DESCRIPTION
  "Mailvane liest zu jeder Nachricht eines POP3-Postfachs nur die Kopfzeilen, zeigt sie in einer Liste und löscht markierte Nachrichten direkt auf dem Server.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.orbeck.example/mailvane")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Packaging takes what the build made and never starts a build itself (a package
# test would otherwise rebuild the whole tree): build first, as ./install does.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Only the program and its data, never the test servers or tools built beside it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

# The debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orbeck Software <support@orbeck.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins come in through dlopen, and QtKeychain reaches the Secret
# Service through libsecret, also loaded at run time. The server certificates are
# checked against the system's trusted certificates. Help, web site and mail links
# open through xdg-open; without it the program can only name the help file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libsecret-1-0, gnome-keyring | kwalletmanager, ca-certificates, qt6-translations-l10n, xdg-utils")

include(CPack)
