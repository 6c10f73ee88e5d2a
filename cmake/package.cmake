# make deb: a Debian package of what the install rules install, made by
# CPack from the same rules. Its dependencies are computed by dpkg-shlibdeps
# from the libraries the binary really links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VOXEN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_package.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list and extract files of DOS and PC-98 floppy-disk images")
# The extended description; the summary above is the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "voxen opens a FAT12 floppy-disk image, as copied from a DOS or PC-98
floppy, either the raw sectors or one of the emulators' and copy tools'
containers around them (D88, FDI, NFD, FDD, DIM, DCP, IMD), and lists
everything on it or copies files out of it with their DOS date, time and
attributes. It only ever reads the image, and stays safe on damaged ones.
Its messages are Japanese; on a UTF-8 terminal they are shown in UTF-8.")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mtools, dosfstools")
include(CPack)
