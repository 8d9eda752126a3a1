# The Debian package of the terminal (CPack DEB), built by scripts/package.sh:
#   /usr/bin/varnell-desktop                                  the terminal (stripped)
#   /usr/libexec/varnell-desktop/install-update               the self-update's root helper
#   /usr/share/polkit-1/actions/com.varnell.desktop.update.policy
#   /usr/share/applications/com.varnell.desktop.desktop
#   /usr/share/metainfo/com.varnell.desktop.metainfo.xml
#   /usr/share/icons/hicolor/{16..512}/apps/com.varnell.desktop.png, scalable/apps/….svg
#   /usr/share/doc/varnell-desktop/{copyright,changelog.gz}, /usr/share/man/man1/varnell-desktop.1.gz
# The PNG icons are rendered from assets/icons/com.varnell.desktop.svg by rsvg-convert. Nothing here
# is part of the default build: `ninja varnell-package-files` builds what the package holds.

set(VARNELL_PACKAGE_MAINTAINER "Varnell <desktop@varnell.example>" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")

set(_pkg_src "${CMAKE_SOURCE_DIR}/packaging")
set(_pkg_out "${CMAKE_BINARY_DIR}/packaging")
set(_icon_svg "${CMAKE_SOURCE_DIR}/assets/icons/com.varnell.desktop.svg")
set(VARNELL_ICON_SIZES 16 22 24 32 48 64 128 256 512)

# Dates of the release entries: SOURCE_DATE_EPOCH when set (scripts/package.sh sets it to the last
# commit's time), so the same sources give the same package.
string(TIMESTAMP VARNELL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VARNELL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${_pkg_src}/com.varnell.desktop.metainfo.xml.in" "${_pkg_out}/com.varnell.desktop.metainfo.xml" @ONLY)
configure_file("${_pkg_src}/changelog.in" "${_pkg_out}/changelog" @ONLY)
configure_file("${_pkg_src}/varnell-desktop.1" "${_pkg_out}/varnell-desktop.1" @ONLY)

find_program(VARNELL_RSVG_CONVERT rsvg-convert)
find_program(VARNELL_GZIP gzip)
set(_pkg_files)
foreach(_size IN LISTS VARNELL_ICON_SIZES)
  set(_png "${_pkg_out}/icons/${_size}x${_size}/com.varnell.desktop.png")
  if(VARNELL_RSVG_CONVERT)
    set(_render "${VARNELL_RSVG_CONVERT}" --width ${_size} --height ${_size} --format png --output "${_png}" "${_icon_svg}")
  else()
    set(_render "${CMAKE_COMMAND}" -E echo "rsvg-convert is missing: install librsvg2-bin (scripts/setup.sh)" COMMAND false)
  endif()
  add_custom_command(
    OUTPUT "${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_pkg_out}/icons/${_size}x${_size}"
    COMMAND ${_render}
    DEPENDS "${_icon_svg}"
    COMMENT "Rendering the ${_size}x${_size} icon"
    VERBATIM)
  list(APPEND _pkg_files "${_png}")
  install(FILES "${_png}" DESTINATION share/icons/hicolor/${_size}x${_size}/apps)
endforeach()

add_custom_command(
  OUTPUT "${_pkg_out}/changelog.gz"
  COMMAND "${VARNELL_GZIP}" -9 -n -c "${_pkg_out}/changelog" > "${_pkg_out}/changelog.gz"
  DEPENDS "${_pkg_out}/changelog"
  COMMENT "Compressing the package's changelog")
list(APPEND _pkg_files "${_pkg_out}/changelog.gz")
add_custom_command(
  OUTPUT "${_pkg_out}/varnell-desktop.1.gz"
  COMMAND "${VARNELL_GZIP}" -9 -n -c "${_pkg_out}/varnell-desktop.1" > "${_pkg_out}/varnell-desktop.1.gz"
  DEPENDS "${_pkg_out}/varnell-desktop.1"
  COMMENT "Compressing the manual page")
list(APPEND _pkg_files "${_pkg_out}/varnell-desktop.1.gz")

# The rendered files on their own (a target's custom commands wait for the target's dependencies),
# then everything the package holds.
add_custom_target(varnell-package-data DEPENDS ${_pkg_files})
add_custom_target(varnell-package-files)
add_dependencies(varnell-package-files varnell-package-data varnell-desktop varnell-install-update)

install(TARGETS varnell-desktop RUNTIME DESTINATION bin)
# The helper's file in the package is install-update; its target keeps its longer name in the build.
install(TARGETS varnell-install-update RUNTIME DESTINATION libexec/varnell-desktop)
install(CODE [[
  set(_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/libexec/varnell-desktop")
  file(RENAME "${_dir}/varnell-install-update" "${_dir}/install-update")
]])
install(FILES "${_pkg_src}/com.varnell.desktop.update.policy" DESTINATION share/polkit-1/actions)
install(FILES "${_pkg_src}/com.varnell.desktop.desktop" DESTINATION share/applications)
install(FILES "${_pkg_out}/com.varnell.desktop.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${_icon_svg}" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${_pkg_out}/varnell-desktop.1.gz" DESTINATION share/man/man1)
install(FILES "${_pkg_src}/copyright" "${_pkg_out}/changelog.gz" DESTINATION share/doc/varnell-desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnell-desktop)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Varnell)
set(CPACK_PACKAGE_CONTACT "${VARNELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator terminal of Varnell parking sites")
# The extended description's lines stay within 80 columns, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The screen a parking booth cashier works at all day. It connects to the site's"
  "Varnell server, shows the lanes, the occupancy, the cars inside and the live"
  "ledger feed, takes payments and opens barriers, and gives supervisors and"
  "administrators their shifts, cash drawer, tariffs, subscriptions, validations,"
  "car wash, devices, users, roles, reports, logs and backup."
  ""
  "The terminal speaks Albanian and English. It installs newer releases of itself"
  "that the maker signed, with the administrator's password (pkexec).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNELL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)

# The package test builds the package in its own build directory and installs it in a throwaway
# Debian 12 root (needs root): slow, so only `ctest -L package` runs it.
if(VARNELL_BUILD_TESTS)
  add_test(NAME package_test COMMAND "${CMAKE_SOURCE_DIR}/scripts/package_test.sh")
  set_tests_properties(package_test PROPERTIES LABELS package TIMEOUT 5400 RUN_SERIAL TRUE)
endif()
