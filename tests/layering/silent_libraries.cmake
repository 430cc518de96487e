# Fails when a library below the app reaches the console: when it links the
# console layer, or when its objects refer to the standard streams or to a
# function that writes to them by itself. Run as
#   cmake -DNM=<nm> -DLIBRARIES=<a;b;c> -DLINKED=<what they link> -P silent_libraries.cmake
foreach(linked ${LINKED})
  if(linked MATCHES "kravel_console|kravel_app")
    message(FATAL_ERROR "a library below the app links ${linked}")
  endif()
endforeach()
set(console_symbols stdout stderr _ZSt4cout _ZSt4cerr _ZSt4clog _ZSt5wcout _ZSt5wcerr
                    printf puts putchar perror vprintf)
foreach(library ${LIBRARIES})
  execute_process(COMMAND ${NM} -u ${library} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${library}")
  endif()
  string(REPLACE "\n" ";" undefined "${undefined}")
  foreach(line ${undefined})
    string(STRIP "${line}" line)
    string(REGEX REPLACE "^U +" "" symbol "${line}")
    list(FIND console_symbols "${symbol}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${library} refers to ${symbol}: it writes to the console")
    endif()
  endforeach()
  message(STATUS "${library}: no console")
endforeach()
