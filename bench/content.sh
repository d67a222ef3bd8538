#!/usr/bin/env bash
# Content hashes against xxh128sum over the same files, each on one thread, the files in the
# page cache: one file of 1 GiB, and 10,000 files of 64 KiB. Then the hash cache: lookups per
# second of 500,000 made-up entries and of the files below /usr, on one thread and on four.
#
#   bench/content.sh [WORK]     WORK: an empty folder (default: a new temporary one)
#
# ROUNDS (default 5) rounds, the two taking turns; prints the best wall and CPU seconds of
# each and their ratio. BENCH_CONTENT names the program (default: the release build's).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BENCH_CONTENT:-build/release/bench/bench_content}
rounds=${ROUNDS:-5}
work=${1:-$(mktemp -d)}
mkdir -p "$work/small"

head -c 1G /dev/urandom >"$work/large.bin"
python3 - "$work/small" <<'PY'
import os, sys
for i in range(10_000):
    with open(os.path.join(sys.argv[1], f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(64 * 1024))
PY
cat "$work/large.bin" "$work"/small/* >/dev/null

# Best wall and CPU seconds of ROUNDS runs of two commands taking turns.
compare() {
  local name=$1 ours=$2 theirs=$3
  local best_ours_wall=1e9 best_ours_cpu=1e9 best_theirs_wall=1e9 best_theirs_cpu=1e9
  for _ in $(seq "$rounds"); do
    /usr/bin/time -o "$work/time" -f '%e %U %S' bash -c "$ours" >/dev/null 2>&1
    read -r wall cpu < <(awk '{print $1, $2 + $3}' "$work/time")
    best_ours_wall=$(echo "$wall $best_ours_wall" | awk '{print ($1 < $2) ? $1 : $2}')
    best_ours_cpu=$(echo "$cpu $best_ours_cpu" | awk '{print ($1 < $2) ? $1 : $2}')
    # xxh128sum shows its progress on standard error.
    /usr/bin/time -o "$work/time" -f '%e %U %S' bash -c "$theirs" >/dev/null 2>&1
    read -r wall cpu < <(awk '{print $1, $2 + $3}' "$work/time")
    best_theirs_wall=$(echo "$wall $best_theirs_wall" | awk '{print ($1 < $2) ? $1 : $2}')
    best_theirs_cpu=$(echo "$cpu $best_theirs_cpu" | awk '{print ($1 < $2) ? $1 : $2}')
  done
  echo "$name: quelvar wall ${best_ours_wall}s cpu ${best_ours_cpu}s;" \
    "xxh128sum wall ${best_theirs_wall}s cpu ${best_theirs_cpu}s;" \
    "ratio wall $(echo "$best_ours_wall $best_theirs_wall" | awk '{printf "%.2f", $1 / $2}')" \
    "cpu $(echo "$best_ours_cpu $best_theirs_cpu" | awk '{printf "%.2f", $1 / $2}')"
}

compare "1 GiB file" "$bench hash 1 '$work/large.bin'" "xxh128sum '$work/large.bin'"
compare "10,000 files of 64 KiB" "cd '$work/small' && $PWD/$bench hash 1 *" \
  "cd '$work/small' && xxh128sum *"

"$bench" cache "$work/cache-made-up" 500000 4
"$bench" tree "$work/cache-usr" /usr 4
