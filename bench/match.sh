#!/usr/bin/env bash
# Matching by content against matching by name, and against xxh128sum, on a photo-like tree:
# FOLDERS month folders of FILES photos each from two cameras whose counters wrap at 10,000, so
# that names repeat across months with other sizes, and a few photos imported again (same
# name, same bytes) in the next month. Each line times one compute_diff (bench_scan, the scan
# alone, so that the manifests of very different numbers of candidates do not weigh in):
#
#   name             matching by name (the default)
#   name+content     names and contents, no hash cache
#   content, first   contents alone with an empty hash cache (every file shares its size with
#                    others here, so every file is read)
#   content, cached  the same again: every hash from the cache
#   xxh128sum        xxh128sum over every file of the tree (xargs, 1000 files a process)
#   find -printf %s  every file's size, for scale: what reading the sizes alone costs
#
# and prints the ratios the features aim at, with the memory per file.
#
#   bench/match.sh [TREE]     TREE: kept and reused when given (default: a temporary one)
#
# Environment: FOLDERS (default 30), FILES (default 16000), RUNS (best of, default 3),
# BENCH_SCAN (default: the release build's bench_scan).
set -euo pipefail
cd "$(dirname "$0")/.."
scan=$(realpath "${BENCH_SCAN:-build/release/bench/bench_scan}")
folders=${FOLDERS:-30}
files=${FILES:-16000}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=${1:-$work/tree}

if [ ! -d "$tree" ] || [ -z "$(ls -A "$tree")" ]; then
  python3 - "$tree" "$folders" "$files" <<'PY'
import os, random, sys
tree, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
counters = [rng.randrange(10000), rng.randrange(10000)]
imported = []
for month in range(folders):
    folder = os.path.join(tree, f"{2020 + month // 12}-{month % 12 + 1:02d}")
    os.makedirs(os.path.join(folder, "相机2"))
    again, imported = imported, []
    for i in range(files):
        camera = i % 2
        counters[camera] = (counters[camera] + 1) % 10000
        name = (f"IMG_{counters[camera]:04d}.JPG" if camera == 0
                else os.path.join("相机2", f"DSC_{counters[camera]:04d}.JPG"))
        data = rng.randbytes(rng.randrange(1000, 8000))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        if rng.random() < 0.01:
            imported.append((name, data))
    for name, data in again:  # imported again the next month
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(data)
PY
fi
find "$tree" -type f -print0 | xargs -0 cat >/dev/null  # in the page cache, for every run

# run NAME COMMAND...: the best wall seconds of RUNS runs, their peak memory, the output.
declare -A wall rss
run() {
  local name=$1 best=1e9 peak=0 i w m
  shift
  for i in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >"$work/out-$name" 2>/dev/null
    read -r w m <"$work/time"
    best=$(echo "$w $best" | awk '{print ($1 < $2) ? $1 : $2}')
    peak=$m
  done
  wall[$name]=$best
  rss[$name]=$peak
  printf '%-16s %8.2fs  peak %7d KiB  %s\n' "$name" "$best" "$peak" \
    "$(grep -o 'content_files=[0-9]*' "$work/out-$name" || true)"
}
total=$(find "$tree" -type f | wc -l)
echo "tree: $total files in $(ls "$tree" | wc -l) folders, unique_name mode"

run name env BENCH_MATCH=name "$scan" "$tree" unique_name
run name+content env BENCH_MATCH=name+content "$scan" "$tree" unique_name
# The cache goes before each first run; the cached runs find what the last first run kept.
run content-first bash -c 'rm -rf "$0/cache" && mkdir "$0/cache" &&
  BENCH_MATCH=content BENCH_CACHE=$0/cache exec "$@"' "$work" "$scan" "$tree" unique_name
run content-cached env BENCH_MATCH=content BENCH_CACHE="$work/cache" "$scan" "$tree" unique_name
run xxh128sum bash -c "cd '$tree' && find . -type f -print0 | xargs -0 -n 1000 xxh128sum"
run find-sizes find "$tree" -type f -printf '%s %p\n'

ratio() { echo "${wall[$1]} ${wall[$2]}" | awk '{printf "%.2f", $1 / $2}'; }
per_file() { echo "$(( (rss[$1] - rss[name]) * 1024 / total ))"; }
echo
echo "name+content / name:        $(ratio name+content name)  (aim: at most 1.2)"
echo "name+content / find sizes:  $(ratio name+content find-sizes)"
echo "content first / xxh128sum:  $(ratio content-first xxh128sum)  (aim: at most 1.0)"
echo "content cached / name:      $(ratio content-cached name)  (aim: at most 1.3)"
echo "content cached / find sizes: $(ratio content-cached find-sizes)"
echo "memory more than name, per file of the tree: name+content $(per_file name+content) B," \
  "content $(per_file content-first) B"
