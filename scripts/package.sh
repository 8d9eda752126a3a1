#!/usr/bin/env bash
# Builds the terminal's Debian package: a Release build without tests in its own build directory
# (build-package/ unless PACKAGE_BUILD_DIR says otherwise), with Debian's hardening flags, then
# CPack. Prints the path of the .deb on its last line.
#
#   scripts/package.sh
#   VARNELL_UPDATE_ENDPOINT=https://… VARNELL_UPDATE_PUBLIC_KEY=… scripts/package.sh
#
# The update endpoint and the release public key are compiled in; without them the package's
# terminal makes no update check. Only the public key is ever given here, never a secret key.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
JOBS=${PACKAGE_JOBS:-1}

for tool in cmake ninja cpack rsvg-convert dpkg-shlibdeps dpkg-buildflags; do
  command -v "$tool" >/dev/null 2>&1 || { echo "package.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
[ -d node_modules/@fontsource/chakra-petch ] || npm ci --no-audit --no-fund >&2

# The release dates in the changelog and the AppStream file: the last commit's time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  export SOURCE_DATE_EPOCH
fi

# Debian's hardening flags (stack protector, fortify, relro, bind now), without debug information.
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DVARNELL_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DVARNELL_UPDATE_ENDPOINT="${VARNELL_UPDATE_ENDPOINT:-}" \
  -DVARNELL_UPDATE_PUBLIC_KEY="${VARNELL_UPDATE_PUBLIC_KEY:-}" >&2
# Only what the package holds (the demo site and the benchmarks are not built).
ninja -C "$BUILD_DIR" -j"$JOBS" varnell-package-files >&2
rm -f "$BUILD_DIR"/package/*.deb
(cd "$BUILD_DIR" && cpack -G DEB >&2)
deb=$(ls "$BUILD_DIR"/package/*.deb)
realpath "$deb"
