# Installing like a Linux application: the two programs, the page and the
# fetched assets under share/orvelle (where the host and the engine look,
# beside the program's prefix), the launcher entry, its icon and the book
# files' type; and a Debian package of exactly that, which is also what the
# updater installs.
include(GNUInstallDirs)

install(TARGETS orvelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orvelle-desktop)
  install(TARGETS orvelle-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvelle/page)
# The fonts, hyphenation patterns and vendored page packages that the set-up
# scripts fetch into the build folder.
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvelle
        PATTERN ".cache" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/app.orvelle.desktop.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvelle-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orvelle.xml)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/app.orvelle.desktop.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvelle)
set(CPACK_PACKAGE_VENDOR "Orvelle")
set(CPACK_PACKAGE_CONTACT "Orvelle <support@orvelle.app>")
set(CPACK_PACKAGE_VERSION ${ORVELLE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write and format books: ebooks, print interiors and covers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvelle.app")
# The libraries' packages come from what the programs link; the rest are
# programs and services the app starts at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ORVELLE_DEBIAN_DEPENDS "shared-mime-info, desktop-file-utils, pkexec | policykit-1")
# libvips and libcurl are opened on first use, not linked, so dpkg-shlibdeps
# cannot see them: their packages are named here, found as the owners of the
# very library files the build names, at least at the version built against.
find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
  foreach(loaded VIPS CURL)
    execute_process(COMMAND ${DPKG_PROGRAM} -S ${${loaded}_SONAME_FILE}
                    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT owner MATCHES "^([^:,]+)(:[^:]+)?: ")
      message(WARNING "No package owns ${${loaded}_SONAME_FILE}; the Debian package will not depend on it")
      continue()
    endif()
    string(APPEND ORVELLE_DEBIAN_DEPENDS ", ${CMAKE_MATCH_1} (>= ${${loaded}_VERSION})")
  endforeach()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ORVELLE_DEBIAN_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
