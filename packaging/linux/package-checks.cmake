# CPack reads this before it makes the package (CPACK_PROJECT_CONFIG_FILE). A sanitizer build
# would ship programs that need the sanitizers' runtime and run several times slower.
if(CPACK_QUELVAR_SANITIZE)
  message(FATAL_ERROR "This build has QUELVAR_SANITIZE on: package a release build instead "
    "(cmake --preset release && cmake --build --preset release && cd build/release && cpack -G DEB).")
endif()
