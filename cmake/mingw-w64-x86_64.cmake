# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the
# -posix ones: their libstdc++ has std::thread and std::mutex), run under
# Wine. scripts/build-windows passes KRAVEL_WINDOWS_DEPS, the prefix where it
# installed the libraries that Debian ships no MinGW build of.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries and headers come from the MinGW sysroot and the deps prefix only;
# programs (pkg-config, the emulator) from the build machine.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KRAVEL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${KRAVEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries, never the build machine's.
if(KRAVEL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${KRAVEL_WINDOWS_DEPS}/lib/pkgconfig:${KRAVEL_WINDOWS_DEPS}/share/pkgconfig:/usr/${mingw_triplet}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One executable that needs no DLLs beside it: the C++ runtime, libgcc and
# winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine. Its drive Z: is the build machine's root, so
# a path that the build knows as /x is Z:/x to a program inside Wine once it
# has changed to a directory on another drive.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(KRAVEL_EMULATOR_PATH_PREFIX "Z:")
# Test discovery runs the programs; doing it when ctest starts keeps the
# build free of Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# MinGW's zlib comes as a DLL import library and as a static one; take the
# static one, or the executables would need zlib1.dll beside them.
set(ZLIB_USE_STATIC_LIBS ON)
