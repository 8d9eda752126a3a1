#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it:
#   1. its control fields and contents (dpkg-deb), the icons' pixel sizes, the polkit action, and
#      that the unpacked terminal's window takes its icon from the package (under Xvfb);
#   2. desktop-file-validate, appstreamcli validate --no-net, lintian (no errors; warnings listed);
#   3. as root, in a throwaway Debian 12 root (never on this machine): `apt-get install ./…deb`,
#      `varnell-desktop --version`, then `apt-get purge` must leave none of the package's files.
# The Debian 12 root comes from debootstrap (deb.debian.org) the first time and is cached as
# $VARNELL_PACKAGE_TEST_CACHE/bookworm.tar (default /var/cache/varnell-package-test), with the
# downloaded .debs beside it, so later runs need the network only for `apt-get update`.
#
#   scripts/package_test.sh            # build, check, install in the throwaway root
#   scripts/package_test.sh FILE.deb   # check an already built package
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

CACHE=${VARNELL_PACKAGE_TEST_CACHE:-/var/cache/varnell-package-test}
MIRROR=${VARNELL_PACKAGE_TEST_MIRROR:-http://deb.debian.org/debian}
VERSION=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' shell/identity.hpp)
ICON_SIZES=(16 22 24 32 48 64 128 256 512)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "package_test: $1 is missing (scripts/setup.sh installs it)" >&2; exit 2; }; }
for tool in dpkg-deb desktop-file-validate appstreamcli lintian identify python3; do need "$tool"; done
[ "$(id -u)" -eq 0 ] || { echo "package_test: the install test needs root (chroot, mounts)" >&2; exit 2; }
need debootstrap

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  deb=$(./scripts/package.sh | tail -n 1)
fi
[ -f "$deb" ] || { echo "package_test: no package at '$deb'" >&2; exit 1; }
echo "package: $deb ($(stat -c %s "$deb") bytes)"

