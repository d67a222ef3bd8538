# Run by `cmake --install` (and so by CPack) for the Windows build; cmake/windows-package.cmake
# sets the quelvar_* variables it reads. Copies the Qt plugins into plugins/<type>, then every
# DLL that the programs and those plugins load, and the DLLs those load in turn, beside the
# programs.
#
# A DLL is looked up by name in quelvar_dll_dirs, in any letter case as Windows does. One with
# an import library in the mingw-w64 sysroot (quelvar_system_libs), or an API set (api-ms-*,
# ext-ms-*), comes with Windows and is left out. Any other DLL that is not found stops the
# install: a package without it would not start. With CMAKE_INSTALL_DO_STRIP (CPack's
# CPACK_STRIP_FILES) the copies lose their symbol tables.

# Install scripts run with no policies set: this one is written for CMake 3.25's.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# The DLL names a PE file imports, as written in it.
function(quelvar_pe_imports file out)
  execute_process(COMMAND "${quelvar_objdump}" -p "${file}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${quelvar_objdump} -p ${file} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "\tDLL Name: [^\n]+" lines "${dump}")
  list(TRANSFORM lines REPLACE "\tDLL Name: " "")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(quelvar_install_stripped destination type file)
  file(INSTALL DESTINATION "${destination}" TYPE ${type} FILES "${file}")
  if(CMAKE_INSTALL_DO_STRIP)
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${quelvar_strip}" --strip-unneeded
      "$ENV{DESTDIR}${destination}/${name}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# Every DLL on offer, by its lower-case name; the first folder that has a name wins.
set(offered_names "")
set(offered_paths "")
foreach(dir IN LISTS quelvar_dll_dirs)
  file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll")
  list(SORT dlls)
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" name)
    if(NOT name IN_LIST offered_names)
      list(APPEND offered_names "${name}")
      list(APPEND offered_paths "${dll}")
    endif()
  endforeach()
endforeach()

set(to_scan ${quelvar_programs})
foreach(entry IN LISTS quelvar_plugins)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "A Qt plugin without its type: ${entry}")
  endif()
  quelvar_install_stripped("${CMAKE_INSTALL_PREFIX}/plugins/${CMAKE_MATCH_1}" MODULE
    "${CMAKE_MATCH_2}")
  list(APPEND to_scan "${CMAKE_MATCH_2}")
endforeach()

set(seen "")
set(packaged "")
set(from_windows "")
set(missing "")
while(to_scan)
  list(POP_FRONT to_scan file)
  quelvar_pe_imports("${file}" imports)
  foreach(import IN LISTS imports)
    string(TOLOWER "${import}" name)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${name}")
    list(FIND offered_names "${name}" index)
    string(REGEX REPLACE "\\.dll$" "" stem "${name}")
    if(index GREATER_EQUAL 0)
      list(GET offered_paths ${index} dll)
      list(APPEND packaged "${dll}")
      list(APPEND to_scan "${dll}")
    elseif(name MATCHES "^(api|ext)-ms-" OR EXISTS "${quelvar_system_libs}/lib${stem}.a")
      list(APPEND from_windows "${name}")
    else()
      get_filename_component(needer "${file}" NAME)
      list(APPEND missing "${import} (loaded by ${needer})")
    endif()
  endforeach()
endwhile()

if(missing)
  list(JOIN missing "\n  " missing)
  list(JOIN quelvar_dll_dirs "\n  " dirs)
  message(FATAL_ERROR "DLLs found in none of the folders searched:\n  ${missing}\n"
    "Folders searched:\n  ${dirs}")
endif()
foreach(dll IN LISTS packaged)
  quelvar_install_stripped("${CMAKE_INSTALL_PREFIX}" SHARED_LIBRARY "${dll}")
endforeach()
list(SORT from_windows)
list(JOIN from_windows " " from_windows)
message(STATUS "Left to Windows: ${from_windows}")

cmake_policy(POP)
