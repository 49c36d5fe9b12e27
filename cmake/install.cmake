# Installs Tavrin like a desktop application (program, translations, menu
# entry, icons, AppStream metadata, manual page) and packs it as a Debian package:
#   cmake --install <build dir> [--prefix <prefix>]
#   cd <build dir> && cpack -G DEB
include(GNUInstallDirs)

set(TAVRIN_APP_ID "org.tavrin.Tavrin")
set(TAVRIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(_tavrin_data "${CMAKE_CURRENT_SOURCE_DIR}/data")

# The installed tree must not depend on the umask of whoever installs it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

install(TARGETS tavrin RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${_tavrin_data}/${TAVRIN_APP_ID}.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_tavrin_data}/${TAVRIN_APP_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

foreach(_size ${TAVRIN_ICON_SIZES})
    install(FILES "${_tavrin_data}/icons/${_size}x${_size}/tavrin.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()
install(FILES "${_tavrin_data}/icons/tavrin.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

install(FILES "${_tavrin_data}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

install(FILES ${TAVRIN_QM_FILES} DESTINATION "${CMAKE_INSTALL_DATADIR}/tavrin/translations")

# Debian wants manual pages compressed with gzip -9n (no name or time stamp
# in the header, so the result is reproducible); without gzip the page is
# installed as it stands.
find_program(TAVRIN_GZIP gzip)
if(TAVRIN_GZIP)
    set(_man "${CMAKE_CURRENT_BINARY_DIR}/man/tavrin.1")
    add_custom_command(OUTPUT "${_man}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
        COMMAND "${CMAKE_COMMAND}" -E copy "${_tavrin_data}/tavrin.1" "${_man}"
        COMMAND "${TAVRIN_GZIP}" -9 -n -f "${_man}"
        DEPENDS "${_tavrin_data}/tavrin.1"
        COMMENT "Compressing the manual page"
        VERBATIM)
    add_custom_target(tavrin_manpage ALL DEPENDS "${_man}.gz")
    # What installing the program takes is built with it, so that a build of
    # the program alone (as run.sh makes) can be installed.
    add_dependencies(tavrin tavrin_manpage)
    install(FILES "${_man}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
else()
    install(FILES "${_tavrin_data}/tavrin.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tavrin")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Tavrin developers")
set(CPACK_PACKAGE_CONTACT "The Tavrin developers <tavrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphical viewer for the systemd journal, local or over SSH")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# The libraries (Qt 5, libssh) come from dpkg-shlibdeps; journalctl is run
# as a command, so no library dependency can bring it in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd")
# Qt's own texts (standard buttons, file dialogs) in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qttranslations5-l10n")
if(TAVRIN_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVRIN_HOMEPAGE}")
endif()
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavrin is a desktop program for reading the systemd journal. It runs\n"
    "journalctl on this machine, or on a remote host over SSH, and shows,\n"
    "filters, searches and exports that command's output: list the boots of\n"
    "a machine, open the journal of one boot, of the current boot or the\n"
    "whole journal, narrow it by priority, time and syslog identifier,\n"
    "follow it live, find text, export it, and see how much disk space the\n"
    "journal takes.\n"
    "\n"
    "A remote host needs an SSH server and journalctl on the login shell's\n"
    "PATH, and the user needs the right to read the journal there.")

include(CPack)
