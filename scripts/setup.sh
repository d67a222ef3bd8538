#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need,
# skipping those already present. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build git pkg-config ca-certificates
  libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev libcli11-dev
  # The Core's content hashes (XXH3, header only) and their cache; xxh128sum and the sqlite3
  # shell are what tests and benchmarks check them against.
  libxxhash-dev xxhash libsqlite3-dev sqlite3
  qt6-base-dev qt6-translations-l10n fonts-wqy-microhei xvfb xauth
  python3
  # The house rules in the test suite (scripts/check-style.sh).
  clang-format clang-tidy
  # The Linux install and its Debian package (cmake/linux-package.cmake): the icon's PNG sizes,
  # the checks of the desktop entry, the metainfo and the manual pages, and cpack -G DEB.
  librsvg2-bin desktop-file-utils appstream groff-base dpkg-dev file
  # packaging/linux/check-fresh-install.sh: the package on a minimal Debian 12.
  debootstrap
  # bench/scan.sh and bench/explain.sh: peak memory with GNU time.
  time
  # bench/share.sh: the latency file system (bench/latency_fs.cpp) and its mount tools.
  libfuse3-dev fuse3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
