#!/usr/bin/env bash
# Prepares the Windows (x86_64-w64-mingw32) cross build: installs Debian's mingw-w64
# compilers, Wine and NSIS, fetches the Debian source packages of ICU, SQLite and Qt base with
# `apt-get source`, builds them and GoogleTest for Windows, copies Debian's headers of the
# header-only libraries, and sets up a Wine prefix to run the test programs in.
#
#   bash scripts/setup-windows.sh            # every step
#   bash scripts/setup-windows.sh cli        # every step but Qt, and none of the packages
#                                            # only the window and the installer need: enough
#                                            # for the windows-cli presets (the command-line
#                                            # program, its tests)
#   bash scripts/setup-windows.sh icu qt     # only the named steps, in this order
#
# Steps: packages sources icu qt gtest headers xxhash sqlite wine (sources: ICU's; the qt and
# sqlite steps fetch their own). Safe to run again: a dependency whose install is complete (its
# stamp file names the same version and build recipe) is skipped.
#
# QUELVAR_WINDOWS_DEPS  where everything goes (default /var/cache/quelvar-windows):
#                       <deps>/icu, qt, gtest, headers, xxhash, sqlite
#                                                        one install prefix per dependency
#                       <deps>/stamps/<name>             version and recipe of each install
#                       <deps>/work                      sources and build trees (may be deleted)
#                       <deps>/mingw-w64.toolchain.cmake the toolchain file Qt was built with
# QUELVAR_WINE_PREFIX   the Wine prefix (default <deps>/wine)
# QUELVAR_JOBS          parallel build jobs (default: the number of cores)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${QUELVAR_WINDOWS_DEPS:-/var/cache/quelvar-windows}
wine_prefix=${QUELVAR_WINE_PREFIX:-$deps/wine}
jobs=${QUELVAR_JOBS:-$(nproc)}
work=$deps/work
stamps=$deps/stamps
toolchain=$deps/mingw-w64.toolchain.cmake
triple=x86_64-w64-mingw32
# Long builds share the machine: run them at a lower priority.
run_nice=(nice -n 10)

export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

timings=()
step_started=0
say() { printf '\n=== %s\n' "$*"; }
begin() { say "$1"; step_started=$(date +%s); }
finish() {
  local secs=$(( $(date +%s) - step_started ))
  local line
  line=$(printf '%-34s %4dm%02ds' "$1" $((secs / 60)) $((secs % 60)))
  timings+=("$line")
  echo "--- $line"
}

# A stamp records what an install was made from: "<version> recipe=<hash of the build flags>".
recipe_hash() { printf '%s\n' "$@" | md5sum | cut -c1-12; }
stamp_ok() { [ -f "$stamps/$1" ] && [ "$(cat "$stamps/$1")" = "$2" ]; }
write_stamp() { mkdir -p "$stamps"; printf '%s\n' "$2" >"$stamps/$1"; }

installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

# ---------------------------------------------------------------------------------------------
packages=(
  cmake ninja-build make perl dpkg-dev xz-utils
  g++-mingw-w64-x86-64-posix
  wine wine64 fonts-wine xvfb xauth python3
  # A font with Chinese for Qt's offscreen platform under Wine (see step_wine).
  fonts-wqy-microhei
  # Built or copied for the target from these.
  googletest libcli11-dev nlohmann-json3-dev libxxhash-dev
  # Host ICU and SQLite: only their versions are read, to fetch the matching sources.
  libicu-dev libsqlite3-dev
  # SQLite's generators (its parser generator and its amalgamation scripts) run on the host.
  gcc tcl
)
# Only for the window and the installer: not installed by the cli steps.
window_packages=(
  nsis
  # Qt's host tools (moc, uic, rcc) and the version the Windows Qt must match.
  qt6-base-dev qt6-base-dev-tools
  # The package's smoke test (scripts/windows-smoke-test.sh): the window's name and size on
  # the virtual screen, the screenshots, and the keys typed into the window.
  x11-utils imagemagick xdotool
)
only_cli=false

step_packages() {
  begin "Debian packages"
  local missing=() p wanted=("${packages[@]}")
  $only_cli || wanted+=("${window_packages[@]}")
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "All present."
  fi
  finish "packages"
}

# ---------------------------------------------------------------------------------------------
# deb-src: the same mirrors and suites as Debian's binary entries.
debsrc_file=/etc/apt/sources.list.d/quelvar-debian-src.sources

have_debsrc() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}

