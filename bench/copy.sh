#!/usr/bin/env bash
# Times the staged copy (execute_plan, through bench_copy) against `cp -rp` of the same
# files in the same run, and the plan of many candidates.
#
#   cmake --preset release && cmake --build --preset release && bash bench/copy.sh
#
# Two inputs: SMALL_FILES files of 64 KiB and LARGE_FILES files of 256 MiB (defaults 20000
# and 20, about 6.3 GiB), each spread over two subfolders. Each tool copies every file
# ROUNDS times (default 3) from a warm page cache into a fresh folder on the same file
# system; the fastest round counts, and writeback is flushed (untimed) between rounds.
# The work folder (BENCH_DIR) is deleted at the end unless KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
make_tree=${MAKE_TREE:-$root/../shared/tools/make-tree}
bench=${BENCH_COPY:-$root/build/release/bench/bench_copy}
work=${BENCH_DIR:-$root/build/release/bench-copy}
rounds=${ROUNDS:-3}
small_files=${SMALL_FILES:-20000}
large_files=${LARGE_FILES:-20}

[[ -x $bench ]] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 2; }
mkdir -p "$work"
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }

# make-tree puts --files files into each of --folders subfolders; --shared 0 keeps every
# relative path unique, so no copy is numbered.
build_input() {  # name count size
    local src=$work/$1
    if [[ ! -d $src ]]; then
        python3 "$make_tree" "$src" --folders 2 --files $(($2 / 2)) --size "$3" --shared 0 >/dev/null
    fi
    find "$src" -type f -exec cat {} + >/dev/null  # warm the page cache for both tools
}

run_set() {  # name count size
    local name=$1 src=$work/$1 out
    build_input "$@"
    local cp_times=() q_times=() q_exec=() line
    for ((r = 0; r < rounds; r++)); do
        out=$work/out-cp; rm -rf "$out"; mkdir -p "$out"; sync
        local t0; t0=$(now)
        cp -rp "$src"/. "$out"/
        cp_times+=("$(elapsed "$t0" "$(now)")")
        rm -rf "$out"; sync

        out=$work/out-quelvar; rm -rf "$out"; mkdir -p "$out"; sync
        t0=$(now)
        line=$("$bench" copy "$src" "$out")
        q_times+=("$(elapsed "$t0" "$(now)")")
        q_exec+=("$(sed -n 's/.*execute_s=\([0-9.]*\).*/\1/p' <<<"$line")")
        rm -rf "$out"; sync
    done
    local cp_best q_best e_best
    cp_best=$(fastest "${cp_times[@]}"); q_best=$(fastest "${q_times[@]}"); e_best=$(fastest "${q_exec[@]}")
    printf '%-6s %6d files x %9d B  cp -rp %7.3f s  bench_copy %7.3f s (execute_plan %7.3f s)  ratio %s (execute_plan alone %s)\n' \
        "$name" "$2" "$3" "$cp_best" "$q_best" "$e_best" "$(ratio "$q_best" "$cp_best")" "$(ratio "$e_best" "$cp_best")"
    echo "        rounds: cp ${cp_times[*]} | bench_copy ${q_times[*]} | execute_plan ${q_exec[*]}"
    [[ ${KEEP:-0} == 1 ]] || rm -rf "$src"
}

echo "kernel $(uname -r), $(stat -f -c %T "$work") at $work, $(cp --version | head -1)"
run_set small "$small_files" 65536
run_set large "$large_files" 268435456
mkdir -p "$work/plan-out"
"$bench" plan 100000 "$work/plan-out"
