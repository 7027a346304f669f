# The packages, made by CPack (scripts/package makes both): in a Linux build `cpack -G DEB` makes
# mbxorder_VERSION_ARCH.deb, in the mingw-w64 build `cpack -G ZIP` makes
# mbxorder-VERSION-windows-x86_64.zip. Each package is an install component of its own, which a
# plain `cmake --install` leaves out, holding all that it ships: the Debian one in Debian's places
# with what Debian asks for (the manual page, README and changelog compressed, a machine-readable
# copyright file), the Windows one flat, the .exe beside its manual and texts, a folder for PATH.
# The files made from the sources are made when CPack installs the component, by
# cmake/package_files.cmake; the version is the project's.

set(MBX_PACKAGE_MAINTAINER "The mbxorder authors <mbxorder@example.org>"
    CACHE STRING "The Debian package's maintainer, a name and an address")
set(mbx_made ${CMAKE_BINARY_DIR}/package-files)

set(CPACK_PACKAGE_NAME mbxorder)
set(CPACK_PACKAGE_VENDOR "The mbxorder authors")
set(CPACK_PACKAGE_CONTACT "${MBX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep old DOS mail files (.ml, Shift-JIS) in date order")
set(CPACK_PACKAGE_DESCRIPTION [[mbxorder sorts the entries of mail files (*.ml) by the date and time in
their header lines, as the mail-file sorter of the NEC PC-9800 series did
under MS-DOS: Shift-JIS text, rewritten in place under the file's lock and
safely against a crash, with its two index files brought up to date and
its progress shown on an 80-column text screen.

It also lists the mail and exports it as mbox or Maildir, MIME-encoded
UTF-8, for current mail clients.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS mbxorder RUNTIME DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/package_files.cmake\")
                mbx_install_windows_files(\"${PROJECT_SOURCE_DIR}\" \"${mbx_made}/windows\")"
          COMPONENT windows EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};mbxorder;windows;/")
  set(CPACK_PACKAGE_FILE_NAME mbxorder-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  # Unpacked into a folder of its own (the README says which), that folder goes on PATH.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS mbxorder RUNTIME DESTINATION bin COMPONENT debian EXCLUDE_FROM_ALL)
  install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/package_files.cmake\")
                mbx_install_debian_files(\"${PROJECT_SOURCE_DIR}\" \"${mbx_made}/debian\" \"${PROJECT_VERSION}\"
                                         \"${MBX_PACKAGE_MAINTAINER}\" \"${CMAKE_STRIP}\")"
          COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR DEB)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};mbxorder;debian;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MBX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
