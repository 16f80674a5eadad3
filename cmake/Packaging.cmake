# SPDX-License-Identifier: MIT
# Installation into the usual places of a Linux desktop, and the Debian package built from it.
#
#   cmake --install build/release --prefix /usr          # or DESTDIR=... for a staging root
#   cpack --config build/release/CPackConfig.cmake -G DEB

# The executables: `orvane` on PATH; the application program and the keeper in libexec, where
# `orvane` and the application look for them (../libexec relative to `orvane`).
install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The application program, which `orvane` executes from its own place (see src/CMakeLists.txt).
install(TARGETS orvane_application RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
# What `orvane` loads: a private library, in the package's own folder of the library directory.
install(TARGETS orvane_program LIBRARY DESTINATION ${ORVANE_PROGRAM_LIBRARY_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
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

# Manual pages (the keeper's and the application program's too: programs in the package, even if
# only orvane starts them), compressed as Debian ships them. The changelog and the copyright file go
# where dpkg and lintian look for them.
set(ORVANE_COMPRESSED_DOCS)
# orvane_gzip_document(<source> <installed folder> [CONFIGURE]): gzip -9n, reproducibly.
function(orvane_gzip_document source destination)
    get_filename_component(name "${source}" NAME)
    set(input "${source}")
    if(ARGN STREQUAL "CONFIGURE")
        configure_file("${source}" "${ORVANE_GENERATED}/${name}" @ONLY)
        set(input "${ORVANE_GENERATED}/${name}")
    endif()
    add_custom_command(OUTPUT "${ORVANE_GENERATED}/${name}.gz"
        COMMAND gzip -9 -n -c "${input}" > "${ORVANE_GENERATED}/${name}.gz"
        DEPENDS "${input}"
        VERBATIM)
    install(FILES "${ORVANE_GENERATED}/${name}.gz" DESTINATION "${destination}")
    set(ORVANE_COMPRESSED_DOCS ${ORVANE_COMPRESSED_DOCS} "${ORVANE_GENERATED}/${name}.gz" PARENT_SCOPE)
endfunction()
orvane_gzip_document("${ORVANE_RESOURCES}/orvane.1" ${CMAKE_INSTALL_MANDIR}/man1 CONFIGURE)
orvane_gzip_document("${ORVANE_RESOURCES}/orvane-keeper.8" ${CMAKE_INSTALL_MANDIR}/man8 CONFIGURE)
orvane_gzip_document("${ORVANE_RESOURCES}/orvane-application.8" ${CMAKE_INSTALL_MANDIR}/man8 CONFIGURE)
orvane_gzip_document("${ORVANE_RESOURCES}/debian/changelog" ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane)
add_custom_target(orvane_manpage ALL DEPENDS ${ORVANE_COMPRESSED_DOCS})
# Everything the installation takes from the build, and nothing else (no tests, no tools).
add_custom_target(orvane_shipped)
add_dependencies(orvane_shipped orvane orvane_program orvane_application orvane_manpage)
if(TARGET orvane-keeper)
    add_dependencies(orvane_shipped orvane-keeper)
endif()
install(FILES "${ORVANE_RESOURCES}/debian/copyright" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane)
# lintian's overrides, each with its reason in the file.
install(FILES "${ORVANE_RESOURCES}/debian/lintian-overrides" DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME orvane)

# The Debian package. Its dependencies come from dpkg-shlibdeps alone: the Qt platform plugins it
# needs on X11 and without a display (xcb, offscreen) are in libqt6gui6, the SVG plugins in
# libqt6svg6, both found through the libraries the programs link.
set(CPACK_PACKAGE_NAME "orvane")
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <maintainers@orvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wraps nothing itself: each line stays under 80 columns in `apt show`.
set(CPACK_PACKAGE_DESCRIPTION "Orvane keeps the computer from idle sleep while local work runs. A
session started from its icon in the system tray holds the desktop's power
inhibitors for a chosen time, and ends on time even if Orvane is killed.
Local AI agents can read the state, start and end sessions and schedule
one-time actions through its MCP server (orvane --mcp).")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvane.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Wayland sessions need Qt's Wayland plugin; "Open Login Items" opens a folder through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_STRIP_FILES ON)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(STATUS "The package installs to ${CPACK_PACKAGING_INSTALL_PREFIX}, but the programs look for "
                   "their keeper in ${CMAKE_INSTALL_PREFIX}: build packages with the release preset.")
endif()
include(CPack)
