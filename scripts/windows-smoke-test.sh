#!/usr/bin/env bash
# Smoke test of the Windows packages (scripts/package-windows.sh makes them and runs this).
# In a new Wine prefix of its own, with no drive onto the Unix root, so that only what the
# package brings can be loaded:
#   1. installs Quelvar-<version>-win64-setup.exe silently and checks the folder (the same
#      files as the portable zip, plus the uninstaller), the Start-menu entry and the entry in
#      the list of installed programs;
#   2. runs the installed quelvar-cli.exe on a generated tree (plain `wine`, no WINEPATH) in
#      several modes and compares each manifest, copied files and log with those of the Linux
#      build's quelvar-cli on the same tree, paths and run ids aside;
#   3. starts the installed quelvar.exe on a virtual X screen (xvfb-run), waits for the Quelvar
#      window and saves a screenshot of the screen; starts it again, types a generated photo
#      tree into its form as a person would (xdotool), presses 预览 and saves a screenshot of
#      the review window;
#   4. uninstalls silently and checks that nothing of the install is left;
#   5. unpacks the portable zip and runs its quelvar-cli.exe once more against the Linux build.
# Exits non-zero with a message on the first failure. The prefix and every file it made,
# but the screenshot, are removed on every way out.
#
#   scripts/windows-smoke-test.sh [--packages DIR] [--linux-cli FILE] [--screenshot FILE]
#                                 [--review-screenshot FILE]
#
#   --packages DIR     where the installer and the zip are (default build/windows-package)
#   --linux-cli FILE   the Linux build's quelvar-cli (default build/default/app/quelvar-cli)
#   --screenshot FILE  where the screenshot goes (default DIR/window-wine.png)
#   --review-screenshot FILE  where the review's goes (default DIR/review-wine.png)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=$repo/build/windows-package
linux_cli=$repo/build/default/app/quelvar-cli
screenshot=""
review_screenshot=""

usage() { sed -n '/^#   scripts/,/^#   --review-screenshot/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while (($#)); do
  case $1 in
    --packages) packages=$2; shift 2 ;;
    --linux-cli) linux_cli=$2; shift 2 ;;
    --screenshot) screenshot=$2; shift 2 ;;
    --review-screenshot) review_screenshot=$2; shift 2 ;;
    -h | --help) usage ;;
    *) echo "windows-smoke-test: unknown argument: $1" >&2; usage ;;
  esac
done
screenshot=${screenshot:-$packages/window-wine.png}
review_screenshot=${review_screenshot:-$packages/review-wine.png}

fail() { echo "windows-smoke-test: FAIL: $*" >&2; exit 1; }
started=$(date +%s)
step() { printf '=== [%3ds] %s\n' $(($(date +%s) - started)) "$*"; }

