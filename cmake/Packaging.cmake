# SPDX-License-Identifier: MIT
# Installation into the usual places of a Linux desktop, and the Debian package built from it.
#
#   cmake --install build/release --prefix /usr          # or DESTDIR=... for a staging root
#   cpack --config build/release/CPackConfig.cmake -G DEB

# The executables: the application on PATH; the keeper beside it in libexec, where the application
# looks for it (../libexec/orvane-keeper relative to its own executable).
install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The application module, which `orvane` opens from its own place (see src/CMakeLists.txt).
install(TARGETS orvane_application LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvane)
if(TARGET orvane-keeper)
    install(TARGETS orvane-keeper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
endif()

set(ORVANE_RESOURCES "${PROJECT_SOURCE_DIR}/resources")
set(ORVANE_GENERATED "${PROJECT_BINARY_DIR}/resources")

# Desktop entry, named after the application identifier so that the launch-at-login entry, the
# tray and the desktop's window matching agree on one id.
install(FILES "${ORVANE_RESOURCES}/${ORVANE_APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${ORVANE_RESOURCES}/icons/${ORVANE_APP_ID}.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Completion of the command line (orvane status, on, off, schedule, schedules, cancel, run) in bash
# and fish.
install(FILES "${ORVANE_RESOURCES}/completions/orvane.bash"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvane)
install(FILES "${ORVANE_RESOURCES}/completions/orvane.fish"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# Metainfo and manual page carry the version and the installed paths.
configure_file("${ORVANE_RESOURCES}/${ORVANE_APP_ID}.metainfo.xml" "${ORVANE_GENERATED}/${ORVANE_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${ORVANE_GENERATED}/${ORVANE_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file("${ORVANE_RESOURCES}/orvane.1" "${ORVANE_GENERATED}/orvane.1" @ONLY)
add_custom_command(OUTPUT "${ORVANE_GENERATED}/orvane.1.gz"
    COMMAND gzip -9 -n -c "${ORVANE_GENERATED}/orvane.1" > "${ORVANE_GENERATED}/orvane.1.gz"
    DEPENDS "${ORVANE_GENERATED}/orvane.1"
    VERBATIM)
add_custom_target(orvane_manpage ALL DEPENDS "${ORVANE_GENERATED}/orvane.1.gz")
install(FILES "${ORVANE_GENERATED}/orvane.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Dependencies of the executables are found by dpkg-shlibdeps; Qt's platform
# plugins (xcb, offscreen) and its SVG icon plugins are loaded at run time, so they are named here.
set(CPACK_PACKAGE_NAME "orvane")
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <maintainers@orvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Orvane keeps the computer from idle sleep while local work runs, from an icon in
the system tray, and lets local AI agents start, end and schedule awake sessions through an MCP
server (orvane --mcp).")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvane.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_STRIP_FILES ON)
include(CPack)
