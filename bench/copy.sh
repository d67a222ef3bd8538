#!/usr/bin/env bash
# Times the staged copy (execute_plan, through bench_copy) against `cp -p` of the same
# files in the same run, and the plan of many candidates.
#
#   cmake --preset release && cmake --build --preset release && bash bench/copy.sh
#
# Two inputs: SMALL_FILES files of 64 KiB and LARGE_FILES files of 256 MiB (defaults 20000
# and 20, about 6.3 GiB), each spread over two subfolders. The small files are copied as a
# tree (preserve mode against `cp -rp`) and flat (against `cp -p` into one folder). Each
# tool copies every file ROUNDS times (default 6) from a warm page cache into a fresh
# folder on the same file system, the tools taking turns to go first; the fastest round
# counts, and writeback is flushed (untimed) between copies. Ratios are bench_copy's whole run (walk, plan, execute_plan)
# over cp's, and execute_plan alone over cp's.
# The tree of small files is copied once per job count in JOBS (default "1 2 4 8 16": files
# staged at once), the flat copy and the large files with the default count only; a count
# of files of 0 leaves that input out.
# The work folder (BENCH_DIR) is deleted at the end unless KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
make_tree=${MAKE_TREE:-$root/bench/make_tree.py}
bench=${BENCH_COPY:-$root/build/release/bench/bench_copy}
work=${BENCH_DIR:-$root/build/release/bench-copy}
rounds=${ROUNDS:-6}
small_files=${SMALL_FILES:-20000}
large_files=${LARGE_FILES:-20}
job_counts=${JOBS:-1 2 4 8 16}

[[ -x $bench ]] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
mkdir -p "$work"
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }

# make_tree.py puts --files files into each of --folders subfolders; --shared 0 keeps every
# relative path unique, so no copy is numbered.
build_input() {  # name count size
    local src=$work/$1
    if [[ ! -d $src ]]; then
        python3 "$make_tree" "$src" --folders 2 --files $(($2 / 2)) --size "$3" --shared 0 >/dev/null
    fi
    find "$src" -type f -exec cat {} + >/dev/null  # warm the page cache for both tools
}

# The reference copy: `cp -rp` of the tree, or in flat mode `cp -p` of every file into one
# folder (make_tree.py names are unique across subfolders, so nothing is numbered).
copy_reference() {  # src out flat
    if [[ $3 == flat ]]; then
        find "$1" -type f -exec cp -p -t "$2" {} +
    else
        cp -rp "$1"/. "$2"/
    fi
}

run_set() {  # name count size mode [jobs]
    local name=$1 src=$work/$1 out mode=$4 jobs=${5:-}
    build_input "$1" "$2" "$3"
    local cp_times=() q_times=() q_exec=() line tool
    for ((r = 0; r < rounds; r++)); do
        # Alternate which tool goes first: on this disk a copy right after deleting the
        # previous copy is alternately slow and fast, whoever makes it.
        for tool in $( ((r % 2)) && echo "quelvar cp" || echo "cp quelvar"); do
            out=$work/out-$tool; rm -rf "$out"; mkdir -p "$out"; sync
            local t0; t0=$(now)
            if [[ $tool == cp ]]; then
                copy_reference "$src" "$out" "$mode"
                cp_times+=("$(elapsed "$t0" "$(now)")")
            else
                line=$("$bench" copy "$src" "$out" $([[ $mode == flat ]] && echo --flat) \
                    ${jobs:+--jobs "$jobs"})
                q_times+=("$(elapsed "$t0" "$(now)")")
                q_exec+=("$(sed -n 's/.*execute_s=\([0-9.]*\).*/\1/p' <<<"$line")")
            fi
            rm -rf "$out"; sync
        done
    done
    local cp_best q_best e_best
    cp_best=$(fastest "${cp_times[@]}"); q_best=$(fastest "${q_times[@]}"); e_best=$(fastest "${q_exec[@]}")
    printf '%-6s %-4s jobs %-7s %6d files x %9d B  cp %7.3f s  bench_copy %7.3f s (execute_plan %7.3f s)  ratio %s (execute_plan alone %s)\n' \
        "$name" "$mode" "${jobs:-default}" "$2" "$3" "$cp_best" "$q_best" "$e_best" "$(ratio "$q_best" "$cp_best")" "$(ratio "$e_best" "$cp_best")"
    echo "        rounds: cp ${cp_times[*]} | bench_copy ${q_times[*]} | execute_plan ${q_exec[*]}"
}

echo "kernel $(uname -r), $(stat -f -c %T "$work") at $work, $(cp --version | head -1)"
if ((small_files > 0)); then
    for jobs in $job_counts; do run_set small "$small_files" 65536 tree "$jobs"; done
    run_set small "$small_files" 65536 flat
    [[ ${KEEP:-0} == 1 ]] || rm -rf "$work/small"
fi
if ((large_files > 0)); then
    run_set large "$large_files" 268435456 tree
    [[ ${KEEP:-0} == 1 ]] || rm -rf "$work/large"
fi
mkdir -p "$work/plan-out"
"$bench" plan 100000 "$work/plan-out"
