# The macOS bundle and its disk image, made with CPack on a Mac (.github/workflows/macos.yml):
#   cmake --install <build>  Quelvar.app: the window program, quelvar-cli beside it in
#                            Contents/MacOS, Qt's frameworks and plugins and every other library
#                            they load (ICU) inside, Qt's Chinese texts, signed ad hoc
#   cpack -G DragNDrop       Quelvar-<version>-macos.dmg: the bundle beside a link to
#                            /Applications, to drag it onto
# Written without a Mac at hand: no Apple compiler or SDK builds it here. Included from the top
# CMakeLists.txt for macOS builds with the window only.
set(_quelvar_bundle Quelvar.app)

install(TARGETS quelvar BUNDLE DESTINATION .)
install(TARGETS quelvar-cli RUNTIME DESTINATION ${_quelvar_bundle}/Contents/MacOS)
# Qt's own dialogs in Chinese: the window looks in "translations" beside its program.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets)
find_file(QUELVAR_QTBASE_ZH_CN qtbase_zh_CN.qm
  PATHS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS} NO_DEFAULT_PATH)
if(QUELVAR_QTBASE_ZH_CN)
  install(FILES ${QUELVAR_QTBASE_ZH_CN} DESTINATION ${_quelvar_bundle}/Contents/MacOS/translations)
endif()

# macdeployqt copies into the bundle the frameworks, the plugins (the Cocoa platform, the macOS
# style) and the other libraries both programs load, and points the programs at those copies.
# Changing a program voids its signature, which Apple's arm64 processors insist on: the whole
# bundle is signed again, ad hoc (a release would sign it with the maker's identity).
find_program(QUELVAR_MACDEPLOYQT macdeployqt
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} REQUIRED)
find_program(QUELVAR_CODESIGN codesign REQUIRED)
install(CODE "
  set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_quelvar_bundle}\")
  execute_process(COMMAND [[${QUELVAR_MACDEPLOYQT}]] \"\${bundle}\"
      \"-executable=\${bundle}/Contents/MacOS/quelvar-cli\" -always-overwrite
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND [[${QUELVAR_CODESIGN}]] --force --deep --sign - \"\${bundle}\"
    COMMAND_ERROR_IS_FATAL ANY)
")

set(CPACK_PACKAGE_NAME Quelvar)
set(CPACK_PACKAGE_VENDOR Quelvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Finds the files new among a folder's subfolders and copies them out")
set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_FILE_NAME "Quelvar-${PROJECT_VERSION}-macos")
set(CPACK_DMG_VOLUME_NAME Quelvar)
set(CPACK_DMG_FORMAT UDZO)
include(CPack)
