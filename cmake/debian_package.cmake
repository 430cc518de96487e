# The Debian package, written by `cpack` (its DEB generator) in a build
# configured with KRAVEL_DEBIAN_LAYOUT: the stripped program, the manual page
# and the changelog compressed with `gzip -n` (no name, no time stamp), the
# README, the copyright file in Debian's machine-readable form, and the
# completion scripts; its dependencies computed by dpkg-shlibdeps.
find_program(GZIP gzip REQUIRED)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
add_custom_command(OUTPUT ${debian_dir}/kravel.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
  COMMAND ${GZIP} -9 -n -c ${KRAVEL_MANUAL_PAGE} > ${debian_dir}/kravel.1.gz
  DEPENDS ${KRAVEL_MANUAL_PAGE} VERBATIM)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_dir}
  COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${debian_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md VERBATIM)
add_custom_target(kravel_debian_files ALL DEPENDS ${debian_dir}/kravel.1.gz ${debian_dir}/changelog.gz)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kravel)
install(FILES ${debian_dir}/kravel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_dir}/changelog.gz README.md DESTINATION ${doc_dir})
install(FILES packaging/debian-copyright DESTINATION ${doc_dir} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kravel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "the kravel developers <kravel@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpacker for .pkg/.mpkg packages and .tex textures")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kravel unpacks package files (.pkg, .mpkg) into a directory tree and
converts the texture files (.tex) found in them, or given on their own,
into ordinary files: raw 8-bit pixels become PNG files, an embedded image
file becomes that file, a video becomes an .mp4; with --decode, DXT1,
DXT3 and DXT5 textures become PNG files too.
.
It lists what a package holds (also as JSON lines), takes or leaves out
entries by pattern, converts on several threads and processes whole
directories of packages. It is made for damaged and hostile input: it
never writes outside the output directory and never overwrites its input.")
# Modes of the directories the package creates, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# CPack's DEB writer stamps every member with the time of packing; the
# package it made is put together again by dpkg-deb with the time of the
# source (its entries in sorted order, owned by root), so that the same
# source gives the same bytes.
set(CPACK_KRAVEL_SOURCE_EPOCH "${KRAVEL_SOURCE_EPOCH}")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_package_times.cmake)
include(CPack)