work=$(mktemp -d /var/tmp/varnell-package-test.XXXXXX)
root="$work/root"
started_pids=()
cleanup() {
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Mounts live in a private namespace of their own (below); this only removes the files.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# ---- 1. fields and contents ----------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = varnell-desktop ] && pass "Package: varnell-desktop" || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] && pass "Version: $VERSION" || fail "Version is '$(field Version)', not $VERSION"
[ "$(field Architecture)" = amd64 ] && pass "Architecture: amd64" || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libsodium23 libbrotli1 libc6; do
  [[ ",$depends," == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
pass "Depends (dpkg-shlibdeps): $depends"
[[ "$(field Recommends)" == *pkexec* ]] && pass "Recommends: $(field Recommends)" || fail "Recommends lacks pkexec"
for f in Maintainer Section Description; do [ -n "$(field $f)" ] || fail "no $f field"; done

listing="$work/listing"
dpkg-deb -c "$deb" | awk '{print $1, $2, $NF}' | sed 's#\./#/#' > "$listing"
expected=(
  /usr/bin/varnell-desktop
  /usr/libexec/varnell-desktop/install-update
  /usr/share/polkit-1/actions/com.varnell.desktop.update.policy
  /usr/share/applications/com.varnell.desktop.desktop
  /usr/share/metainfo/com.varnell.desktop.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/com.varnell.desktop.svg
  /usr/share/doc/varnell-desktop/copyright
  /usr/share/doc/varnell-desktop/changelog.gz
  /usr/share/man/man1/varnell-desktop.1.gz
)
for s in "${ICON_SIZES[@]}"; do expected+=("/usr/share/icons/hicolor/${s}x${s}/apps/com.varnell.desktop.png"); done
for p in "${expected[@]}"; do
  grep -q " $p\$" "$listing" || fail "the package lacks $p"
done
pass "contents: ${#expected[@]} expected files present"
# Every file belongs to root; programs are 0755, everything else 0644.
awk '$1 !~ /^d/ && $2 != "root/root" {print "owner", $0}' "$listing" | grep . && fail "files not owned by root" || true
for p in /usr/bin/varnell-desktop /usr/libexec/varnell-desktop/install-update; do
  grep -q "^-rwxr-xr-x root/root $p\$" "$listing" || fail "$p is not -rwxr-xr-x root/root"
done

dpkg-deb -x "$deb" "$work/tree"
tree="$work/tree"
for p in usr/bin/varnell-desktop usr/libexec/varnell-desktop/install-update; do
  file -b "$tree/$p" | grep -q ', stripped' && pass "$p is stripped" || fail "$p is not stripped: $(file -b "$tree/$p")"
done

for s in "${ICON_SIZES[@]}"; do
  png="$tree/usr/share/icons/hicolor/${s}x${s}/apps/com.varnell.desktop.png"
  [ -f "$png" ] || continue
  got=$(identify -format '%m %wx%h' "$png")
  [ "$got" = "PNG ${s}x${s}" ] || fail "icon ${s}x${s} is '$got'"
done
pass "icons: ${ICON_SIZES[*]} px PNG"
file -b "$tree/usr/share/icons/hicolor/scalable/apps/com.varnell.desktop.svg" | grep -q '^SVG' \
  && pass "scalable icon is an SVG" || fail "the scalable icon is not an SVG"

python3 - "$tree/usr/share/polkit-1/actions/com.varnell.desktop.update.policy" <<'PY' && pass "polkit action" || fail "polkit action"
import sys, xml.etree.ElementTree as ET
doc = ET.parse(sys.argv[1]).getroot()
actions = doc.findall("action")
assert [a.get("id") for a in actions] == ["com.varnell.desktop.update"], actions
a = actions[0]
langs = {m.get("{http://www.w3.org/XML/1998/namespace}lang") for m in a.findall("message")}
assert langs == {None, "sq"}, langs
for k in ("allow_any", "allow_inactive", "allow_active"):
    assert a.find("defaults/" + k).text == "auth_admin", k
ann = {x.get("key"): x.text for x in a.findall("annotate")}
assert ann.get("org.freedesktop.policykit.exec.path") == "/usr/libexec/varnell-desktop/install-update", ann
PY
python3 - "$tree/usr/share/doc/varnell-desktop/copyright" <<'PY' && pass "copyright names the typeface's OFL and morphdom's MIT" || fail "copyright"
import sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
assert "License: OFL-1.1" in text and "SIL OPEN FONT LICENSE Version 1.1" in text
assert "Chakra Petch" in text and "License: Expat" in text and "morphdom" in text
PY

# The window shows the icon the package installs: the unpacked terminal under a virtual display,
# with the package's share/ first in XDG_DATA_DIRS, gets a _NET_WM_ICON (without it, none).
for tool in Xvfb xdotool xprop; do need "$tool"; done
for n in $(seq 90 130); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!; started_pids+=("$xvfb")
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
mkdir -p "$work/home"
DISPLAY=$display XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$tree/usr/share:/usr/share" \
  "$tree/usr/bin/varnell-desktop" > "$work/window.log" 2>&1 &
app=$!; started_pids+=("$app")
icon=""
for _ in $(seq 1 60); do
  for w in $(DISPLAY=$display xdotool search --all --pid "$app" --name '^Varnell$' 2>/dev/null); do
    DISPLAY=$display xprop -id "$w" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (' && icon=yes
  done
  [ -n "$icon" ] && break
  sleep 0.5
done
kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true
[ -n "$icon" ] && pass "the window's icon is the installed com.varnell.desktop" \
  || fail "the window has no icon from the package's hicolor theme: $(head -c 500 "$work/window.log")"

# ---- 2. validators ---------------------------------------------------------------------------
desktop="$tree/usr/share/applications/com.varnell.desktop.desktop"
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then pass "desktop-file-validate"; else fail "desktop-file-validate: $out"; fi
grep -q '^Name\[sq\]=' "$desktop" && grep -q '^Comment\[sq\]=' "$desktop" || fail "the desktop entry lacks its Albanian Name or Comment"
if out=$(appstreamcli validate --no-net --explain "$tree/usr/share/metainfo/com.varnell.desktop.metainfo.xml" 2>&1); then
  pass "appstreamcli validate --no-net"
  echo "$out" | sed 's/^/      /'
else
  fail "appstreamcli validate: $out"
fi

lintian_out=$(lintian --display-info --no-tag-display-limit "$deb" 2>&1 || true)
errors=$(echo "$lintian_out" | grep '^E: ' || true)
warnings=$(echo "$lintian_out" | grep '^W: ' || true)
if [ -n "$errors" ]; then fail "lintian errors:"; echo "$errors" >&2; else pass "lintian: no errors"; fi
if [ -n "$warnings" ]; then echo "      lintian warnings:"; echo "$warnings" | sed 's/^/        /'; fi
echo "$lintian_out" | grep -E '^[IPX]: ' | sed 's/^/      /' || true

# ---- 3. install and purge in a throwaway Debian 12 root --------------------------------------
mkdir -p "$CACHE/archives/partial"
if [ ! -s "$CACHE/bookworm.tar" ]; then
  echo "building the Debian 12 root once into $CACHE/bookworm.tar (debootstrap from $MIRROR)"
  seed="$work/seed"
  debootstrap --variant=minbase bookworm "$seed" "$MIRROR" > "$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
  rm -rf "$seed/var/cache/apt/archives/"*.deb "$seed/var/lib/apt/lists/"*_Packages 2>/dev/null || true
  tar -C "$seed" -cf "$CACHE/bookworm.tar.part" . && mv "$CACHE/bookworm.tar.part" "$CACHE/bookworm.tar"
  rm -rf --one-file-system "$seed"
fi
mkdir -p "$root"
tar -C "$root" -xf "$CACHE/bookworm.tar"
cp "$deb" "$root/tmp/varnell-desktop.deb"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# No service starts inside the throwaway root.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

# Everything inside the root runs in a mount namespace of its own: the mounts end with it even if
# a step fails, and none of them is seen by the rest of the machine.
cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
root=$1; cache=$2; out=$3; version=$4
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
trap 'umount "$root/var/cache/apt/archives" "$root/dev" "$root/sys" "$root/proc"' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
in_root apt-get update -q > "$out/apt-update.log" 2>&1 || { cat "$out/apt-update.log"; exit 1; }
find "$root" -xdev \( -path "$root/proc" -o -path "$root/sys" -o -path "$root/dev" \) -prune -o -print \
  | sed "s#^$root##" | sort > "$out/before"
in_root apt-get install -y -q --no-install-recommends /tmp/varnell-desktop.deb > "$out/apt-install.log" 2>&1 \
  || { tail -n 30 "$out/apt-install.log"; exit 1; }
in_root dpkg-query -W -f='${Status} ${Version}\n' varnell-desktop > "$out/status"
in_root varnell-desktop --version > "$out/version" 2>&1 || true
in_root dpkg -L varnell-desktop | sort > "$out/files"
in_root apt-get purge -y -q varnell-desktop > "$out/apt-purge.log" 2>&1 || { tail -n 30 "$out/apt-purge.log"; exit 1; }
in_root dpkg-query -W -f='${db:Status-Abbrev}\n' varnell-desktop > "$out/after-status" 2>/dev/null || true
: > "$out/left"
while IFS= read -r p; do
  [ -z "$p" ] && continue
  # A directory the package shares with others (/usr, /usr/share/icons/...) stays; the package's
  # own files and its own directories must not.
  if [ -e "$root$p" ] || [ -L "$root$p" ]; then
    if [ -d "$root$p" ] && [ ! -L "$root$p" ] && in_root dpkg -S "$p" >/dev/null 2>&1; then continue; fi
    if [ -d "$root$p" ] && [ ! -L "$root$p" ] && grep -qxF "$p" "$out/before"; then continue; fi
    echo "$p" >> "$out/left"
  fi
done < "$out/files"
INSIDE
mkdir -p "$work/out"
if unshare --mount --propagation private bash "$work/inside.sh" "$root" "$CACHE" "$work/out" "$VERSION"; then
  got=$(cat "$work/out/version")
  [ "$got" = "varnell-desktop $VERSION" ] && pass "installed in Debian 12: --version prints '$got'" \
    || fail "--version in the Debian 12 root printed '$got'"
  grep -q "install ok installed $VERSION" "$work/out/status" || fail "dpkg status after install: $(cat "$work/out/status")"
  echo "      installed $(wc -l < "$work/out/files") paths; $(grep -c '^Unpacking' "$work/out/apt-install.log") packages unpacked"
  if [ -s "$work/out/left" ]; then
    fail "purge left the package's files behind:"; cat "$work/out/left" >&2
  elif [ -s "$work/out/after-status" ] && ! grep -q '^un\|^pn' "$work/out/after-status"; then
    fail "after purge dpkg still knows the package: $(cat "$work/out/after-status")"
  else
    pass "purge left none of the package's $(wc -l < "$work/out/files") paths"
  fi
else
  fail "installing in the Debian 12 root failed"
fi

echo "package size: $(stat -c %s "$deb") bytes; run time: $(( $(date +%s) - started )) s"
if [ "$failures" -ne 0 ]; then
  echo "package_test: $failures check(s) failed" >&2
  exit 1
fi
echo "package_test: all checks passed"
