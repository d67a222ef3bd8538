#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: `scripts/wine-run.sh prog.exe args...`.
# The windows presets use it as CMAKE_CROSSCOMPILING_EMULATOR, so ctest and
# gtest_discover_tests run the test programs through it.
#
# The DLLs the programs need are found through WINEPATH: ICU and Qt from the prefixes of
# scripts/setup-windows.sh, and the mingw-w64 runtime (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1) from Debian's cross compiler.
#
# QUELVAR_WINDOWS_DEPS  the dependency cache (default /var/cache/quelvar-windows)
# QUELVAR_WINE_PREFIX   the Wine prefix (default <deps>/wine)
# WINEDEBUG             Wine's diagnostics (default -all: none)
#
# Wine 8 does not pass environment variables beginning with QT_ on to the program: give Qt
# its settings on the command line (e.g. -platform offscreen).
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 program.exe [arguments...]" >&2
  exit 2
fi

deps=${QUELVAR_WINDOWS_DEPS:-/var/cache/quelvar-windows}
export WINEPREFIX=${QUELVAR_WINE_PREFIX:-$deps/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No dialogs offering to install Mono or Gecko if the prefix is new.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

triple=x86_64-w64-mingw32
gcc_runtime=$(dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_runtime=$(dirname "$($triple-g++-posix -print-file-name=libwinpthread-1.dll)")

# Windows paths of the DLL folders: Wine's drive Z: is the Unix root.
winepath=""
for dir in "$deps/icu/bin" "$deps/qt/bin" "$gcc_runtime" "$pthread_runtime"; do
  [ -d "$dir" ] || continue
  winepath+="Z:${dir//\//\\};"
done
export WINEPATH="${winepath}${WINEPATH:-}"

# Starting a Wine session (its server and Wine's own helper processes) takes seconds, a program
# in a running one a fraction of a second: the session is kept for 30 seconds after its last
# program, so that a run of tests starts it once, not after every pause long enough to end it.
# (With a session running already this returns at once.)
wineserver -p30 </dev/null >/dev/null 2>&1 || true

# Windows programs end their lines with CR LF; the tools reading this output
# (gtest_discover_tests among them) expect LF alone. A terminal is left as it is.
if [ -t 1 ]; then
  exec wine "$@"
fi
# The first program of a Wine session starts Wine's own helper processes (services, devices,
# the desktop), which keep that program's output open until the session ends, 3 seconds after
# its last program, or after a whole run of tests in parallel: whoever reads the output to its
# end (a pipe, ctest) waits for them. So the program writes into files, read once it is done.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/out" 2>"$output/err" || status=$?
tr -d '\r' <"$output/out"
cat "$output/err" >&2
exit "$status"
