# SPDX-License-Identifier: GPL-3.0-or-later
# The station as a Debian package: what it installs beyond the programs, the
# manual pages and the desktop entry, and how CPack makes the .deb
# (scripts/package.sh, or cpack -G DEB in a build folder).

set(NAVTEX_PACKAGE navtex-station)
set(NAVTEX_MAINTAINER "Développeurs de la station NAVTEX <maintainers@users.noreply.c-seed-4a61d3be.example>"
    CACHE STRING "The package's Maintainer field")

# The changelog's latest entry names the version; the project's must be the
# same, or the package would say one version and its changelog another.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^${NAVTEX_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog commence par « ${latest} », "
                      "mais le projet est en version ${PROJECT_VERSION} : ajoutez l'entrée de cette version.")
endif()

# The machine's own places, whatever prefix the programs take: the service
# runs /usr/bin/navtex-broadcast, so the package (prefix /usr) is what
# installs it. Debian 12 keeps units in /lib/systemd/system (later Debian
# in /usr/lib); systemd's pkg-config file says which when it is there.
find_package(PkgConfig REQUIRED)
pkg_get_variable(NAVTEX_SYSTEMD_DEFAULT_DIR systemd systemdsystemunitdir)
if(NOT NAVTEX_SYSTEMD_DEFAULT_DIR)
  set(NAVTEX_SYSTEMD_DEFAULT_DIR /lib/systemd/system)
endif()
set(NAVTEX_SYSTEMD_UNIT_DIR ${NAVTEX_SYSTEMD_DEFAULT_DIR} CACHE PATH "Where the broadcaster's unit is installed")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/navtex-broadcast.service DESTINATION ${NAVTEX_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/navtex-broadcast.default DESTINATION /etc/default
        RENAME navtex-broadcast)

# Every Debian package's copyright and changelog; a native package's
# changelog is changelog.gz, compressed without name nor time.
set(doc ${CMAKE_INSTALL_DATADIR}/doc/${NAVTEX_PACKAGE})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_LIST_DIR}/debian/changelog -DOUT=${changelog}
                           -P ${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake
                   COMMENT "changelog.gz du paquet" VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${changelog} DESTINATION ${doc})
# What lintian reports that is not a fault, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${NAVTEX_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NAVTEX_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NAVTEX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NAVTEX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "station côtière NAVTEX : émission et diffusion programmée")
# The summary above is its first line; an empty line parts paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "La station prépare les messages NAVTEX (ZCZC, identité B1 B2 B3 B4, texte,
NNNN), les code en mode B (FEC) et les émet sur un modulateur branché au
port parallèle, sur une carte son qui module un émetteur (FSK à 100 bauds,
décalage de 170 Hz) ou dans un fichier son, avec un journal des émissions.

Le paquet comprend la fenêtre de la station, navtex-send (émission sans
fenêtre), navtex-broadcast et son service systemd (les messages en vigueur
émis à chaque créneau), navtex-receive (le récepteur de contrôle),
navtex-journal, navtex-encode et navtex-bench.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it cannot see, added to what it finds:
# - adduser: postinst makes the broadcaster's system user;
# - qt6-translations-l10n: /usr/share/qt6/translations/qtbase_fr.qm, loaded
#   at run time, which puts Qt's own dialogs and buttons in French;
# - fonts-liberation2: the window's layout is drawn for Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, qt6-translations-l10n, fonts-liberation2")
# ALSA's pulse device, loaded by ALSA at run time: PortAudio reaches the
# sound card through it where PulseAudio or PipeWire holds the card (a
# desktop). A station playing on ALSA's own devices does without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian ships stripped programs, without the compiler's notes either.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Strip.cmake)
# Folders 0755 whatever the umask of whoever packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
