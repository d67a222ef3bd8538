#!/usr/bin/env bash
# Times compute_diff in each comparison mode against `find` over the same folders, in one
# run, and prints the ratios with each mode's peak memory; then a whole manifest-only run of
# quelvar-cli in each mode beside the same find commands, and how soon a stop is noticed.
#
#   bench/scan.sh [TREE]
#
# TREE is the parent folder to scan. When it is missing or empty it is built with bench/make_tree.py
# and kept; when it already holds a tree, that tree is reused. Without TREE a temporary tree
# is built and removed at the end.
#
# Environment:
#   MAKE_TREE  the tree builder (default: bench/make_tree.py)
#   FOLDERS    subfolders of a new tree (default 20)
#   FILES      files per subfolder of a new tree (default 25000)
#   RUNS       timed runs per command; the best one counts (default 5)
#   TARGET     the ratio each mode must stay within (default 0.7)
#   BENCH_SCAN a bench_scan binary to time instead of building this one (e.g. a patched build)
#   QUELVAR_CLI a quelvar-cli binary to time instead of building this one
#   QUELVAR_SCAN_THREADS  walking threads of bench_scan (default: the Core's own choice)
#   STOP_AFTER_MS  how long after its start each stop-latency run is stopped (default 300)
#
# Every command is timed by this script the same way (wall and CPU time of the whole process,
# cache warm, output to /dev/null for find), the Quelvar and find runs of a mode alternating
# so that background load hits both alike. The target applies to the wall ratio; the CPU
# ratio is shown because it suffers less when other work shares the machine.

set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
make_tree=${MAKE_TREE:-$repo_root/bench/make_tree.py}
folders=${FOLDERS:-20}
files=${FILES:-25000}
runs=${RUNS:-5}
target=${TARGET:-0.7}

temp_tree=""
cleanup() { if [[ -n $temp_tree ]]; then rm -rf -- "$temp_tree"; fi; }
trap cleanup EXIT

