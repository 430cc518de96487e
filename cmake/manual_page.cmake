# The time of the source, KRAVEL_SOURCE_EPOCH (seconds since 1970): that of
# SOURCE_DATE_EPOCH when it is set (a release sets it from its commit), else
# that of the last commit, else empty.
#
# The manual page, doc/kravel.1.in with the project's version and the month
# of that time filled in (of today without one); KRAVEL_MANUAL_PAGE is the
# page written into the build tree.
set(manual_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(manual_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE manual_epoch
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      set(manual_epoch "")
    endif()
  endif()
endif()
if(NOT manual_epoch MATCHES "^[0-9]+$")
  set(manual_epoch "")
endif()
set(KRAVEL_SOURCE_EPOCH "${manual_epoch}")
if(KRAVEL_SOURCE_EPOCH)
  # string(TIMESTAMP) formats the time that SOURCE_DATE_EPOCH names.
  set(outer_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${manual_epoch}")
  string(TIMESTAMP KRAVEL_MANUAL_DATE "%B %Y" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${outer_epoch}")
else()
  string(TIMESTAMP KRAVEL_MANUAL_DATE "%B %Y" UTC)
endif()

set(KRAVEL_MANUAL_PAGE "${PROJECT_BINARY_DIR}/doc/kravel.1")
configure_file("${PROJECT_SOURCE_DIR}/doc/kravel.1.in" "${KRAVEL_MANUAL_PAGE}" @ONLY)
