# quelvar_windows_manifest(target): gives a Windows program the project's manifest
# (cmake/windows/quelvar.manifest); does nothing on other platforms.
if(WIN32)
  enable_language(RC)
  set(QUELVAR_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/quelvar.manifest)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/manifest.rc.in
    ${CMAKE_BINARY_DIR}/quelvar-manifest.rc @ONLY)
endif()

function(quelvar_windows_manifest target)
  if(WIN32)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/quelvar-manifest.rc)
  endif()
endfunction()