add_debsrc() {
  local binary=/etc/apt/sources.list.d/debian.sources
  if [ ! -f "$binary" ]; then
    echo "No $binary to copy the mirrors from; add a deb-src entry by hand." >&2
    return 1
  fi
  echo "Adding $debsrc_file"
  # Every stanza of debian.sources, with "Types: deb" turned into "Types: deb-src".
  sed -E 's/^Types:.*/Types: deb-src/' "$binary" | "${sudo_cmd[@]}" tee "$debsrc_file" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
}

# fetch <source package> <version> <folder>: the unpacked, patched Debian source in <folder>.
fetch() {
  local pkg=$1 version=$2 dir=$3
  if [ -f "$dir/.quelvar-source" ] && [ "$(cat "$dir/.quelvar-source")" = "$pkg $version" ]; then
    echo "$pkg $version: already unpacked in $dir"
    return
  fi
  rm -rf "$dir" "$work/download-$pkg"
  mkdir -p "$work/download-$pkg"
  (cd "$work/download-$pkg" && apt-get source --download-only "$pkg=$version")
  local dsc
  dsc=$(ls "$work/download-$pkg"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$dir"
  printf '%s %s\n' "$pkg" "$version" >"$dir/.quelvar-source"
  rm -rf "$work/download-$pkg"
}

icu_version() { source_version libicu-dev; }
sqlite_version() { source_version libsqlite3-dev; }
qt_version() { source_version qt6-base-dev; }

step_sources() {
  if icu_installed; then
    say "ICU $(icu_version): installed, its source not needed"; return
  fi
  begin "Debian source of ICU"
  have_debsrc || add_debsrc
  mkdir -p "$work"
  fetch icu "$(icu_version)" "$work/icu-src"
  finish "sources"
}

# ---------------------------------------------------------------------------------------------
install_toolchain() {
  # Qt's installed qt.toolchain.cmake names the toolchain file it was built with, so that
  # file lives at a fixed place beside the installs.
  mkdir -p "$deps"
  if ! cmp -s "$repo/cmake/mingw-w64.toolchain.cmake" "$toolchain"; then
    cp "$repo/cmake/mingw-w64.toolchain.cmake" "$toolchain"
  fi
}

# ---------------------------------------------------------------------------------------------
# ICU: the common library (icuuc) and the stub data library (icudt), no tools, no data.
icu_configure=(
  --host=$triple --prefix="$deps/icu"
  --enable-shared --disable-static
  --disable-tools --disable-tests --disable-samples --disable-extras
  --disable-icuio --disable-layoutex
)

icu_stamp() { echo "$(icu_version) recipe=$(recipe_hash "${icu_configure[@]}" common stubdata)"; }
icu_installed() { stamp_ok icu "$(icu_stamp)" && [ -f "$deps/icu/include/unicode/ustring.h" ]; }

step_icu() {
  local version stamp
  version=$(icu_version)
  stamp=$(icu_stamp)
  if icu_installed; then
    say "ICU $version: installed"; return
  fi
  begin "ICU $version for $triple"
  [ -f "$work/icu-src/.quelvar-source" ] || step_sources
  rm -rf "$deps/icu" "$work/icu-build" "$stamps/icu"
  # Without tools and data the cross build needs no native ICU build, only the two files
  # it reads from one: stand-ins that name where the native tools would be.
  local cross=$work/icu-build/native-standin
  mkdir -p "$cross/config" "$cross/bin" "$cross/lib"
  local upstream=${version%%-*}
  cat >"$cross/config/icucross.mk" <<EOF
CROSS_ICU_VERSION=$upstream
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=LD_LIBRARY_PATH=\$(cross_buildroot)/lib:\$\$LD_LIBRARY_PATH
PKGDATA_INVOKE=LD_LIBRARY_PATH=\$(cross_buildroot)/lib:\$\$LD_LIBRARY_PATH
EOF
  cat >"$cross/config/icucross.inc" <<EOF
CROSS_ICU_VERSION=$upstream
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
EOF
  (
    cd "$work/icu-build"
    "${run_nice[@]}" "$work/icu-src/source/configure" "${icu_configure[@]}" \
      --with-cross-build="$cross" \
      CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib \
      CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17"
    mkdir -p lib bin
    "${run_nice[@]}" make -j"$jobs" -C stubdata
    "${run_nice[@]}" make -j"$jobs" -C common
    make -C stubdata install
    make -C common install
  )
  write_stamp icu "$stamp"
  finish "ICU build"
}

# ---------------------------------------------------------------------------------------------
# Qt base: Core, Gui, Widgets, Test, the windows and offscreen platforms, the windowsvista
# style. Host tools come from Debian's Qt of the same version in /usr.
qt_cmake=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF
  -DINPUT_opengl=no
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  # Without Direct2D the windows platform plugin still compiles the DirectWrite 3 font
  # database, which then fails to build.
  -DFEATURE_directwrite3=OFF
  # Tablet input needs the WinTab header, which Debian's repacked source leaves out.
  -DFEATURE_tabletevent=OFF
  # Debian's cross patch lets the Android deployment tool build when cross compiling.
  -DFEATURE_androiddeployqt=OFF
)

