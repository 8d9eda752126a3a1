#!/usr/bin/env bash
# Installs what the terminal needs on a Debian 12 machine and builds it. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  nlohmann-json3-dev libbrotli-dev libicu-dev libsodium-dev libcairo2-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 webkit2gtk-driver xdotool imagemagick
  fonts-dejavu-core locales minisign
  librsvg2-bin desktop-file-utils appstream lintian debootstrap file x11-utils
)
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi
# clang with its libFuzzer runtime, for scripts/fuzz.sh only (it sets VARNELL_FUZZ_TOOLS=1).
if [ "${VARNELL_FUZZ_TOOLS:-0}" = 1 ]; then PACKAGES+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locales the tests run numbers under: Albanian and German write a decimal comma.
for l in sq_AL de_DE; do
  if ! locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$"; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8" || echo "could not generate the $l.UTF-8 locale"
  fi
done

# Front-end packages (the morphing library and the typeface) from the committed lock file.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
