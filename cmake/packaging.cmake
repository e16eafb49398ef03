# The Debian package, written by `cpack -G DEB` in the build folder: qim, qimw and the libraries,
# the desktop entry, the icons, the software centre's description, the manual pages and the
# documentation. Dependencies come from the shared libraries the programs use (dpkg-shlibdeps).

# The copyright file and the changelog, compressed as Debian keeps them (gzip -9n: no name, no
# time, so the same sources give the same package).
set(QIM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qim)
find_program(QIM_GZIP gzip REQUIRED)
set(QIM_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/debian/changelog.in ${QIM_PACKAGING_DIR}/changelog @ONLY)
configure_file(packaging/debian/copyright.in ${QIM_PACKAGING_DIR}/copyright @ONLY)
add_custom_command(OUTPUT ${QIM_PACKAGING_DIR}/changelog.gz
  COMMAND ${QIM_GZIP} -9nc ${QIM_PACKAGING_DIR}/changelog > ${QIM_PACKAGING_DIR}/changelog.gz
  DEPENDS ${QIM_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(qim_changelog ALL DEPENDS ${QIM_PACKAGING_DIR}/changelog.gz)
install(FILES ${QIM_PACKAGING_DIR}/changelog.gz ${QIM_PACKAGING_DIR}/copyright
  ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QIM_DOC_DIR})

set(CPACK_PACKAGE_NAME qim)
set(CPACK_PACKAGE_VENDOR "The QIM team")
set(CPACK_PACKAGE_CONTACT ${QIM_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line-by-line text file comparison for Japanese text")
set(CPACK_PACKAGE_DESCRIPTION
  "QIM compares two text files line by line and lists every line as deleted,
added or unchanged. It reads Japanese text in code page 932 (Shift-JIS) or
UTF-8 as well as plain ASCII, and pairs lines so that moved and edited blocks
come out the way a reader expects.
.
The package holds the desktop program qimw (one dialog that remembers the
last names used, and a console window for the listing), the command qim,
which prints the same listing in a terminal, and libqimmem, the record list
library both keep their tables in.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries: their shlibs entry, and the loader's cache renewed on install and
# removal.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_GENERATOR DEB)
include(CPack)
