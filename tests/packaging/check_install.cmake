# Installs the build into PREFIX and checks what arrived there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(program "${PREFIX}/bin/kravel${EXECUTABLE_SUFFIX}")
set(page "${PREFIX}/share/man/man1/kravel.1")
set(installed "${program}" "${page}")
if(COMPLETIONS)
  list(APPEND installed "${PREFIX}/share/bash-completion/completions/kravel"
                        "${PREFIX}/share/zsh/vendor-completions/_kravel"
                        "${PREFIX}/share/fish/vendor_completions.d/kravel.fish")
endif()
foreach(file IN LISTS installed)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}\ninstall said:\n${output}")
  endif()
endforeach()

# The installed program runs, and the page names the version it documents.
# A cross build's program runs under its emulator, and ends lines as its
# platform does.
execute_process(COMMAND ${EMULATOR} "${program}" --version OUTPUT_VARIABLE shown RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" shown "${shown}")
if(NOT status EQUAL 0 OR NOT shown STREQUAL "kravel ${VERSION}\n")
  message(FATAL_ERROR "installed kravel --version gave status ${status} and \"${shown}\"")
endif()
# The title line is filled in by the build: the version, and the date as
# "Month YYYY".
file(STRINGS "${page}" title REGEX "^\\.TH ")
if(NOT title MATCHES "^\\.TH KRAVEL 1 \"(January|February|March|April|May|June|July|August|September|October|November|December) [0-9][0-9][0-9][0-9]\" \"kravel ${VERSION}\" ")
  message(FATAL_ERROR "the manual page's title line does not name a date and version ${VERSION}: ${title}")
endif()

if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -ww -z "${MAN_PAGE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE warnings ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff finds fault with ${MAN_PAGE}:\n${warnings}")
  endif()
endif()