step_qt() {
  local version stamp
  version=$(qt_version)
  stamp="$version recipe=$(recipe_hash "${qt_cmake[@]}")"
  if stamp_ok qt "$stamp" && [ -f "$deps/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] \
     && [ -f "$deps/qt/lib/cmake/Qt6Test/Qt6TestConfig.cmake" ] \
     && [ -f "$deps/qt/plugins/platforms/qwindows.dll" ] \
     && [ -f "$deps/qt/plugins/platforms/qoffscreen.dll" ] \
     && [ -f "$deps/qt/plugins/styles/qwindowsvistastyle.dll" ]; then
    say "Qt base $version: installed"; return
  fi
  begin "Qt base $version for $triple"
  have_debsrc || add_debsrc
  mkdir -p "$work"
  fetch qt6-base "$version" "$work/qtbase-src"
  install_toolchain
  rm -rf "$deps/qt" "$work/qtbase-build" "$stamps/qt"
  "${run_nice[@]}" cmake -S "$work/qtbase-src" -B "$work/qtbase-build" "${qt_cmake[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps/qt"
  "${run_nice[@]}" cmake --build "$work/qtbase-build" --parallel "$jobs"
  cmake --install "$work/qtbase-build"
  write_stamp qt "$stamp"
  finish "Qt base build"
}

# ---------------------------------------------------------------------------------------------
gtest_cmake=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON
  -DINSTALL_GTEST=ON
)

