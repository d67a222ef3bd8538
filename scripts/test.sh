#!/usr/bin/env bash
# The whole test suite, from a clean clone: installs what is missing (scripts/setup.sh, and
# scripts/setup-windows.sh cli for the Windows build), then configures, builds and tests each
# suite with its workflow preset (CMakePresets.json). Each suite runs where it adds coverage;
# CONTRIBUTING.md says what each one covers that no other does.
#
#   bash scripts/test.sh                  # every suite: asan tsan posix-portable windows-cli
#   bash scripts/test.sh tsan windows-cli # only the named ones, in this order
#
# Stops at the first failure. At the end it prints how long each part took, with the load
# average when it ended (the machine may be shared).
set -euo pipefail
cd "$(dirname "$0")/.."

all_suites=(asan tsan posix-portable windows-cli)
suites=("$@")
((${#suites[@]})) || suites=("${all_suites[@]}")
for suite in "${suites[@]}"; do
  case " ${all_suites[*]} " in
    *" $suite "*) ;;
    *) echo "Unknown suite: $suite (suites: ${all_suites[*]})" >&2; exit 2 ;;
  esac
done

timings=()
# timed <name> <command...>: runs the command and notes its time and the load after it.
timed() {
  local name=$1 started secs load
  shift
  started=$(date +%s)
  "$@"
  secs=$(( $(date +%s) - started ))
  load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
  timings+=("$(printf '%-22s %4dm%02ds   load %s' "$name" $((secs / 60)) $((secs % 60)) "$load")")
}

started=$(date +%s)
timed setup bash scripts/setup.sh
for suite in "${suites[@]}"; do
  if [ "$suite" = windows-cli ]; then
    timed setup-windows bash scripts/setup-windows.sh cli
  fi
  timed "$suite" cmake --workflow --preset "$suite"
done

secs=$(( $(date +%s) - started ))
printf '\nAll tests passed in %dm%02ds\n' $((secs / 60)) $((secs % 60))
printf '  %s\n' "${timings[@]}"
