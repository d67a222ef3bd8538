# xxHash (XXH3), header only: the target xxhash::xxhash gives xxhash.h with XXH_INLINE_ALL, so
# every file that includes it compiles the hash functions in and no program loads a library
# for them. The same on every system: Debian's libxxhash-dev, Homebrew's and MSYS2's xxhash,
# and Debian's headers copied for the Windows cross build (scripts/setup-windows.sh).
#
#   xxhash_FOUND  xxhash_VERSION  xxhash_INCLUDE_DIR
find_path(xxhash_INCLUDE_DIR NAMES xxhash.h)
mark_as_advanced(xxhash_INCLUDE_DIR)

if(xxhash_INCLUDE_DIR)
  file(STRINGS ${xxhash_INCLUDE_DIR}/xxhash.h _xxhash_version_lines
    REGEX "^#define XXH_VERSION_(MAJOR|MINOR|RELEASE) +[0-9]+")
  set(xxhash_VERSION "")
  foreach(_part MAJOR MINOR RELEASE)
    string(REGEX MATCH "XXH_VERSION_${_part} +([0-9]+)" _match "${_xxhash_version_lines}")
    list(APPEND xxhash_VERSION "${CMAKE_MATCH_1}")
  endforeach()
  list(JOIN xxhash_VERSION "." xxhash_VERSION)
  unset(_xxhash_version_lines)
  unset(_match)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(xxhash
  REQUIRED_VARS xxhash_INCLUDE_DIR
  VERSION_VAR xxhash_VERSION)

if(xxhash_FOUND AND NOT TARGET xxhash::xxhash)
  add_library(xxhash::xxhash INTERFACE IMPORTED)
  set_target_properties(xxhash::xxhash PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${xxhash_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS XXH_INLINE_ALL)
endif()
