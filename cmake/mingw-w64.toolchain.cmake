# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix threads, for
# std::thread). The libraries come from the prefixes scripts/setup-windows.sh builds:
#   <deps>/icu  <deps>/qt  <deps>/gtest  <deps>/headers (CLI11, nlohmann-json)
#   <deps>/xxhash (headers only)  <deps>/sqlite (a static library)
# where <deps> is QUELVAR_WINDOWS_DEPS (CMake variable, else the environment variable, else
# /var/cache/quelvar-windows). Qt's host tools (moc, uic, rcc) are Debian's, from /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quelvar_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quelvar_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quelvar_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_quelvar_triple}-windres)

if(NOT QUELVAR_WINDOWS_DEPS)
  if(DEFINED ENV{QUELVAR_WINDOWS_DEPS} AND NOT "$ENV{QUELVAR_WINDOWS_DEPS}" STREQUAL "")
    set(QUELVAR_WINDOWS_DEPS "$ENV{QUELVAR_WINDOWS_DEPS}")
  else()
    set(QUELVAR_WINDOWS_DEPS /var/cache/quelvar-windows)
  endif()
endif()
set(QUELVAR_WINDOWS_DEPS "${QUELVAR_WINDOWS_DEPS}" CACHE PATH
  "Where scripts/setup-windows.sh installed the Windows libraries")
# try_compile projects read this file again: hand them the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELVAR_WINDOWS_DEPS)

set(_quelvar_prefixes
  ${QUELVAR_WINDOWS_DEPS}/icu
  ${QUELVAR_WINDOWS_DEPS}/qt
  ${QUELVAR_WINDOWS_DEPS}/gtest
  ${QUELVAR_WINDOWS_DEPS}/headers
  ${QUELVAR_WINDOWS_DEPS}/xxhash
  ${QUELVAR_WINDOWS_DEPS}/sqlite)

# Look for target libraries, headers and packages only in the mingw-w64 sysroot and those
# prefixes, never in the host's /usr; programs (moc, the host compilers) come from the host.
# CMake's Windows platform searches the prefix "/" when cross compiling, which each root
# turns into that root itself, so no CMAKE_PREFIX_PATH is needed (setting it to a root
# itself would be re-rooted into a path that does not exist).
set(CMAKE_FIND_ROOT_PATH /usr/${_quelvar_triple} ${_quelvar_prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows finds its code generators in Debian's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
  "CMake packages of the Qt for the build machine")