for tool in wine wineboot wineserver xvfb-run xwininfo xdotool import convert identify python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup-windows.sh packages)"
done
shopt -s nullglob
setups=("$packages"/*-win64-setup.exe)
zips=("$packages"/*-win64-portable.zip)
shopt -u nullglob
((${#setups[@]} == 1)) || fail "want one *-win64-setup.exe in $packages, found ${#setups[@]}"
((${#zips[@]} == 1)) || fail "want one *-win64-portable.zip in $packages, found ${#zips[@]}"
setup=${setups[0]}
zip=${zips[0]}
[ -x "$linux_cli" ] || fail "no Linux quelvar-cli at $linux_cli (cmake --preset default && cmake --build --preset default --target quelvar-cli)"

# ---------------------------------------------------------------------------------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-smoke.XXXXXX")
cleanup() {
  local status=$?
  if [ -d "$tmp/prefix" ]; then WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true; fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wine, isolated: its own prefix and home, no Mono or Gecko offers, no menu entries or file
# associations written into the Unix desktop, file names in UTF-8.
export WINEPREFIX=$tmp/prefix HOME=$tmp/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset WINEPATH WINEDLLPATH
# The one folder the Windows side sees, as drive Q:.
share=$tmp/share
mkdir -p "$HOME" "$share"

step "new Wine prefix"
wineboot --init >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; fail "wineboot --init"; }
wineserver -w
rm "$WINEPREFIX/dosdevices/z:"
ln -s "$share" "$WINEPREFIX/dosdevices/q:"
# `wine` starts its program in the current folder, which must be on a drive.
cd "$share"

install_dir="$WINEPREFIX/drive_c/Program Files/Quelvar"
install_dir_windows='C:\Program Files\Quelvar'
start_menu_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quelvar.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quelvar'

# The MD5 and relative path of each file under a folder, sorted by path.
file_sums() { (cd "$1" && find . -type f -exec md5sum {} + | sed 's|  \./|  |' | LC_ALL=C sort -k2); }

# ---------------------------------------------------------------------------------------------
step "silent install of $(basename "$setup")"
ln -s "$setup" "$share/setup.exe"
wine 'Q:\setup.exe' /S || fail "the installer exited with status $?"
wineserver -w
[ -f "$install_dir/quelvar.exe" ] || fail "nothing installed in $install_dir_windows"
[ -f "$start_menu_entry" ] || fail "no Start-menu entry Quelvar.lnk"
wine reg query "$uninstall_key" /v UninstallString >"$tmp/reg.txt" 2>&1 \
  || fail "no uninstall entry $uninstall_key"
grep -qF "$install_dir_windows\\Uninstall.exe" "$tmp/reg.txt" \
  || fail "the uninstall entry names another uninstaller: $(cat "$tmp/reg.txt")"

mkdir "$tmp/zip"
python3 -m zipfile -e "$zip" "$tmp/zip"
zip_dirs=("$tmp/zip"/*/)
((${#zip_dirs[@]} == 1)) || fail "the zip should hold one folder"
portable=${zip_dirs[0]%/}
[ -f "$install_dir/Uninstall.exe" ] || fail "no Uninstall.exe in $install_dir_windows"
file_sums "$portable" >"$tmp/zip-files.txt"
file_sums "$install_dir" | grep -v '  Uninstall\.exe$' >"$tmp/installed-files.txt"
diff -u "$tmp/zip-files.txt" "$tmp/installed-files.txt" >&2 \
  || fail "the installed folder differs from the portable zip's (Uninstall.exe aside)"
for f in quelvar-cli.exe qt.conf plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll; do
  awk -v f="$f" '$2 == f { found = 1 } END { exit !found }' "$tmp/installed-files.txt" \
    || fail "$f is not installed"
done

# ---------------------------------------------------------------------------------------------
step "the installed quelvar-cli.exe against the Linux build"
tree=$share/tree
python3 "$repo/bench/make_tree.py" "$tree" --folders 3 --files 200 --size 16 >/dev/null
# Names beyond ASCII, a case-only clash, a comma the manifest must quote, a hidden file.
extras=(
  "dump_00/照片/猫.JPG|one"
  "dump_01/照片/猫.jpg|two"
  "dump_02/照片/新 文件,1.txt|three"
  "dump_02/照片/Ärger.png|four"
  "dump_01/.隐藏.txt|five"
)
for extra in "${extras[@]}"; do
  file=$tree/${extra%%|*}
  mkdir -p "$(dirname "$file")"
  echo "${extra#*|}" >"$file"
  touch -d @1700001000 "$file" "$(dirname "$file")"
done
# The subfolders' times back to whole seconds, newest last, as make_tree.py set them. Times a
# moment apart could order them differently: Linux keeps nanoseconds, Windows 100 ns steps.
for k in 0 1 2; do touch -d "@$((1700000000 + 2 * (k + 1) * 86400))" "$tree/dump_0$k"; done

compare=(python3 "$repo/scripts/compare_runs.py")

# compare_runs LABEL LINUX_OUT WINDOWS_OUT WINDOWS_OUT_AS_WINDOWS_PATH LINUX_LOG WINDOWS_LOG
compare_runs() {
  local label=$1 lout=$2 wout=$3 wout_windows=$4 llog=$5 wlog=$6 lcsv wcsv
  lcsv=$(find "$lout" -maxdepth 1 -name '增量清单_*.csv')
  wcsv=$(find "$wout" -maxdepth 1 -name '增量清单_*.csv')
  [ -f "$lcsv" ] || fail "$label: the Linux run wrote no manifest"
  [ -f "$wcsv" ] || fail "$label: the Windows run wrote no manifest"
  [ "$(head -c 3 "$wcsv" | od -An -tx1 | tr -d ' ')" = efbbbf ] \
    || fail "$label: the Windows manifest does not start with a byte-order mark"
  "${compare[@]}" normalise "$lcsv" "$tree" "$lout" >"$tmp/l.csv"
  "${compare[@]}" normalise "$wcsv" 'Q:\tree' "$wout_windows" >"$tmp/w.csv"
  [ "$(grep -c . "$tmp/l.csv")" -gt 1 ] || fail "$label: the manifest lists no file"
  diff -u "$tmp/l.csv" "$tmp/w.csv" >&2 || fail "$label: the manifests differ"
  "${compare[@]}" copied "$lout" >"$tmp/l.files"
  "${compare[@]}" copied "$wout" >"$tmp/w.files"
  diff -u "$tmp/l.files" "$tmp/w.files" >&2 || fail "$label: the copied files differ"
  "${compare[@]}" normalise "$llog" "$tree" "$lout" >"$tmp/l.log"
  "${compare[@]}" normalise "$wlog" 'Q:\tree' "$wout_windows" >"$tmp/w.log"
  diff -u "$tmp/l.log" "$tmp/w.log" >&2 || fail "$label: the logs differ"
}

# run_both LABEL WINDOWS_CLI ARGS...: one job through each build, compared.
run_both() {
  local label=$1 cli=$2 status
  shift 2
  local lout=$share/out-linux-$label wout=$share/out-windows-$label
  status=0
  "$linux_cli" --parent "$tree" --output "$lout" "$@" >"$tmp/linux.log" 2>"$tmp/linux.err" \
    || status=$?
  ((status == 0)) || { cat "$tmp/linux.log" "$tmp/linux.err" >&2; fail "$label: the Linux quelvar-cli exited $status"; }
  status=0
  wine "$cli" --parent 'Q:\tree' --output "Q:\\out-windows-$label" "$@" \
    >"$tmp/windows.log" 2>"$tmp/windows.err" || status=$?
  ((status == 0)) || { cat "$tmp/windows.log" "$tmp/windows.err" >&2
                       fail "$label: quelvar-cli.exe exited $status"; }
  compare_runs "$label" "$lout" "$wout" "Q:\\out-windows-$label" "$tmp/linux.log" "$tmp/windows.log"
  echo "    $label: $(($(grep -c . "$tmp/l.csv") - 1)) files, same as Linux"
}

installed_cli="$install_dir_windows\\quelvar-cli.exe"
# A job file as the window saves it, without folders: those come from the command line, which
# takes precedence. Named relative to the current folder, the share, for both programs.
cat >"$share/monthly.quelvar-job" <<'EOF'
{
  "version": 1,
  "compare_mode": "latest_vs_history",
  "preserve_structure": false,
  "file_type": "image",
  "custom_exts_csv": "txt"
}
EOF
# label | options
cases=(
  "latest|--mode latest_vs_history"
  "job-file|--job monthly.quelvar-job"
  "unique-flat|--mode unique_name --flat"
  "baseline-images|--mode baseline_vs_compare --baseline dump_00 --compare dump_02 --type image --ext txt"
  "dry-run-hidden|--mode unique_name --dry-run --include-hidden"
)
for entry in "${cases[@]}"; do
  read -ra options <<<"${entry#*|}"
  run_both "${entry%%|*}" "$installed_cli" "${options[@]}"
done

# ---------------------------------------------------------------------------------------------
step "the installed quelvar.exe on a virtual screen"
# On the virtual screen: start the program, wait until it shows a window with a name (the
# Quelvar window, or an error box), give it time to paint, save the screen, end the program.
# Which windows showed is judged afterwards, from xwininfo's list.
cat >"$tmp/window.sh" <<EOF
set -u
wine '$install_dir_windows\\quelvar.exe' >'$tmp/window.log' 2>&1 &
program=\$!
for i in \$(seq 1 120); do
  xwininfo -root -tree >'$tmp/windows.txt' 2>&1
  grep '("quelvar.exe"' '$tmp/windows.txt' | grep -qv -e '"Default IME"' -e 'has no name' && break
  kill -0 \$program 2>/dev/null || { echo 'quelvar.exe ended without showing a window'; exit 1; }
  sleep 0.5
done
sleep 3
xwininfo -root -tree >'$tmp/windows.txt' 2>&1
import -window root '$tmp/screen.png' || { echo 'import could not take the screenshot'; exit 1; }
kill -0 \$program 2>/dev/null || { echo 'quelvar.exe ended while showing its window'; exit 1; }
wineserver -k
EOF
xvfb-run -a -s "-screen 0 1280x800x24" bash "$tmp/window.sh" >"$tmp/xvfb.log" 2>&1 \
  || { cat "$tmp/xvfb.log" "$tmp/window.log" >&2; fail "the window: $(tail -1 "$tmp/xvfb.log")"; }
wineserver -w
mkdir -p "$(dirname "$screenshot")"
cp "$tmp/screen.png" "$screenshot"
# quelvar.exe's named windows: the Quelvar window and Wine's input-method window, nothing
# else (Qt's "no platform plugin" box, say).
named=$(grep '("quelvar.exe"' "$tmp/windows.txt" | grep -v -e '"Default IME"' -e 'has no name' \
  | sed 's/^ *//' || true)
main=$(grep '"Quelvar[^"]*": ("quelvar.exe"' <<<"$named" || true)
others=$(grep -v '"Quelvar[^"]*": ("quelvar.exe"' <<<"$named" || true)
[ -n "$main" ] || fail "no Quelvar window; quelvar.exe showed: ${others:-nothing} (see $screenshot)"
[ -z "$others" ] || fail "quelvar.exe shows other windows too: $others (see $screenshot)"
geometry=$(grep -o ')  *[0-9]*x[0-9]*' <<<"$main" | head -1 | grep -o '[0-9]*x[0-9]*')
width=${geometry%x*} height=${geometry#*x}
((width >= 400 && height >= 300)) || fail "the Quelvar window is only ${geometry:-0x0}"
colours=$(identify -format '%k' "$screenshot")
((colours >= 16)) || fail "the screenshot has only $colours colours: nothing drawn"
echo "    window ${geometry}, screenshot $screenshot"

# ---------------------------------------------------------------------------------------------
step "a review of a real tree in the installed quelvar.exe"
# Twelve months of photos from two cameras whose counters repeat: most names come back each
# month with another size, which the review warns about.
python3 - "$share/photos" <<'EOF'
import os, sys
root = sys.argv[1]
def write(path, size, fill):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(fill * size)
for month in range(1, 13):
    dump = os.path.join(root, "2024-%02d" % month)
    for i in range(1, 41):
        write(os.path.join(dump, "IMG_%04d.JPG" % i), 1000 * month + i, b"p")
        write(os.path.join(dump, "相机2", "DSC%05d.JPG" % i), 2000 * month + i, b"d")
    write(os.path.join(dump, "VID_2024%02d15_1830.MOV" % month), 300000 + month, b"v")
    moment = 1700000000 + month * 86400 * 30
    for folder, _, files in os.walk(dump):
        for name in files:
            os.utime(os.path.join(folder, name), (moment, moment))
    os.utime(dump, (moment, moment))
EOF
# Types the folders into the form, moves to 预览 with Tab (from the output folder: 浏览, the
# mode, the file type, the extensions, four switches, 开始, 预览) and presses it.
cat >"$tmp/review.sh" <<EOF
set -u
wine '$install_dir_windows\\quelvar.exe' >'$tmp/review.log' 2>&1 &
program=\$!
for i in \$(seq 1 120); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Quelvar[^"]*": ("quelvar.exe"' && break
  kill -0 \$program 2>/dev/null || { echo 'quelvar.exe ended without showing a window'; exit 1; }
  sleep 0.5
done
sleep 3
# No window manager gives the window the keyboard: it is given by hand.
xdotool search --name '^Quelvar' windowfocus --sync
sleep 1
xdotool type --delay 40 'Q:\\photos'
xdotool key --delay 100 Tab Tab
xdotool type --delay 40 'Q:\\out-review'
# From the output folder to 预览: its 浏览, the mode, file type and matching lists, the
# extensions, the five switches, 开始, 预览.
xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
for i in \$(seq 1 120); do
  xwininfo -root -tree >'$tmp/review-windows.txt' 2>&1
  grep -q '"预览": ("quelvar.exe"' '$tmp/review-windows.txt' && break
  kill -0 \$program 2>/dev/null || { echo 'quelvar.exe ended before its review showed'; exit 1; }
  sleep 0.5
done
sleep 3
xwininfo -root -tree >'$tmp/review-windows.txt' 2>&1
import -window root '$tmp/review-screen.png' || { echo 'import could not take the screenshot'; exit 1; }
wineserver -k
EOF
xvfb-run -a -s "-screen 0 1280x900x24" bash "$tmp/review.sh" >"$tmp/xvfb.log" 2>&1 \
  || { cat "$tmp/xvfb.log" "$tmp/review.log" >&2; fail "the review: $(tail -1 "$tmp/xvfb.log")"; }
wineserver -w
# The review window alone, cut out of the screen at its place.
review=$(grep '"预览": ("quelvar.exe"' "$tmp/review-windows.txt" | head -1 || true)
[ -n "$review" ] || fail "pressing 预览 showed no review: $(cat "$tmp/review-windows.txt")"
place=$(grep -oE '[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+ +[+-][0-9]+[+-][0-9]+' <<<"$review" | head -1)
size=${place%%[+-]*}
origin=${place##* }
mkdir -p "$(dirname "$review_screenshot")"
convert "$tmp/review-screen.png" -crop "${size}${origin}" +repage "$review_screenshot"
[ ! -e "$share/out-review" ] || fail "the review wrote into its output folder"
echo "    review ${size}, screenshot $review_screenshot"

# ---------------------------------------------------------------------------------------------
step "silent uninstall"
# The uninstaller copies itself to the temporary folder, starts that copy and returns at
# once: wait for every program of the prefix to end.
wine "$install_dir_windows\\Uninstall.exe" /S || fail "the uninstaller exited with status $?"
wineserver -w
if [ -e "$install_dir" ]; then
  find "$install_dir" >&2
  fail "the uninstall left $install_dir_windows"
fi
[ ! -e "$start_menu_entry" ] || fail "the uninstall left the Start-menu entry"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
  fail "the uninstall left $uninstall_key"
fi

# ---------------------------------------------------------------------------------------------
step "the portable zip's quelvar-cli.exe against the Linux build"
mv "$portable" "$share/portable"
run_both portable 'Q:\portable\quelvar-cli.exe' --mode latest_vs_history

step "passed"
