# A quick Debian package of a build tree (cpack -G DEB in the build directory): what cmake
# --install puts under /usr, stripped, with the run-time dependencies dpkg-shlibdeps finds in
# the binaries. The suite checks it in seconds without a second build; the package to ship is
# the one dpkg-buildpackage makes from debian/, with the same contents and dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file browser with a text editor, picture viewer and zip extractor")
set(CPACK_PACKAGE_DESCRIPTION
  "One window that joins a file browser with a plain-text editor, a picture viewer for ten
picture types, a zip extractor and a program launcher, with a status line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quorvel developers <developers@quorvel.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides what the binaries link: libzip, which the program loads only when it opens an
# archive (Debian names its package by the soname: libzip.so.4 is in libzip4), the faces the
# windows and metafile texts are laid out for, and the faces GraphicsMagick's coders use.
string(REGEX REPLACE "^(lib.*)\\.so\\.([0-9]+)$" "\\1\\2" libzip_package "${LIBZIP_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${libzip_package} (>= ${LIBZIP_VERSION}), fonts-liberation2, fonts-urw-base35, qt6-image-formats-plugins")
include(CPack)
