#!/usr/bin/env bash
# Times quelvar-cli on a slow network share, simulated on this machine: the trees are served
# through bench/latency_fs, a pass-through FUSE file system that makes every request (lookup,
# stat, listing page, open, read, write, close...) wait a fixed time, as a round trip to a
# NAS over SMB or NFS does. On the same mount and in the same run it times
#   - each mode's manifest-only run (quelvar-cli --dry-run) against the find command that
#     bench/scan.sh uses for that mode, and
#   - a copying run of COPY_FILES files of 64 KiB against `cp -rp`, both writing into an
#     output folder on the mount,
# and prints the medians and the ratios (Quelvar over find / cp: above 1 is slower).
#
#   cmake --preset release && cmake --build --preset release -j2 && bash bench/share.sh
#
# Environment:
#   LATENCY_US   the wait of every request in microseconds; a list is measured in turn, one
#                mount each (default "0 500": the local baseline, then 0.5 ms)
#   TIMEOUT      seconds the kernel keeps names and attributes (default 0: every path
#                component is looked up again and every stat is a request)
#   THREADS      requests the file system serves at once (default 64)
#   FOLDERS      subfolders of the scanned tree (default 20)
#   FILES        files per subfolder of the scanned tree (default 1000)
#   COPY_FILES   files of 64 KiB copied, over two subfolders (default 2000)
#   ROUNDS       timed runs per command; the median counts (default 3)
#   COPY_JOBS    job counts (files staged at once): the copy is timed through bench_copy
#                (walk, plan and staged copy, no manifest) once per count instead of
#                through quelvar-cli
#   SCAN         0 leaves out the manifest-only runs (default 1)
#   BENCH_COPY   a bench_copy binary instead of the release build's
#   MAKE_TREE    the tree builder (default: bench/make_tree.py)
#   QUELVAR_CLI  a quelvar-cli binary to time instead of the release build's
#   LATENCY_FS   a latency_fs binary instead of the release build's
#
# The trees are built directly in the exported folder, not through the mount; every timed
# command works on the mount only. The whole work folder is a temporary one, removed at the
# end once the mount is gone; the mount is undone on every way out.

set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
make_tree=${MAKE_TREE:-$repo_root/bench/make_tree.py}
quelvar_cli=${QUELVAR_CLI:-$repo_root/build/release/app/quelvar-cli}
latency_fs=${LATENCY_FS:-$repo_root/build/release/bench/latency_fs}
latencies=${LATENCY_US:-0 500}
timeout=${TIMEOUT:-0}
threads=${THREADS:-64}
folders=${FOLDERS:-20}
files=${FILES:-1000}
copy_files=${COPY_FILES:-2000}
rounds=${ROUNDS:-3}
copy_jobs=${COPY_JOBS:-}
run_scan=${SCAN:-1}
bench_copy=${BENCH_COPY:-$repo_root/build/release/bench/bench_copy}

for tool in "$quelvar_cli" "$latency_fs" $([[ -n $copy_jobs ]] && echo "$bench_copy"); do
    if [[ ! -x $tool ]]; then
        echo "share.sh: $tool is missing; build first (scripts/setup.sh installs libfuse3-dev):" >&2
        echo "  cmake --preset release && cmake --build --preset release -j2" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-share.XXXXXX")
export_dir=$work/export  # the folder the share serves
mnt=$work/mnt
cli_out=$work/cli-out  # the manifests of the dry runs: local, the scan is what is timed
fs_pid=""
mkdir -p "$export_dir" "$mnt"

unmount_share() {
    if mountpoint -q "$mnt"; then
        fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt" || true
    fi
    if [[ -n $fs_pid ]]; then
        # The file system ends once it is unmounted; a lazy unmount may keep it a moment.
        for ((i = 0; i < 50; i++)); do
            kill -0 "$fs_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
        fs_pid=""
    fi
}

cleanup() {
    unmount_share
    # Never delete through a mount that is still there.
    if mountpoint -q "$mnt"; then
        echo "share.sh: $mnt is still mounted; $work is left in place" >&2
    else
        rm -rf -- "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_share() {  # LATENCY_US
    "$latency_fs" --latency-us "$1" --timeout "$timeout" "$export_dir" "$mnt" -f \
        -o max_threads="$threads" 2>>"$work/latency_fs.log" &
    fs_pid=$!
    for ((i = 0; i < 100; i++)); do
        if mountpoint -q "$mnt"; then return 0; fi
        if ! kill -0 "$fs_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    echo "share.sh: latency_fs did not mount $mnt:" >&2
    cat "$work/latency_fs.log" >&2
    exit 1
}

# Runs a command once with its output thrown away and prints its wall time in seconds; a
# command that fails ends the benchmark, as its time would mean nothing.
timed() {
    local TIMEFORMAT='%R' report status=0
    report=$( { time "$@" >/dev/null 2>&1; } 2>&1 ) || status=$?
    if ((status != 0)); then
        echo "share.sh: exit status $status: $*" >&2
        exit 1
    fi
    printf '%s' "$report"
}

median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Building the scanned tree ($folders x $files files) and the copied one ($copy_files x 64 KiB)..."
python3 "$make_tree" "$export_dir/scan" --folders "$folders" --files "$files" >/dev/null
python3 "$make_tree" "$export_dir/copy" --folders 2 --files $((copy_files / 2)) --size 65536 \
    --shared 0 >/dev/null
