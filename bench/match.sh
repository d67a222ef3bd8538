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
# and prints the ratios the features aim at, with the memory per file. The same lines follow for
# a second tree made of the first by hard links: every photo named after its month too
# ("202001_IMG_0001.JPG"), as importing tools name them, so that names never repeat and matching
# by name finds what matching by content finds. There the runs differ only in what matching
# costs, not in how many candidates they find; memory is also told without the candidates'
# own (bench_scan's result_kib).
#
#   bench/match.sh [TREE]     TREE: kept and reused when given, the second tree beside it as
#                             TREE-unique-names (default: temporary ones)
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
# run NAME TREE: the best wall seconds of RUNS runs of bench_scan over TREE, matching as NAME
# says, with their peak memory, the candidates' memory and the files read.
declare -A wall rss result read_files
run() {
  local name=$1 tree=$2 best=1e9 peak=0 i w m
  local -a command
  case $name in
    content-first)
      command=(bash -c 'rm -rf "$0/cache" && mkdir "$0/cache" &&
        BENCH_MATCH=content BENCH_CACHE=$0/cache exec "$@"' "$work" "$scan" "$tree" unique_name) ;;
    content-cached)
      # finds what the last first run kept
      command=(env BENCH_MATCH=content BENCH_CACHE="$work/cache" "$scan" "$tree" unique_name) ;;
    xxh128sum) command=(bash -c 'cd "$0" && find . -type f -print0 | xargs -0 -n 1000 xxh128sum' "$tree") ;;
    find-sizes) command=(find "$tree" -type f -printf '%s %p\n') ;;
    *) command=(env BENCH_MATCH="$name" "$scan" "$tree" unique_name) ;;
  esac
  for i in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %M' "${command[@]}" >"$work/out" 2>/dev/null
    read -r w m <"$work/time"
    best=$(echo "$w $best" | awk '{print ($1 < $2) ? $1 : $2}')
    peak=$m
  done
  wall[$name]=$best
  rss[$name]=$peak
  result[$name]=$(sed -n 's/^result_kib=//p' "$work/out")
  read_files[$name]=$(grep -o 'content_files=[0-9]*' "$work/out" | cut -d= -f2 || true)
  printf '%-16s %8.2fs  peak %7d KiB  %s\n' "$name" "$best" "$peak" \
    "${result[$name]:+candidates ${result[$name]} KiB}${read_files[$name]:+, files read ${read_files[$name]}}"
}
ratio() { echo "${wall[$1]} ${wall[$2]}" | awk '{printf "%.2f", $1 / $2}'; }
# more_memory NAME TOTAL: bytes of peak memory more than the name run's, per file of the tree,
# and without the candidates' own, per file of the tree and per file read.
more_memory() {
  local more=$(( (rss[$1] - rss[name]) * 1024 )) own=$(( (result[$1] - result[name]) * 1024 ))
  local per_read="no file read"
  [ "${read_files[$1]:-0}" -gt 0 ] && per_read="$(( (more - own) / read_files[$1] )) B per file read"
  echo "$1 $(( more / $2 )) B per file; without the candidates' own memory" \
    "$(( (more - own) / $2 )) B per file, $per_read"
}
# measure TREE: every line for TREE, then the ratios.
measure() {
  local tree=$1 total
  find "$tree" -type f -print0 | xargs -0 cat >/dev/null  # in the page cache, for every run
  total=$(find "$tree" -type f | wc -l)
  echo "tree: $total files in $(ls "$tree" | wc -l) folders, unique_name mode"
  for name in name name+content content-first content-cached xxh128sum find-sizes; do
    run "$name" "$tree"
  done
  echo
  echo "name+content / name:        $(ratio name+content name)  (aim: at most 1.2)"
  echo "name+content / find sizes:  $(ratio name+content find-sizes)"
  echo "content first / xxh128sum:  $(ratio content-first xxh128sum)  (aim: at most 1.0)"
  echo "content cached / name:      $(ratio content-cached name)  (aim: at most 1.3)"
  echo "content cached / find sizes: $(ratio content-cached find-sizes)"
  echo "memory more than name (aim: at most 32 B per file read):"
  echo "  $(more_memory name+content "$total")"
  echo "  $(more_memory content-first "$total")"
  # The same candidates, only more files read: what reading a file costs in memory.
  local more_read=$(( read_files[content-first] - read_files[name+content] ))
  if ((more_read > 0)); then
    echo "  content first against name+content, $more_read more files read:" \
      "$(( (rss[content-first] - rss[name+content]) * 1024 / more_read )) B per file read"
  fi
}

measure "$tree"

renamed=${1:+${1%/}-unique-names}
renamed=${renamed:-$work/unique-names}
if [ ! -d "$renamed" ] || [ -z "$(ls -A "$renamed")" ]; then
  python3 - "$tree" "$renamed" <<'PY'
import os, sys
tree, renamed = sys.argv[1], sys.argv[2]
for root, _, files in os.walk(tree):
    rel = os.path.relpath(root, tree)
    os.makedirs(os.path.join(renamed, rel), exist_ok=True)
    month = rel.split(os.sep)[0].replace("-", "")
    for name in files:
        os.link(os.path.join(root, name), os.path.join(renamed, rel, f"{month}_{name}"))
PY
fi
echo
echo "Names that never repeat (the same photos, hard links named after their months too):"
measure "$renamed"
