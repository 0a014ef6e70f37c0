# The Debian package: `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvalen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvalen developers")
set(CPACK_PACKAGE_CONTACT "Orvalen developers <dev@orvalen.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for 1C:Enterprise 7 data dictionaries")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvalen opens the data dictionary (the .dd file) of a 1C:Enterprise 7 database and shows \
its text beside a tree of its tables, sorted into system tables, catalogs, documents, registers, \
calculation and accounting, with their fields and indexes. Selecting an entry shows its \
properties and highlights its line in the text; the text can be printed.\n\
The package also holds orvalen-dump, which writes the same tree as text or JSON for scripts.")
# A package's files live under /usr whatever prefix a plain `cmake --install` would use.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps; the plugins that draw the SVG icons are loaded
# at run time, so no linker reference names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Metric twins of the Windows fonts the dictionary text is laid out for; Qt's own dialogs in
# Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")
# The menu, MIME and icon caches are refreshed by the triggers of desktop-file-utils,
# shared-mime-info and hicolor-icon-theme; no maintainer scripts are needed.

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/out/")

include(CPack)