mapfile -t dumps < <(cd "$export_dir/scan" && ls -d dump_* | sort | tail -n 2)
baseline=${dumps[0]}
compare=${dumps[1]}

scan=$mnt/scan
find_times=(-printf '%T@ %p\n')

# run_cli MODE: one manifest-only run into a fresh local output folder.
run_cli() {
    local args=(--parent "$scan" --output "$cli_out" --mode "$1" --dry-run)
    if [[ $1 == baseline_vs_compare ]]; then args+=(--baseline "$baseline" --compare "$compare"); fi
    rm -rf -- "$cli_out"
    "$quelvar_cli" "${args[@]}"
}

# scan_row MODE FIND_COMMAND...: the two take turns, ROUNDS times each.
scan_row() {
    local mode=$1 q=() f=() r
    shift
    for ((r = 0; r < rounds; r++)); do
        q+=("$(timed run_cli "$mode")")
        f+=("$(timed "$@")")
    done
    local qm fm
    qm=$(median "${q[@]}")
    fm=$(median "${f[@]}")
    awk -v m="$mode" -v q="$qm" -v f="$fm" -v qs="${q[*]}" -v fs="${f[*]}" 'BEGIN {
        printf "  %-20s %9.3f %9.3f %7.2f    (quelvar %s | find %s)\n", m, q, f, q / f, qs, fs }'
}

# copy_once TOOL ROUND [JOBS]: copies the 64 KiB files into a new folder on the mount and sets
# $seconds. The output folder is checked and removed afterwards in the exported folder, untimed.
copy_once() {
    local out=$mnt/out-$1-$2
    if [[ $1 == cp ]]; then
        mkdir "$out"
        seconds=$(timed cp -rp "$mnt/copy/." "$out/")
    elif [[ -n ${3:-} ]]; then
        seconds=$(timed "$bench_copy" copy "$mnt/copy" "$out" --jobs "$3")
    else
        seconds=$(timed "$quelvar_cli" --parent "$mnt/copy" --output "$out" --mode unique_name)
    fi
    local copied
    copied=$(find "$export_dir/out-$1-$2" -type f -size 64k | wc -l)
    if [[ $copied -ne $copy_files ]]; then
        echo "share.sh: $1 copied $copied of $copy_files files" >&2
        exit 1
    fi
    rm -rf -- "${export_dir:?}/out-$1-$2"
}

copy_row() {  # [JOBS]
    local q=() c=() r tool jobs=${1:-}
    for ((r = 0; r < rounds; r++)); do
        # Who goes first changes each round, so that neither always meets the other's
        # writeback.
        for tool in $( ((r % 2)) && echo "quelvar cp" || echo "cp quelvar"); do
            sync
            copy_once "$tool" "$r" "$jobs"
            if [[ $tool == cp ]]; then c+=("$seconds"); else q+=("$seconds"); fi
        done
    done
    local qm cm
    qm=$(median "${q[@]}")
    cm=$(median "${c[@]}")
    awk -v n="$copy_files${jobs:+, $jobs jobs}" -v q="$qm" -v c="$cm" -v qs="${q[*]}" -v cs="${c[*]}" 'BEGIN {
        printf "  %-20s %9.3f %9.3f %7.2f    (quelvar %s | cp %s)\n",
               n " x 64 KiB", q, c, q / c, qs, cs }'
}

echo
echo "Machine: $(nproc) cores, kernel $(uname -r), exported folder on $(df -PT "$export_dir" | awk 'NR == 2 { print $2 }')"
echo "Median of $rounds runs; times in seconds; ratio = quelvar / reference (above 1: slower)"
echo "Share: name and attribute cache $timeout s, up to $threads requests served at once"
for latency in $latencies; do
    mount_share "$latency"
    echo
    echo "== $latency us per request =="
    if [[ $run_scan != 0 ]]; then
        echo "Manifest-only runs ($folders x $files files):"
        printf "  %-20s %9s %9s %7s\n" mode quelvar_s find_s ratio
        scan_row unique_name find "$scan" -type f "${find_times[@]}"
        scan_row latest_vs_history find "$scan" -type f
        scan_row baseline_vs_compare find "$scan/$baseline" "$scan/$compare" -type f
    fi
    echo "Copy into a folder on the share:"
    printf "  %-20s %9s %9s %7s\n" files quelvar_s cp_s ratio
    if [[ -n $copy_jobs ]]; then
        for jobs in $copy_jobs; do copy_row "$jobs"; done
    else
        copy_row
    fi
    unmount_share
done
echo
echo "find commands (output to /dev/null), as bench/scan.sh:"
echo "  unique_name:          find SHARE -type f -printf '%T@ %p\\n'"
echo "  latest_vs_history:    find SHARE -type f"
echo "  baseline_vs_compare:  find SHARE/$baseline SHARE/$compare -type f"
if [[ -n $copy_jobs ]]; then
    echo "Copy: bench_copy copy SHARE/copy OUT --jobs N against cp -rp SHARE/copy/. OUT/"
else
    echo "Copy: quelvar-cli --mode unique_name (every file is new) against cp -rp SHARE/copy/. OUT/"
fi
