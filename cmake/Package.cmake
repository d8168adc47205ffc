# ./dev package: a Debian package of the desktop install (the `desktop` component),
# laid out under /usr as Debian lays out a desktop service: the user units in
# /usr/lib/systemd/user, the bus service file in /usr/share/dbus-1/services, the
# completion in /usr/share/bash-completion/completions.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelquin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(PELQUIN_MAINTAINER "Pelquin developers <pelquin-developers@example.org>" CACHE STRING
    "The package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${PELQUIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "announces a music player's next track to the desktop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "pelquinctl listens for up-next announcements on the session bus and shows\n\
them as terminal lines, status-bar text, desktop notifications with a Skip\n\
button, or an overlay for streaming software; it also posts the skip and\n\
refresh commands. pelquin-bridge feeds it the next track of MPD and of\n\
MPRIS players that serve a track list.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop package)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the programs link, as dpkg-shlibdeps computes it (the platform libraries are the
# package's own, in /usr/lib/pelquin); and what activation needs at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(private_dirs)
foreach(piece runtime foundation corefoundation appsupport rocketbootstrap uikit)
  list(APPEND private_dirs "${CMAKE_BINARY_DIR}/platform/${piece}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${private_dirs}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus-user-session | dbus-daemon")
set(CPACK_STRIP_FILES ON)

# What Debian asks of every package, in the package only (`package` component): the
# copyright file and the changelog, compressed as Debian keeps it.
set(doc_dir "${CMAKE_BINARY_DIR}/package-doc")
file(MAKE_DIRECTORY "${doc_dir}")
add_custom_command(OUTPUT "${doc_dir}/changelog.gz"
  COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/desktop/install/debian/changelog" > "${doc_dir}/changelog.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/desktop/install/debian/changelog")
add_custom_target(package_changelog ALL DEPENDS "${doc_dir}/changelog.gz")
install(FILES "${PROJECT_SOURCE_DIR}/desktop/install/debian/copyright" "${doc_dir}/changelog.gz"
  DESTINATION share/doc/pelquin COMPONENT package EXCLUDE_FROM_ALL)
include(CPack)
