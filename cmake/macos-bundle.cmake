# quelvar_macos_bundle(target): makes the window program the bundle Quelvar.app on macOS, with
# the project's Info.plist (packaging/macos/Info.plist.in) and an icon rendered at build time
# from the one drawing the Linux desktop uses; does nothing on other platforms.
# Written for macOS without one at hand: no Apple compiler or SDK builds it here.
function(quelvar_macos_bundle target)
  if(NOT APPLE)
    return()
  endif()
  set(_drawing ${PROJECT_SOURCE_DIR}/packaging/linux/app.quelvar.Quelvar.svg)
  set(_iconset ${CMAKE_CURRENT_BINARY_DIR}/Quelvar.iconset)
  set(_icns ${CMAKE_CURRENT_BINARY_DIR}/Quelvar.icns)
  # iconutil wants each size once and at twice the pixels; rsvg-convert (Homebrew's librsvg)
  # renders every one of them from the drawing itself, where scaling one picture would blur.
  find_program(QUELVAR_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(QUELVAR_ICONUTIL iconutil REQUIRED)
  set(_renders "")
  foreach(_size 16 32 128 256 512)
    math(EXPR _twice "${_size} * 2")
    list(APPEND _renders
      COMMAND ${QUELVAR_RSVG_CONVERT} -w ${_size} -h ${_size}
        -o ${_iconset}/icon_${_size}x${_size}.png ${_drawing}
      COMMAND ${QUELVAR_RSVG_CONVERT} -w ${_twice} -h ${_twice}
        -o ${_iconset}/icon_${_size}x${_size}@2x.png ${_drawing})
  endforeach()
  add_custom_command(OUTPUT ${_icns}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_iconset}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_iconset}
    ${_renders}
    COMMAND ${QUELVAR_ICONUTIL} -c icns -o ${_icns} ${_iconset}
    DEPENDS ${_drawing}
    COMMENT "Rendering the bundle's icon"
    VERBATIM)
  target_sources(${target} PRIVATE ${_icns})
  set_source_files_properties(${_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE ON
    OUTPUT_NAME Quelvar
    MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in
    MACOSX_BUNDLE_GUI_IDENTIFIER app.quelvar.Quelvar
    MACOSX_BUNDLE_BUNDLE_NAME Quelvar
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
    MACOSX_BUNDLE_ICON_FILE Quelvar.icns)
endfunction()
