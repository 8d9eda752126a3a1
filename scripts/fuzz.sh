#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan) in build-fuzz and
# runs each for the given seconds (default 60) on a copy of its committed corpus, then prints
# executions and coverage per target. Crashes are left in build-fuzz/crashes/<target>/.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-2}

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  VARNELL_FUZZ_TOOLS=1 ./scripts/setup.sh
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DVARNELL_FUZZ=ON -DVARNELL_BUILD_TESTS=OFF
fi
all=$(sed -n 's/^ *varnell_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt | sort -u)
targets=${*:-$all}
nice -n 10 cmake --build "$BUILD_DIR" -j"$JOBS" --target $(for t in $targets; do echo "fuzz_$t"; done)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
summary=()
for t in $targets; do
  work="$BUILD_DIR/corpus/$t"
  crashes="$BUILD_DIR/crashes/$t"
  rm -rf "$work"
  mkdir -p "$work" "$crashes"
  cp fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  log="$BUILD_DIR/fuzz-$t.log"
  echo "== $t: $SECONDS_EACH s"
  rc=0
  nice -n 10 "$BUILD_DIR/fuzz/fuzz_$t" "$work" fuzz/corpus/"$t" -max_total_time="$SECONDS_EACH" -max_len=8192 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" "${dict[@]}" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
  if [ $rc -ne 0 ]; then
    status=1
    summary+=("$(printf '%-14s FAILED (exit %s), see %s and %s' "$t" "$rc" "$log" "$crashes")")
    grep -E 'ERROR: |runtime error|SUMMARY' "$log" | head -5 || true
  else
    summary+=("$(printf '%-14s execs %-10s cov %-6s ft %-6s corpus %s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status
