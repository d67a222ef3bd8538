#!/usr/bin/env bash
# Installs the Debian package on a minimal Debian 12 and tries it there, as a user's machine
# would first meet it. Run as root (it uses chroot and mount):
#
#   packaging/linux/check-fresh-install.sh build/release/quelvar_<version>_amd64.deb [--screenshot FILE]
#
# 1. A minimal bookworm (debootstrap --variant=minbase) is made once, in
#    build/fresh-bookworm/base (QUELVAR_FRESH_ROOT for another folder), from Debian's mirror
#    (QUELVAR_DEBIAN_MIRROR, default that of debootstrap); every check works on a new copy.
# 2. `apt-get install ./quelvar_….deb` there: what apt brings in, how long the download and
#    the install take.
# 3. From PATH: quelvar-cli --version, a real run on a small tree, and the window on Xvfb
#    (Xvfb and the X tools are added for that only after the package's own install), which
#    must map its window and still be running after 5 seconds; with --screenshot, a PNG of it.
# 4. `apt-get purge quelvar`: no file of the package may be left. Then the package alone,
#    its dependencies still there: how long dpkg takes to install and purge it.
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; }
deb=""
screenshot=""
while (($#)); do
  case $1 in
    --screenshot) screenshot=$(realpath -m "$2"); shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "check-fresh-install: unknown argument: $1" >&2; exit 2 ;;
    *) deb=$(realpath "$1"); shift ;;
  esac
done
if [[ -z $deb || ! -f $deb ]]; then usage >&2; exit 2; fi
if (($(id -u) != 0)); then echo "check-fresh-install: run as root (chroot, mount)" >&2; exit 2; fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fresh=${QUELVAR_FRESH_ROOT:-$repo/build/fresh-bookworm}
base=$fresh/base
root=$fresh/check
version=$(dpkg-deb -f "$deb" Version)

say() { printf '\n### %s\n' "$*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

if [[ ! -e $base/.complete ]]; then
  say "A minimal Debian 12 in $base (once)"
  rm -rf "$base"
  mkdir -p "$fresh"
  debootstrap --variant=minbase bookworm "$base" ${QUELVAR_DEBIAN_MIRROR:+"$QUELVAR_DEBIAN_MIRROR"}
  touch "$base/.complete"
fi

mounted=()
cleanup() {
  local status=$? still=0
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || still=1
  done
  # The copy is removed only once nothing of the host is mounted inside it, and even then
  # never across into another file system.
  if ((still == 0)); then rm -rf --one-file-system "$root"; fi
  ((status == 0)) || echo "check-fresh-install: FAILED (status $status)" >&2
}
trap cleanup EXIT
rm -rf "$root"
cp -a "$base" "$root"
for fs in proc dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

say "Package"
printf '%s: %s bytes, installed size %s KiB, version %s\n' "$(basename "$deb")" \
  "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Installed-Size)" "$version"
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f '${Package}\n' | wc -l)

say "apt-get install ./$(basename "$deb")"
# Downloading and installing are timed apart: the first is the mirror's speed, the second the
# package's own cost on the machine.
seconds() { date +%s.%N; }
elapsed() { awk -v s="$1" -v f="$2" 'BEGIN { printf "%.1f s", f - s }'; }
started=$(seconds)
in_root apt-get install -y -q --download-only "$package" >"$fresh/download.log"
downloaded=$(seconds)
in_root apt-get install -y -q "$package" >"$fresh/install.log"
installed=$(seconds)
tail -n 3 "$fresh/install.log"
grep -E '^(Need to get|After this operation)' "$fresh/download.log"
after=$(in_root dpkg-query -W -f '${Package}\n' | wc -l)
echo "download $(elapsed "$started" "$downloaded"), install $(elapsed "$downloaded" "$installed"):" \
  "$((after - before)) packages added (the package and what it needs)," \
  "the system now $(du -shx "$root" | cut -f1)"

say "quelvar-cli from PATH"
shown=$(in_root quelvar-cli --version)
echo "$shown"
[[ $shown == "quelvar-cli $version" ]]
in_root sh -c 'mkdir -p /tmp/tree/A /tmp/tree/B && echo a >/tmp/tree/A/a.jpg &&
  echo b >/tmp/tree/B/b.jpg && quelvar-cli --parent /tmp/tree --output /tmp/out'
in_root sh -c 'test -f /tmp/out/A/a.jpg && test -f /tmp/out/B/b.jpg && ls /tmp/out/增量清单_*.csv'

say "The window on Xvfb"
tools=(xvfb xauth x11-utils)
if [[ -n $screenshot ]]; then tools+=(x11-apps netpbm); fi
in_root apt-get install -y -q --no-install-recommends "${tools[@]}" >/dev/null
in_root xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  quelvar & window=$!
  sleep 5
  kill -0 $window || { echo "the window program ended early" >&2; exit 1; }
  xwininfo -root -tree | grep -i "quelvar" || { echo "no window mapped" >&2; exit 1; }
  if [ -n "$1" ]; then xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >/tmp/window.png; fi
  kill $window' sh "$screenshot"
if [[ -n $screenshot ]]; then
  cp "$root/tmp/window.png" "$screenshot"
  echo "screenshot: $screenshot"
fi

say "apt-get purge quelvar"
files=()
while read -r path; do
  if [[ -f $root$path ]]; then files+=("$path"); fi
done < <(in_root dpkg-query -L quelvar)
in_root apt-get purge -y -q quelvar >/dev/null
left=""
for f in "${files[@]}"; do if [[ -e $root$f ]]; then left+=" $f"; fi; done
if [[ -n $left ]]; then echo "left behind:$left" >&2; exit 1; fi
echo "removed: none of its ${#files[@]} files is left"

say "The package alone, its dependencies in place"
started=$(seconds)
in_root dpkg -i "$package" >/dev/null
installed=$(seconds)
in_root dpkg --purge quelvar >/dev/null
echo "dpkg -i $(elapsed "$started" "$installed"), dpkg --purge $(elapsed "$installed" "$(seconds)")"
say "check-fresh-install: passed"
