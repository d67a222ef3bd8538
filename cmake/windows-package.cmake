# The Windows install layout and its two packages, made with CPack on the build machine:
#   cpack -G NSIS64  Quelvar-<version>-win64-setup.exe     (Debian's makensis)
#   cpack -G ZIP     Quelvar-<version>-win64-portable.zip  (the same folder, unpacked anywhere)
# The folder holds quelvar.exe and quelvar-cli.exe, every DLL they and their Qt plugins load
# (ICU, Qt, the mingw-w64 runtime), the plugins under plugins/, and a qt.conf that points Qt
# there. Included from the top CMakeLists.txt for Windows builds only.
set(_quelvar_windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)

# strip writes the time into each program and DLL it strips. One time for every install of
# this build, so that the installer and the zip hold the same bytes: SOURCE_DATE_EPOCH when
# installing, else that of configuring, else the time of configuring.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_quelvar_strip_time "$ENV{SOURCE_DATE_EPOCH}")
else()
  string(TIMESTAMP _quelvar_strip_time "%s" UTC)
endif()
install(CODE "
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${_quelvar_strip_time})
  endif()
")

install(TARGETS quelvar quelvar-cli RUNTIME DESTINATION .)
install(FILES ${_quelvar_windows_packaging}/qt.conf DESTINATION .)
# Qt's own dialogs in Chinese: the translation files are the same on every platform, so
# Debian's (qt6-translations-l10n) serve; the window looks for them in "translations".
find_file(QUELVAR_QTBASE_ZH_CN qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(QUELVAR_QTBASE_ZH_CN)
  install(FILES ${QUELVAR_QTBASE_ZH_CN} DESTINATION translations)
endif()

# The Qt plugins the window loads: its platform and its style. Each goes to
# plugins/<its type>, where qt.conf sends Qt to look. (Qt's targets are imported per folder:
# the UI's import is not seen here.)
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets)
set(QUELVAR_WINDOWS_QT_PLUGINS Qt6::QWindowsIntegrationPlugin)
# Qt 6.7 put a new Windows style in the place of the Vista one (MSYS2's Qt is that recent).
if(TARGET Qt6::QWindowsVistaStylePlugin)
  list(APPEND QUELVAR_WINDOWS_QT_PLUGINS Qt6::QWindowsVistaStylePlugin)
elseif(TARGET Qt6::QModernWindowsStylePlugin)
  list(APPEND QUELVAR_WINDOWS_QT_PLUGINS Qt6::QModernWindowsStylePlugin)
endif()
set(_quelvar_plugins "")
foreach(_plugin IN LISTS QUELVAR_WINDOWS_QT_PLUGINS)
  list(APPEND _quelvar_plugins
    "$<TARGET_PROPERTY:${_plugin},QT_PLUGIN_TYPE>=$<TARGET_FILE:${_plugin}>")
endforeach()

# Where the DLLs are looked for: Qt's and ICU's from scripts/setup-windows.sh, the compiler's
# runtime (libstdc++, libgcc_s, libwinpthread) from Debian's mingw-w64 packages.
set(_quelvar_dll_dirs "$<TARGET_FILE_DIR:Qt6::Core>" "${QUELVAR_WINDOWS_DEPS}/icu/bin")
foreach(_runtime libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_runtime}
    OUTPUT_VARIABLE _runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(_runtime_dir "${_runtime_path}" DIRECTORY)
  get_filename_component(_runtime_dir "${_runtime_dir}" REALPATH)
  list(APPEND _quelvar_dll_dirs "${_runtime_dir}")
endforeach()
# A native build (MSYS2) keeps the runtime and every library's DLL beside the compiler.
if(NOT CMAKE_CROSSCOMPILING)
  get_filename_component(_compiler_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
  list(APPEND _quelvar_dll_dirs "${_compiler_dir}")
endif()
list(REMOVE_DUPLICATES _quelvar_dll_dirs)

# Import libraries of Windows' own DLLs: a DLL named by one of them comes with Windows.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a
  OUTPUT_VARIABLE _kernel32 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(_quelvar_system_libs "${_kernel32}" DIRECTORY)
get_filename_component(_quelvar_system_libs "${_quelvar_system_libs}" REALPATH)

install(CODE "
  set(quelvar_programs [[$<TARGET_FILE:quelvar>;$<TARGET_FILE:quelvar-cli>]])
  set(quelvar_plugins [[${_quelvar_plugins}]])
  set(quelvar_dll_dirs [[${_quelvar_dll_dirs}]])
  set(quelvar_system_libs [[${_quelvar_system_libs}]])
  set(quelvar_objdump [[${CMAKE_OBJDUMP}]])
  set(quelvar_strip [[${CMAKE_STRIP}]])
")
install(SCRIPT ${_quelvar_windows_packaging}/install-runtime.cmake)

set(CPACK_PACKAGE_NAME Quelvar)
set(CPACK_PACKAGE_VENDOR Quelvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds the files new among a folder's subfolders and copies them out")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quelvar)
set(CPACK_GENERATOR NSIS64 ZIP)
set(CPACK_STRIP_FILES ON)
# Our own NSIS script (packaging/windows/NSIS.template.in) instead of CPack's.
set(CPACK_MODULE_PATH ${_quelvar_windows_packaging})
# Each generator names its file (packaging/windows/package-names.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${_quelvar_windows_packaging}/package-names.cmake)
include(CPack)
