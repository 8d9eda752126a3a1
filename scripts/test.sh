#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, the demo site's contract tests and the
# end-to-end tests on the real shell under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}

XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAY_NUM=$n; break; }
  done
  Xvfb ":$DISPLAY_NUM" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$DISPLAY_NUM"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
fi

export ARTEFACTS_DIR=${ARTEFACTS_DIR:-$PWD/artefacts}
mkdir -p "$ARTEFACTS_DIR"
cd "$BUILD_DIR"
# Unit and contract tests side by side; then the end-to-end tests alone, because they type real
# key events whose timing a busy machine would stretch. The package test (label `package`, slow,
# needs root) is not run here: scripts/package_test.sh runs it.
status=0
ctest --output-on-failure -j2 --timeout 600 -LE 'e2e|package' "$@" || status=$?
ctest --output-on-failure --timeout 600 -L e2e "$@" || status=$?
exit $status
