#!/usr/bin/env bash
# Builds the unit and contract tests with AddressSanitizer and UBSan (gcc) in build-asan and runs
# them (ctest -L unit). Any sanitizer report stops the test that raised it, so it fails.
#   JOBS=1 NICE=19 scripts/sanitize.sh [ctest arguments...]
# TARGETS="core_tests ui_tests" limits the build to those test programs and the run to their tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
JOBS=${JOBS:-2}
NICE=${NICE:-10}
start=$(date +%s)

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNELL_SANITIZE=ON
else
  cmake "$BUILD_DIR" >/dev/null  # the targets as the current CMakeLists.txt files have them
fi
# Only the test programs (and what they start): the benchmarks and the end-to-end suite are left out.
if [ -n "${TARGETS:-}" ]; then
  targets=$TARGETS
else
  targets=$(ninja -C "$BUILD_DIR" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_tests\): .*/\1/p' | grep -v '^e2e_tests$' | sort -u)
  targets="$targets $(ninja -C "$BUILD_DIR" -t targets all | sed -n 's/^\(fuzz_replay_[a-z_]*\): .*/\1/p' | sort -u)"
fi
nice -n "$NICE" cmake --build "$BUILD_DIR" -j"$JOBS" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
filter=()
if [ -n "${TARGETS:-}" ]; then
  # The tests of the programs built: their names as ctest lists them with their program.
  tests=$(cd "$BUILD_DIR" && ctest -N -L unit --show-only=json-v1 | python3 -c '
import json, sys, os
wanted = set(sys.argv[1].split())
data = json.load(sys.stdin)
names = [t["name"] for t in data["tests"] if os.path.basename(t.get("command", [""])[0]) in wanted]
print("|".join("^" + n.replace(".", "\\.") + "$" for n in names))' "$targets")
  filter=(-R "$tests")
fi
(cd "$BUILD_DIR" && nice -n "$NICE" ctest --output-on-failure -j"$JOBS" --timeout 900 -L unit "${filter[@]}" "$@") || status=$?
echo "sanitize: $( [ $status -eq 0 ] && echo passed || echo FAILED ) in $(( $(date +%s) - start )) s"
exit $status
