#!/usr/bin/env bash
# The whole test suite, from a clean clone: installs what is missing (scripts/setup.sh, and
# scripts/setup-windows.sh cli for the Windows build), then configures, builds and tests each
# suite with its workflow preset (CMakePresets.json). Each suite runs where it adds coverage;
# CONTRIBUTING.md says what each one covers that no other does.
#
#   bash scripts/test.sh                  # every suite: asan tsan posix-portable windows-cli
#   bash scripts/test.sh tsan windows-cli # only the named ones, in this order
#
# Stops at the first failure. At the end it prints how long each part took, on the clock and
# in processor time, with the load average when it ended (the machine may be shared).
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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Sets cpu to the processor time, in seconds, of every command this script has run so far: on
# a shared machine it says more than the time on the clock. (`times` must run in this shell,
# not in a $(...) of its own.)
read_cpu() {
  times >"$scratch/times"
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/);
                       printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$scratch/times")
}
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

timings=()
# timed <name> <command...>: runs the command and notes its time, its processor time and the
# load average after it.
timed() {
  local name=$1 started cpu cpu_before secs load
  shift
  started=$(date +%s)
  read_cpu
  cpu_before=$cpu
  "$@"
  secs=$(($(date +%s) - started))
  read_cpu
  cpu=$((cpu - cpu_before))
  load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
  timings+=("$(printf '%-15s %8s   processor %8s   load %s' "$name" "$(minutes "$secs")" \
    "$(minutes "$cpu")" "$load")")
}

main() {
  local started suite
  started=$(date +%s)
  timed setup bash scripts/setup.sh
  for suite in "${suites[@]}"; do
    if [ "$suite" = windows-cli ]; then
      timed setup-windows bash scripts/setup-windows.sh cli
    fi
    timed "$suite" cmake --workflow --preset "$suite"
  done
  printf '\nAll tests passed in %s\n' "$(minutes $(($(date +%s) - started)))"
  printf '  %s\n' "${timings[@]}"
}

# Bash reads a script as it runs it: with the whole file read first, editing it during a run
# cannot change what the rest of the run does.
main; exit
