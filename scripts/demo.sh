#!/usr/bin/env bash
# Sets up and builds everything, starts the demo site on a free loopback port and the terminal
# with a throwaway data directory that already points at it. Closing the terminal stops the site.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}

DATA=$(mktemp -d /tmp/varnell-demo.XXXXXX)
SIM_LOG="$DATA/sim.log"
# A card held to a reader a few seconds after the subscription dialog starts listening for one.
"$BUILD_DIR/sim/varnell-sim" --port 0 --reader-autopresent 4 >"$SIM_LOG" 2>&1 &
SIM_PID=$!
cleanup() { kill "$SIM_PID" 2>/dev/null || true; rm -rf "$DATA"; }
trap cleanup EXIT

URL=""
for _ in $(seq 1 100); do
  URL=$(grep -oE 'http://127\.0\.0\.1:[0-9]+' "$SIM_LOG" | head -n1 || true)
  [ -n "$URL" ] && break
  sleep 0.1
done
if [ -z "$URL" ]; then
  echo "The demo site did not start:" >&2
  cat "$SIM_LOG" >&2
  exit 1
fi
sed -n '/demo users/,/^$/p' "$SIM_LOG" || true
echo "Demo site at $URL (log: $SIM_LOG)"

mkdir -p "$DATA/com.varnell.desktop"
printf '{"backendUrl":"%s"}\n' "$URL" >"$DATA/com.varnell.desktop/backend-config.json"
XDG_DATA_HOME="$DATA" "$BUILD_DIR/shell/varnell-desktop" "$@"