if [[ $# -ge 1 ]]; then
    tree=$1
else
    temp_tree=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-scan.XXXXXX")
    tree=$temp_tree/tree
fi

if [[ -d $tree && -n $(ls -A -- "$tree") ]]; then
    echo "Reusing the tree in $tree"
else
    echo "Building the tree in $tree ($folders x $files files)..."
    python3 "$make_tree" "$tree" --folders "$folders" --files "$files"
fi
tree=$(cd "$tree" && pwd)

if [[ -z ${BENCH_SCAN:-} || -z ${QUELVAR_CLI:-} ]]; then
    echo "Building bench_scan and quelvar-cli (release preset)..."
    (cd "$repo_root" && cmake --preset release >/dev/null &&
        cmake --build --preset release -j2 --target bench_scan quelvar-cli >/dev/null)
fi
bench_scan=${BENCH_SCAN:-$repo_root/build/release/bench/bench_scan}
quelvar_cli=${QUELVAR_CLI:-$repo_root/build/release/app/quelvar-cli}

# The two newest dumps are the baseline and the compare folder.
mapfile -t dumps < <(cd "$tree" && ls -d dump_* | sort | tail -n 2)
if [[ ${#dumps[@]} -ne 2 ]]; then
    echo "scan.sh: $tree needs at least two dump_* folders" >&2
    exit 1
fi
baseline=${dumps[0]}
compare=${dumps[1]}

# Runs a command once with its output sent to $2 and prints "WALL CPU" in seconds, CPU
# being user plus system time. Usage: timed OUTPUT_FILE COMMAND...
timed() {
    local output=$1 report
    shift
    local TIMEFORMAT='%R %U %S'
    report=$( { time "$@" >"$output" 2>/dev/null; } 2>&1 )
    awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<<"$report"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# Peak memory of a command in KiB, when GNU time is at hand.
peak_kib() {
    if [[ -x /usr/bin/time ]]; then
        { /usr/bin/time -f '%M' -o /dev/fd/3 "$@" >/dev/null 2>/dev/null; } 3>&1
    else
        echo "-"
    fi
}

find_times=(-printf '%T@ %p\n')

echo "Warming the cache..."
find "$tree" -type f "${find_times[@]}" >/dev/null
"$bench_scan" "$tree" unique_name >/dev/null

bench_output=$(mktemp "${TMPDIR:-/tmp}/quelvar-scan-out.XXXXXX")
cli_output=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-scan-cli.XXXXXX")
trap 'rm -rf -- "$bench_output" "$cli_output"; cleanup' EXIT

# measure MODE FIND_COMMAND... : times bench_scan in MODE against the find command, the two
# alternating, and prints one row of the table.
measure() {
    local mode=$1
    shift
    local bench_cmd=("$bench_scan" "$tree" "$mode")
    if [[ $mode == baseline_vs_compare ]]; then bench_cmd+=("$baseline" "$compare"); fi
    if [[ -n ${cli_mode:-} ]]; then
        # A whole manifest-only run; its output folder is emptied before each run.
        cli_args=(--parent "$tree" --output "$cli_output/out" --mode "$mode" --dry-run)
        if [[ $mode == baseline_vs_compare ]]; then
            cli_args+=(--baseline "$baseline" --compare "$compare")
        fi
        bench_cmd=(run_cli)
    fi

    local q_wall="" q_cpu="" f_wall="" f_cpu="" wall cpu
    for ((i = 0; i < runs; i++)); do
        read -r wall cpu <<<"$(timed "$bench_output" "${bench_cmd[@]}")"
        q_wall=$(min "$q_wall" "$wall")
        q_cpu=$(min "$q_cpu" "$cpu")
        read -r wall cpu <<<"$(timed /dev/null "$@")"
        f_wall=$(min "$f_wall" "$wall")
        f_cpu=$(min "$f_cpu" "$cpu")
    done
    local line rss candidates total find_rss
    if [[ -n ${cli_mode:-} ]]; then
        # The run's figures from its own log; its peak memory measured by a run of its own.
        line="candidates=$(sed -n 's/.*候选 \([0-9]*\).*/\1/p' "$bench_output" | head -n 1)"
        line+=" total_files=$(sed -n 's/.*扫描文件 \([0-9]*\).*/\1/p' "$bench_output" | head -n 1)"
        rm -rf -- "$cli_output/out"
        line+=" peak_rss_kib=$(peak_kib "$quelvar_cli" "${cli_args[@]}")"
    else
        line=$(cat "$bench_output")
    fi
    rss=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$line")
    candidates=$(sed -n 's/.*candidates=\([0-9]*\).*/\1/p' <<<"$line")
    total=$(sed -n 's/.*total_files=\([0-9]*\).*/\1/p' <<<"$line")
    find_rss=$(peak_kib "$@")
    awk -v m="$mode" -v qw="$q_wall" -v fw="$f_wall" -v qc="$q_cpu" -v fc="$f_cpu" \
        -v r="$rss" -v fr="$find_rss" -v c="$candidates" -v n="$total" -v tg="$target" 'BEGIN {
        ratio = qw / fw
        printf "%-20s %8.3f %8.3f %6.2f %5s %8.3f %8.3f %6.2f %8.1f %8s %10d %8d\n",
               m, qw, fw, ratio, (ratio <= tg ? "ok" : "MISS"), qc, fc, qc / fc, r / 1024,
               (fr == "-" ? "-" : sprintf("%.1f", fr / 1024)), c, n }'
}

# run_cli: one manifest-only run of quelvar-cli on the tree, into a fresh output folder.
run_cli() {
    rm -rf -- "$cli_output/out"
    "$quelvar_cli" "${cli_args[@]}"
}

fs_type=$(df -PT "$tree" | awk 'NR == 2 { print $2 }')
echo
echo "Machine: $(nproc) cores, kernel $(uname -r), tree on $fs_type"
echo "Walking threads: $("$bench_scan" "$tree" baseline_vs_compare "$baseline" "$compare" | sed -n 's/.*threads=\([0-9]*\).*/\1/p')"
echo "Best of $runs runs each; target: wall ratio <= $target; times in seconds, memory is peak RSS"
echo "Tree: $tree"
echo
printf "%-20s %8s %8s %6s %5s %8s %8s %6s %8s %8s %10s %8s\n" mode wall_s find_s ratio "" \
    cpu_s find_cpu cpu_r rss_MiB find_MiB candidates files
measure unique_name find "$tree" -type f "${find_times[@]}"
measure latest_vs_history find "$tree" -type f
measure baseline_vs_compare find "$tree/$baseline" "$tree/$compare" -type f
echo
echo "quelvar-cli, a whole manifest-only run (--dry-run) against the same find:"
cli_mode=1
measure unique_name find "$tree" -type f "${find_times[@]}"
measure latest_vs_history find "$tree" -type f
measure baseline_vs_compare find "$tree/$baseline" "$tree/$compare" -type f
cli_mode=
echo
echo "Stop latency (stop requested ${STOP_AFTER_MS:-300} ms after the start; worst of $runs):"
for mode in unique_name latest_vs_history; do
    worst=""
    for ((i = 0; i < runs; i++)); do
        latency=$(STOP_AFTER_MS=${STOP_AFTER_MS:-300} "$bench_scan" "$tree" "$mode" |
            sed -n 's/.*stop_latency=\([0-9.]*\).*/\1/p')
        if [[ -n $latency ]]; then
            worst=$(awk -v a="$worst" -v b="$latency" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }')
        fi
    done
    printf "  %-20s %s s\n" "$mode" "${worst:-"- (finished before the stop)"}"
done
echo
echo "find commands (output to /dev/null):"
echo "  unique_name:          find PARENT -type f -printf '%T@ %p\\n'   (needs each file's time)"
echo "  latest_vs_history:    find PARENT -type f"
echo "  baseline_vs_compare:  find PARENT/$baseline PARENT/$compare -type f"
echo "                        (this mode walks only the baseline and the compare folder)"
