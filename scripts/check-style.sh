#!/usr/bin/env bash
# The house rules, as the test suite checks them (ctest runs this as two tests):
#   scripts/check-style.sh format              clang-format --dry-run -Werror on every C++ file
#   scripts/check-style.sh tidy BUILD_DIR      clang-tidy with the project's .clang-tidy on every
#                                              production file that BUILD_DIR compiles
# Both use the project's own configuration files (.clang-format, .clang-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
  format)
    find core runner ui app tests bench \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
      xargs -0 clang-format --dry-run -Werror
    ;;
  tidy)
    build=${2:?usage: $0 tidy BUILD_DIR}
    # The Windows files need Windows' headers: their build checks them with -Werror. The Apple
    # files need Apple's, which no machine here has.
    find core runner ui app -name '*.cpp' ! -name 'win32_*' ! -name '*_win32.cpp' \
      ! -name 'apple_*' -print0 |
      xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
