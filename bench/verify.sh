#!/usr/bin/env bash
# Times a verified run (quelvar-cli --verify) against an unverified one and against what a
# careful person does by hand: `cp -rp`, `xxh128sum` of the sources and `xxh128sum -c` of the
# copies; and `quelvar-cli --check` of the output folder against `xxh128sum -c` of the same
# files. All in one run, side by side. An unverified run followed by `sync` shows what having
# the copies on the disk costs at all: a verified run has them there before it reads them back.
#
#   cmake --preset release && cmake --build --preset release --target quelvar-cli
#   bash bench/verify.sh
#
# Two inputs: SMALL_FILES files of 64 KiB (default 10000) and LARGE_FILES files of LARGE_SIZE
# (default 4 of 256 MiB), each spread over two subfolders. Every timing starts from a warm
# page cache for the sources with writeback flushed (untimed) before it; ROUNDS rounds
# (default 3), the tools taking turns, the fastest counting. The read-back and the checks
# read the copies from the disk where the system lets them (the verified run drops their
# pages itself; before each check the copies' pages are dropped with vmtouch -e when it is
# installed, else the check reads what the cache holds). The work folder (BENCH_DIR) is
# deleted at the end unless KEEP=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
make_tree=${MAKE_TREE:-$root/bench/make_tree.py}
cli=${QUELVAR_CLI:-$root/build/release/app/quelvar-cli}
work=${BENCH_DIR:-$root/build/release/bench-verify}
rounds=${ROUNDS:-3}
small_files=${SMALL_FILES:-10000}
large_files=${LARGE_FILES:-4}
large_size=${LARGE_SIZE:-268435456}

[[ -x $cli ]] || { echo "build first: cmake --build --preset release --target quelvar-cli" >&2; exit 2; }
command -v xxh128sum >/dev/null || { echo "xxh128sum is needed (Debian package xxhash)" >&2; exit 2; }
mkdir -p "$work"
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }

build_input() {  # name count size
    local src=$work/$1
    if [[ ! -d $src ]]; then
        python3 "$make_tree" "$src" --folders 2 --files $(($2 / 2)) --size "$3" --shared 0 >/dev/null
    fi
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }
uncache() {  # drops the pages of the files below $1 where vmtouch is there
    if command -v vmtouch >/dev/null; then vmtouch -qe "$1"; fi
}

# Prints the seconds of one timed command, after flushing writeback and warming the sources.
timed() {  # src command...
    local src=$1; shift
    sync; warm "$src"
    local start; start=$(now)
    "$@" >/dev/null 2>&1
    elapsed "$start" "$(now)"
}

by_hand() {  # src out: the copy, the sources' sums, the copies checked
    cp -rp "$1"/. "$2"/
    (cd "$1" && find . -type f -print0 | xargs -0 xxh128sum >"$2.sums")
    (cd "$2" && xxh128sum -c --quiet "$2.sums")
}

run_set() {  # name count size
    local name=$1 src=$work/$1
    build_input "$name" "$2" "$3"
    local plain=() synced=() verified=() hand=() check=() sumc=()
    for ((round = 0; round < rounds; ++round)); do
        local out=$work/out
        rm -rf "$out" "$out.sums"
        plain+=("$(timed "$src" "$cli" --parent "$src" --output "$out")")
        rm -rf "$out"
        synced+=("$(timed "$src" bash -c '"$0" "$@" && sync' "$cli" --parent "$src" --output "$out")")
        rm -rf "$out"
        verified+=("$(timed "$src" "$cli" --parent "$src" --output "$out" --verify)")
        # The check of the folder the verified run left, and xxh128sum -c of its own file.
        sync; uncache "$out"
        local start; start=$(now)
        "$cli" --check "$out" >/dev/null
        check+=("$(elapsed "$start" "$(now)")")
        sync; uncache "$out"
        start=$(now)
        (cd "$out" && xxh128sum -c --quiet ./*.xxh128 >/dev/null)
        sumc+=("$(elapsed "$start" "$(now)")")
        rm -rf "$out"; mkdir -p "$out"
        hand+=("$(timed "$src" by_hand "$src" "$out")")
        rm -rf "$out" "$out.sums"
    done
    local p y v h c s
    p=$(fastest "${plain[@]}"); y=$(fastest "${synced[@]}")
    v=$(fastest "${verified[@]}"); h=$(fastest "${hand[@]}")
    c=$(fastest "${check[@]}"); s=$(fastest "${sumc[@]}")
    printf '%-22s unverified %8ss  verified %8ss (%sx)  cp+xxh128sum+-c %8ss (verified %sx)\n' \
        "$name" "$p" "$v" "$(ratio "$v" "$p")" "$h" "$(ratio "$v" "$h")"
    printf '%-22s unverified, then sync %8ss (verified %sx)\n' "" "$y" "$(ratio "$v" "$y")"
    printf '%-22s --check %8ss  xxh128sum -c %8ss (%sx)\n' "" "$c" "$s" "$(ratio "$c" "$s")"
}

echo "rounds: $rounds (fastest counts); $(nproc) processors; $(stat -f -c %T "$work") file system"
if ((small_files > 0)); then run_set "small-${small_files}x64K" "$small_files" 65536; fi
if ((large_files > 0)); then run_set "large-${large_files}x$((large_size >> 20))M" "$large_files" "$large_size"; fi
