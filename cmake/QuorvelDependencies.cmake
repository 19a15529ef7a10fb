# The libraries Quorvel is built on, as imported targets.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The program loads libzip only when it opens an archive, by the soname of the libzip it is
# built against.
find_library(LIBZIP_LIBRARY NAMES zip HINTS ${LIBZIP_LIBRARY_DIRS} REQUIRED)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${LIBZIP_LIBRARY} OUTPUT_VARIABLE libzip_headers
  RESULT_VARIABLE libzip_dumped)
if(NOT libzip_dumped EQUAL 0 OR NOT libzip_headers MATCHES "SONAME +([^ \n]+)")
  message(FATAL_ERROR "cannot read the soname of ${LIBZIP_LIBRARY}")
endif()
set(LIBZIP_SONAME ${CMAKE_MATCH_1})
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MAGICK REQUIRED IMPORTED_TARGET GraphicsMagick++)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(ACL REQUIRED IMPORTED_TARGET libacl)
pkg_check_modules(ATTR REQUIRED IMPORTED_TARGET libattr)
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)

# QScintilla ships no CMake package; it installs beside Qt, so look where Qt's own headers and
# libraries are.
get_target_property(qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(qt_core_location Qt6::Core LOCATION)
get_filename_component(qt_library_dir "${qt_core_location}" DIRECTORY)
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 HINTS "${qt_library_dir}" REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h HINTS ${qt_core_includes}
  PATH_SUFFIXES qt6 .. REQUIRED)
# The first search caches the path as found (".../QtCore/.."), a later one in normal form:
# the normal form on every run keeps a second configure from rebuilding what includes it.
cmake_path(SET qscintilla_include_dir NORMALIZE "${QSCINTILLA_INCLUDE_DIR}")
add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
set_target_properties(QScintilla::QScintilla PROPERTIES
  IMPORTED_LOCATION "${QSCINTILLA_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${qscintilla_include_dir}"
  INTERFACE_COMPILE_DEFINITIONS "QSCINTILLA_DLL"
  INTERFACE_LINK_LIBRARIES Qt6::Widgets)
