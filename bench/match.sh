#!/usr/bin/env bash
# Matching by content against matching by name, and against xxh128sum, on a photo-like tree:
# FOLDERS month folders of FILES photos each from two cameras whose counters wrap, so that
# names repeat across months with other sizes, and a few photos imported again (same name,
# same bytes) in the next month. Manifest-only quelvar-cli runs, in one run each:
#
#   name             --match name (the default)
#   name+content     --match name+content, the hash cache left alone (--no-cache)
#   content, first   --match content with an empty hash cache (every file shares its size
#                    with others here, so every file is read)
#   content, cached  the same again: every hash from the cache
#   xxh128sum        xxh128sum over every file of the tree (xargs, one process per 1000 files)
#
# and prints the ratios the features promise, with each run's peak memory and the memory
# per file read.
#
#   bench/match.sh [TREE]     TREE: kept and reused when given (default: a temporary one)
#
# Environment: FOLDERS (default 20), FILES (default 25000), RUNS (best of, default 3),
# QUELVAR_CLI (default: the release build's).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${QUELVAR_CLI:-build/release/app/quelvar-cli}")
folders=${FOLDERS:-20}
files=${FILES:-25000}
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

# run NAME COMMAND...: the best wall seconds of RUNS runs, their peak memory, the log.
declare -A wall rss
run() {
  local name=$1 best=1e9 peak=0 i
  shift
  for i in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >"$work/log-$name" 2>/dev/null
    read -r w m <"$work/time"
    best=$(echo "$w $best" | awk '{print ($1 < $2) ? $1 : $2}')
    peak=$m
  done
  wall[$name]=$best
  rss[$name]=$peak
  printf '%-16s %8.2fs  peak %7d KiB\n' "$name" "$best" "$peak"
}
quelvar=(--parent "$tree" --output "$work/out" --dry-run)
total=$(find "$tree" -type f | wc -l)
echo "tree: $total files in $folders folders"

run name "$cli" "${quelvar[@]}" --match name
run name+content "$cli" "${quelvar[@]}" --match name+content --no-cache
read_by_pair=$(grep -o '读取 [0-9,]* 个文件' "$work/log-name+content" | tr -dc 0-9)
# The cache goes before each first run; the cached runs find what the last first run kept.
run content-first bash -c 'rm -rf "$0/cache"; XDG_CACHE_HOME=$0/cache exec "$@"' "$work" \
  "$cli" "${quelvar[@]}" --match content
run content-cached env XDG_CACHE_HOME="$work/cache" "$cli" "${quelvar[@]}" --match content
read_by_content=$(grep -o '读取 [0-9,]* 个文件' "$work/log-content-first" | tr -dc 0-9)
run xxh128sum bash -c "cd '$tree' && find . -type f -print0 | xargs -0 -n 1000 xxh128sum"

ratio() { echo "${wall[$1]} ${wall[$2]}" | awk '{printf "%.2f", $1 / $2}'; }
echo
echo "files read: name+content ${read_by_pair:-0}, content ${read_by_content:-0}"
echo "name+content / name:          $(ratio name+content name)  (at most 1.2)"
echo "content first / xxh128sum:    $(ratio content-first xxh128sum)  (at most 1.0)"
echo "content cached / name:        $(ratio content-cached name)  (at most 1.3)"
if [ "${read_by_content:-0}" -gt 0 ]; then
  echo "memory per file read (content, first): $(( (rss[content-first] - rss[name]) * 1024 / read_by_content )) bytes  (at most 32)"
fi
