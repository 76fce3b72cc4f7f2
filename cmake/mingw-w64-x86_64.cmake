# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain, the
# posix-threads variant (std::thread and std::mutex need it; the win32
# variant lacks them).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# SORVANTA_WINDOWS_PREFIX names a prefix of cross-built libraries (Qt, libmpv,
# FluidSynth) that find_package and pkg-config should search.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(DEFINED ENV{SORVANTA_WINDOWS_PREFIX})
  set(SORVANTA_WINDOWS_PREFIX "$ENV{SORVANTA_WINDOWS_PREFIX}" CACHE PATH "")
endif()
if(SORVANTA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${SORVANTA_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${SORVANTA_WINDOWS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${SORVANTA_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Programs (moc, uic, rcc) come from the build machine; libraries and headers
# only from the Windows side.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests built this way run under Wine. Debian's wine64 package keeps its
# loader off PATH.
find_program(SORVANTA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SORVANTA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORVANTA_WINE64} CACHE STRING "")
endif()
