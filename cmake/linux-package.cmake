# The Linux install layout and its Debian package, made with CPack:
#   cmake --install <build> [--prefix DIR]  the programs in bin/, their manual pages, and with
#                                           the window its desktop entry, icons and AppStream
#                                           metainfo, in the places GNUInstallDirs names
#   cpack -G DEB  (in the build folder)     quelvar_<version>_amd64.deb, installed under /usr
# The package is made from a release build (preset release); CPack refuses a sanitizer build.
# Included from the top CMakeLists.txt for builds that are not for Windows.
include(GNUInstallDirs)

set(_quelvar_linux_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_quelvar_linux_out ${PROJECT_BINARY_DIR}/packaging/linux)
# One reverse-DNS name, from the project's address (the window's title shows it), for the desktop
# entry, the icon and the metainfo: desktops and software centres tie the three together by it.
set(QUELVAR_APP_ID app.quelvar.Quelvar)

set(_quelvar_programs quelvar-cli)
if(QUELVAR_BUILD_WINDOW)
  list(APPEND _quelvar_programs quelvar)
endif()
install(TARGETS ${_quelvar_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: the version put in from project(), then compressed as Debian keeps them.
set(_quelvar_manual_pages "")
foreach(_program IN LISTS _quelvar_programs)
  set(_page ${_quelvar_linux_out}/${_program}.1)
  configure_file(${_quelvar_linux_packaging}/${_program}.1.in ${_page} @ONLY)
  add_custom_command(OUTPUT ${_page}.gz
    COMMAND gzip -9 -n -f -k ${_page}
    DEPENDS ${_page}
    COMMENT "Compressing the manual page ${_program}.1")
  list(APPEND _quelvar_manual_pages ${_page}.gz)
endforeach()
add_custom_target(quelvar_manual_pages ALL DEPENDS ${_quelvar_manual_pages})
install(FILES ${_quelvar_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(QUELVAR_BUILD_WINDOW)
  set(_icon ${_quelvar_linux_packaging}/${QUELVAR_APP_ID}.svg)
  install(FILES ${_quelvar_linux_packaging}/${QUELVAR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_quelvar_linux_packaging}/${QUELVAR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # The fixed sizes, rendered from the one drawing, for the menus and docks that take no SVG.
  find_program(QUELVAR_RSVG_CONVERT rsvg-convert REQUIRED)
  set(_quelvar_icons "")
  foreach(_size 48 128 256)
    set(_png ${_quelvar_linux_out}/icons/${_size}x${_size}/${QUELVAR_APP_ID}.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_quelvar_linux_out}/icons/${_size}x${_size}
      COMMAND ${QUELVAR_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png} ${_icon}
      DEPENDS ${_icon}
      COMMENT "Rendering the ${_size}x${_size} icon"
      VERBATIM)
    list(APPEND _quelvar_icons ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
  add_custom_target(quelvar_icons ALL DEPENDS ${_quelvar_icons})
endif()

# What the desktop and the software centre would reject, and a manual page that has drifted from
# `quelvar-cli --help` or that groff cannot set, fail the suite.
if(QUELVAR_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_program(QUELVAR_GROFF groff REQUIRED)
  add_test(NAME Packaging.ManualPages
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:quelvar-cli> -DGROFF=${QUELVAR_GROFF}
      -DVERSION=${PROJECT_VERSION} "-DPAGES=${_quelvar_manual_pages}"
      -P ${_quelvar_linux_packaging}/check-manual-pages.cmake)
  if(QUELVAR_BUILD_WINDOW)
    find_program(QUELVAR_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
    find_program(QUELVAR_APPSTREAMCLI appstreamcli REQUIRED)
    add_test(NAME Packaging.DesktopEntry
      COMMAND ${QUELVAR_DESKTOP_FILE_VALIDATE}
        ${_quelvar_linux_packaging}/${QUELVAR_APP_ID}.desktop)
    add_test(NAME Packaging.Metainfo
      COMMAND ${QUELVAR_APPSTREAMCLI} validate --no-net
        ${_quelvar_linux_packaging}/${QUELVAR_APP_ID}.metainfo.xml)
  endif()
endif()

set(CPACK_PACKAGE_NAME Quelvar)
set(CPACK_PACKAGE_VENDOR Quelvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "finds the files new among a folder's subfolders and copies them out")
# Debian shows the long description as it is: lines of at most 72 characters, "." between
# paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
  "Quelvar finds the incremental files among the subfolders of one parent
folder (dated photo dumps, backup snapshots, delivery batches) and
gathers them into an output folder through a staging folder, leaving a
CSV manifest and a run record behind. Source folders are only read.
.
Three comparison modes: a file name found in one subfolder only, the
files of the newest subfolder that no other subfolder has, or the files
of a chosen subfolder that a chosen baseline lacks. The window program
is quelvar; quelvar-cli runs the same from the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME quelvar)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(QUELVAR_PACKAGE_MAINTAINER "Quelvar maintainers <maintainers@quelvar.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quelvar.app)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps. Qt loads its platform plugin at
# run time, so no linked library names it: without qt6-qpa-plugins the window cannot open. The
# window's texts are Chinese and need a font that has them; Qt's own dialogs speak Chinese with
# Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(QUELVAR_BUILD_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_QUELVAR_SANITIZE ${QUELVAR_SANITIZE})
set(CPACK_PROJECT_CONFIG_FILE ${_quelvar_linux_packaging}/package-checks.cmake)
include(CPack)