step_gtest() {
  local version stamp
  version=$(installed_version googletest)
  stamp="$version recipe=$(recipe_hash "${gtest_cmake[@]}")"
  if stamp_ok gtest "$stamp" && [ -f "$deps/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    say "GoogleTest $version: installed"; return
  fi
  begin "GoogleTest $version for $triple"
  install_toolchain
  rm -rf "$deps/gtest" "$work/gtest-build" "$stamps/gtest"
  "${run_nice[@]}" cmake -S /usr/src/googletest -B "$work/gtest-build" "${gtest_cmake[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps/gtest"
  "${run_nice[@]}" cmake --build "$work/gtest-build" --parallel "$jobs"
  cmake --install "$work/gtest-build"
  write_stamp gtest "$stamp"
  finish "GoogleTest build"
}

# ---------------------------------------------------------------------------------------------
# CLI11 and nlohmann-json are headers only: copy Debian's headers and CMake packages into a
# prefix of their own, so the cross compiler never sees the host's /usr/include.
step_headers() {
  local stamp
  stamp="cli11=$(installed_version libcli11-dev) json=$(installed_version nlohmann-json3-dev)"
  if stamp_ok headers "$stamp" && [ -f "$deps/headers/include/CLI/CLI.hpp" ] \
     && [ -f "$deps/headers/include/nlohmann/json.hpp" ]; then
    say "Header-only libraries: installed"; return
  fi
  begin "Header-only libraries"
  rm -rf "$deps/headers" "$stamps/headers"
  mkdir -p "$deps/headers/include" "$deps/headers/share/cmake"
  cp -a /usr/include/CLI /usr/include/nlohmann "$deps/headers/include/"
  cp -a /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$deps/headers/share/cmake/"
  write_stamp headers "$stamp"
  finish "header-only libraries"
}

# ---------------------------------------------------------------------------------------------
# xxHash is used header only (XXH_INLINE_ALL, cmake/Findxxhash.cmake): its header is the whole
# implementation, so no library is built or shipped. Debian's headers, in a prefix of their own.
step_xxhash() {
  local stamp
  stamp="xxhash=$(installed_version libxxhash-dev)"
  if stamp_ok xxhash "$stamp" && [ -f "$deps/xxhash/include/xxhash.h" ]; then
    say "xxHash headers: installed"; return
  fi
  begin "xxHash headers"
  rm -rf "$deps/xxhash" "$stamps/xxhash"
  mkdir -p "$deps/xxhash/include"
  cp -a /usr/include/xxhash.h /usr/include/xxh3.h "$deps/xxhash/include/"
  write_stamp xxhash "$stamp"
  finish "xxHash headers"
}

# ---------------------------------------------------------------------------------------------
# SQLite as a static library, so the Windows programs load no further DLL. Debian's source is
# SQLite's full tree: its own main.mk makes the amalgamation (sqlite3.c, sqlite3.h) with the
# host's compiler and tclsh, no configure needed, and the cross compiler compiles that one file.
# Of Debian's compile options, those that change what SQL does or allows, so that a statement
# acts as it does with Linux's library; none of its extensions, and no loading of any.
sqlite_cflags=(
  -O2 -fno-strict-aliasing
  -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_SECURE_DELETE -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000
  -DSQLITE_OMIT_LOAD_EXTENSION
)

step_sqlite() {
  local version stamp
  version=$(sqlite_version)
  stamp="$version recipe=$(recipe_hash "${sqlite_cflags[@]}" amalgamation static)"
  if stamp_ok sqlite "$stamp" && [ -f "$deps/sqlite/include/sqlite3.h" ] \
     && [ -f "$deps/sqlite/lib/libsqlite3.a" ]; then
    say "SQLite $version: installed"; return
  fi
  begin "SQLite $version for $triple"
  have_debsrc || add_debsrc
  mkdir -p "$work"
  fetch sqlite3 "$version" "$work/sqlite-src"
  rm -rf "$deps/sqlite" "$work/sqlite-build" "$stamps/sqlite"
  mkdir -p "$work/sqlite-build" "$deps/sqlite/include" "$deps/sqlite/lib"
  (
    cd "$work/sqlite-build"
    "${run_nice[@]}" make -f "$work/sqlite-src/main.mk" TOP="$work/sqlite-src" BCC=gcc \
      TCLSH_CMD=tclsh sqlite3.c
    "${run_nice[@]}" $triple-gcc-posix "${sqlite_cflags[@]}" -c sqlite3.c -o sqlite3.o
    $triple-ar rcs libsqlite3.a sqlite3.o
    cp sqlite3.h sqlite3ext.h "$deps/sqlite/include/"
    cp libsqlite3.a "$deps/sqlite/lib/"
  )
  write_stamp sqlite "$stamp"
  finish "SQLite build"
}

# ---------------------------------------------------------------------------------------------
# Qt's offscreen platform on Windows reads fonts from the one folder QT_QPA_FONTDIR names.
# Wine does not pass on variables beginning with QT_ from the Unix environment, but it does
# set those of the prefix's HKCU\Environment: the folder is named there.
fonts=$deps/fonts
font_files=(/usr/share/fonts/truetype/wqy/wqy-microhei.ttc)

step_wine() {
  local version stamp f fontdir_windows
  version=$(wine --version 2>/dev/null)
  fontdir_windows="Z:${fonts//\//\\}"
  stamp="$version prefix=$wine_prefix fonts=$fontdir_windows ${font_files[*]}"
  if stamp_ok wine "$stamp" && [ -f "$wine_prefix/system.reg" ]; then
    say "Wine prefix $wine_prefix: ready"; return
  fi
  begin "Wine prefix $wine_prefix"
  mkdir -p "$wine_prefix" "$fonts"
  for f in "${font_files[@]}"; do ln -sfn "$f" "$fonts/"; done
  export WINEPREFIX=$wine_prefix WINEDEBUG=-all
  # No Mono or Gecko: nothing here uses .NET or HTML.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init
  wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d "$fontdir_windows" /f
  wineserver -w
  write_stamp wine "$stamp"
  finish "Wine prefix"
}

# ---------------------------------------------------------------------------------------------
all_steps=(packages sources icu qt gtest headers xxhash sqlite wine)
# Everything the command-line program and its tests need: all but Qt, the hour-long build.
cli_steps=(packages sources icu gtest headers xxhash sqlite wine)

main() {
  local steps=("$@") s started
  ((${#steps[@]})) || steps=("${all_steps[@]}")
  if [ "${steps[*]}" = cli ]; then
    steps=("${cli_steps[@]}")
    only_cli=true
  fi
  started=$(date +%s)
  for s in "${steps[@]}"; do
    case " ${all_steps[*]} " in
      *" $s "*) "step_$s" ;;
      *) echo "Unknown step: $s (steps: ${all_steps[*]})" >&2; exit 2 ;;
    esac
  done

  local secs=$(( $(date +%s) - started ))
  say "Done in $((secs / 60))m$((secs % 60))s"
  if ((${#timings[@]})); then printf '  %s\n' "${timings[@]}"; fi
  # Sizes of what stays (the work folder of sources and build trees may be deleted).
  (cd "$deps" && du -shc icu qt gtest headers xxhash sqlite fonts "$wine_prefix" 2>/dev/null | sed 's/^/  /') || true
}

# Bash reads a script as it runs it: the whole file is read before anything starts, so
# editing it during an hour-long build cannot change what the rest of the run does.
main "$@"; exit
