# Run by CPack after it has written the .deb (CPACK_POST_BUILD_SCRIPTS):
# unpacks each package and builds it again with dpkg-deb, every file and
# directory dated CPACK_KRAVEL_SOURCE_EPOCH, the ar members too, the tar
# entries sorted by name and owned by root, gzip-compressed (xz's threaded
# output would depend on the machine).
if(NOT CPACK_KRAVEL_SOURCE_EPOCH)
  message(STATUS "no source time known: the package keeps CPack's times")
  return()
endif()
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(TOUCH touch REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  execute_process(COMMAND "${TOUCH}" --no-dereference --date=@${CPACK_KRAVEL_SOURCE_EPOCH} ${entries} "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KRAVEL_SOURCE_EPOCH}")
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip -z9 --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
