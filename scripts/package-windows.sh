#!/usr/bin/env bash
# Builds the Windows packages and smoke-tests them, on Debian after scripts/setup-windows.sh:
#   1. quelvar.exe and quelvar-cli.exe, preset windows-release (build/windows-release);
#   2. Quelvar-<version>-win64-setup.exe (NSIS, made by makensis) and
#      Quelvar-<version>-win64-portable.zip, made by cpack into build/windows-package;
#   3. the Linux build's quelvar-cli, preset default, for the smoke test to compare with;
#   4. scripts/windows-smoke-test.sh on the two packages.
#
#   scripts/package-windows.sh [--no-test] [--screenshot FILE] [--review-screenshot FILE]
#
#   --no-test          stop after the packages (steps 1 and 2)
#   --screenshot FILE  where the smoke test saves the screenshot of the window
#                      (default build/windows-package/window-wine.png)
#   --review-screenshot FILE  where it saves the screenshot of a review in the window
#                      (default build/windows-package/review-wine.png)
# QUELVAR_JOBS  parallel build jobs (default 2). Builds run at a lower priority.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$repo/build/windows-package
jobs=${QUELVAR_JOBS:-2}
test=1
smoke_args=()
while (($#)); do
  case $1 in
    --no-test) test=0; shift ;;
    --screenshot) smoke_args+=(--screenshot "$2"); shift 2 ;;
    --review-screenshot) smoke_args+=(--review-screenshot "$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "package-windows: unknown argument: $1" >&2; exit 2 ;;
  esac
done
cd "$repo"

timings=()
step_started=0
begin() { printf '\n### %s\n' "$1"; step_started=$(date +%s); }
finish() { timings+=("$(printf '%-36s %4ds' "$1" $(($(date +%s) - step_started)))"); }
started=$(date +%s)
report() {
  local status=$?
  if ((${#timings[@]})); then
    printf '\n### Times\n'
    printf '  %s\n' "${timings[@]}"
    printf '  %-36s %4ds\n' "in all" $(($(date +%s) - started))
  fi
  ((status == 0)) || echo "package-windows: FAILED (status $status)" >&2
}
trap report EXIT

begin "Windows programs (preset windows-release)"
nice -n 10 cmake --preset windows-release >/dev/null
nice -n 10 cmake --build --preset windows-release -j "$jobs"
finish "Windows build"

begin "Installer and portable zip (cpack) into $out"
rm -rf "$out"
nice -n 10 cpack --config build/windows-release/CPackConfig.cmake -B "$out"
rm -rf "$out/_CPack_Packages"
ls -l "$out"
finish "packages"

if ((test)); then
  begin "Linux quelvar-cli (preset default)"
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build --preset default --target quelvar-cli -j "$jobs"
  finish "Linux build"

  begin "Smoke test"
  bash scripts/windows-smoke-test.sh --packages "$out" "${smoke_args[@]}"
  finish "smoke test"
fi
