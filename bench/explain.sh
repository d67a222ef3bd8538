#!/usr/bin/env bash
# Times a whole manifest-only run of quelvar-cli in each mode with and without --explain (the
# review of every file written as CSV), beside `find` over the same folders in the same run,
# and prints the ratios and each run's peak memory.
#
#   bench/explain.sh [TREE]
#
# TREE is the parent folder to scan; when it is missing or empty it is built with
# bench/make_tree.py and kept; without TREE a temporary tree is built and removed at the end.
#
# Environment:
#   FOLDERS, FILES  the size of a new tree (default 20 x 25000: 500,000 files)
#   RUNS            timed runs per command; the best one counts (default 5)
#   TIME_TARGET     the most the review may multiply a run's time by (default 2.0)
#   MEMORY_TARGET   the most it may multiply the peak memory by (default 1.6)
#   QUELVAR_CLI     a quelvar-cli binary to time instead of building this one
#
# The review is written to a file of its own and removed before each run; the manifest goes
# to an output folder that is emptied before each run.

set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
folders=${FOLDERS:-20}
files=${FILES:-25000}
runs=${RUNS:-5}
time_target=${TIME_TARGET:-2.0}
memory_target=${MEMORY_TARGET:-1.6}

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-explain.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

if [[ $# -ge 1 ]]; then
    tree=$1
else
    tree=$work/tree
fi
if [[ -d $tree && -n $(ls -A -- "$tree") ]]; then
    echo "Reusing the tree in $tree"
else
    echo "Building the tree in $tree ($folders x $files files)..."
    python3 "$repo_root/bench/make_tree.py" "$tree" --folders "$folders" --files "$files"
fi
tree=$(cd "$tree" && pwd)

if [[ -z ${QUELVAR_CLI:-} ]]; then
    echo "Building quelvar-cli (release preset)..."
    (cd "$repo_root" && cmake --preset release >/dev/null &&
        cmake --build --preset release -j2 --target quelvar-cli >/dev/null)
fi
quelvar_cli=${QUELVAR_CLI:-$repo_root/build/release/app/quelvar-cli}

mapfile -t dumps < <(cd "$tree" && ls -d dump_* | sort | tail -n 2)

# Runs a command once and prints its wall time in seconds.
timed() {
    local TIMEFORMAT='%R' report
    report=$( { time "$@" >/dev/null 2>/dev/null; } 2>&1 )
    echo "$report"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
peak_kib() { { /usr/bin/time -f '%M' -o /dev/fd/3 "$@" >/dev/null 2>/dev/null; } 3>&1; }

# One manifest-only run in a fresh output folder; with "explain" the review is written too.
run() {
    local how=$1
    shift
    rm -rf -- "$work/out" "$work/review.csv"
    if [[ $how == explain ]]; then
        "$quelvar_cli" "$@" --output "$work/out" --dry-run --explain "$work/review.csv"
    else
        "$quelvar_cli" "$@" --output "$work/out" --dry-run
    fi
}

echo "Warming the cache..."
find "$tree" -type f -printf '%T@ %p\n' >/dev/null

echo
echo "Machine: $(nproc) cores, kernel $(uname -r); best of $runs runs; times in seconds, memory is peak RSS"
echo "Targets: with --explain at most ${time_target}x the time and ${memory_target}x the memory"
echo
printf "%-20s %8s %8s %8s %7s %7s %9s %9s %7s %8s\n" mode find_s plain_s explain_s \
    vs_find ratio plain_MiB expl_MiB mem_r rows
for mode in unique_name latest_vs_history baseline_vs_compare; do
    args=(--parent "$tree" --mode "$mode")
    find_cmd=(find "$tree" -type f)
    if [[ $mode == unique_name ]]; then find_cmd+=(-printf '%T@ %p\n'); fi
    if [[ $mode == baseline_vs_compare ]]; then
        args+=(--baseline "${dumps[0]}" --compare "${dumps[1]}")
        find_cmd=(find "$tree/${dumps[0]}" "$tree/${dumps[1]}" -type f)
    fi
    f="" p="" e=""
    for ((i = 0; i < runs; i++)); do
        f=$(min "$f" "$(timed "${find_cmd[@]}")")
        p=$(min "$p" "$(timed run plain "${args[@]}")")
        e=$(min "$e" "$(timed run explain "${args[@]}")")
    done
    rm -rf -- "$work/out" "$work/review.csv"
    plain_kib=$(peak_kib "$quelvar_cli" "${args[@]}" --output "$work/out" --dry-run)
    rm -rf -- "$work/out"
    explain_kib=$(peak_kib "$quelvar_cli" "${args[@]}" --output "$work/out" --dry-run \
        --explain "$work/review.csv")
    rows=$(($(wc -l <"$work/review.csv") - 1))
    awk -v m="$mode" -v f="$f" -v p="$p" -v e="$e" -v pk="$plain_kib" -v ek="$explain_kib" \
        -v n="$rows" -v tt="$time_target" -v mt="$memory_target" 'BEGIN {
        r = e / p; mr = ek / pk
        printf "%-20s %8.3f %8.3f %8.3f %7.2f %5.2f%s %9.1f %9.1f %5.2f%s %8d\n", m, f, p, e,
               e / f, r, (r <= tt ? "  " : " !"), pk / 1024, ek / 1024, mr,
               (mr <= mt ? "  " : " !"), n }'
done
echo
echo "vs_find: the run with --explain against find; ratio and mem_r: with --explain against"
echo "without (\"!\" marks a missed target); rows: the review's rows, one per file walked."
