#!/usr/bin/env bash
# Runs every fuzz target from its seed corpus for a fixed time and fails on any crash, sanitizer
# report, timeout or out-of-memory. Usage: tests/fuzz/run.sh <seconds-per-target> [build dir]
# The build dir (default build/linux-asan) is configured with clang and TX_FUZZ=ON; the targets are
# built there first when needed. FUZZ_OUT keeps what the runs add to the corpora (default: a
# scratch folder that is removed); FUZZ_TARGETS picks targets (space-separated names); FUZZ_BUILD=0
# runs the targets as they are built (the test suite, whose run builds the tree first).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
seconds="${1:?usage: run.sh <seconds-per-target> [build dir]}"
build="${2:-$src/build/linux-asan}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" >/dev/null || exit 1
fi
if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  cmake --build "$build" --target fuzz_targets -j "${FUZZ_JOBS:-2}" >/dev/null || {
    echo "fuzz: building the targets failed" >&2
    exit 1
  }
fi

targets="${FUZZ_TARGETS:-$(sed -n 's/^set(TX_FUZZ_TARGETS \(.*\))$/\1/p' "$here/CMakeLists.txt")}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
out="${FUZZ_OUT:-$scratch}"
# Any sanitizer report ends the run with a failure; leaks are not checked per input.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:symbolize=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

failed=0
printf '%-14s %12s %8s %8s %s\n' target execs cov ft result
for t in $targets; do
  bin="$build/tests/fuzz/fuzz_$t"
  work="$out/$t"
  mkdir -p "$work/corpus" "$work/findings"
  log="$work/fuzz.log"
  # Long enough for the largest seed: libFuzzer cuts longer inputs, and some regressions need length.
  maxlen="${FUZZ_MAX_LEN:-16384}"
  biggest=$(find "$here/corpus/$t" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -1)
  [ "${biggest:-0}" -gt "$maxlen" ] && maxlen=$biggest
  # The seed folder is read only: new inputs go to the work corpus. FUZZ_SEED fixes the random
  # seed (the test suite's short runs), 0 draws one.
  "$bin" "$work/corpus" "$here/corpus/$t" -max_total_time="$seconds" -max_len="$maxlen" -seed="${FUZZ_SEED:-0}" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ $rc -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc; input and log in $work)"
    failed=1
    grep -m1 -E 'ERROR: (AddressSanitizer|libFuzzer)|runtime error|check failed' "$log" >&2
    [ -n "${FUZZ_OUT:-}" ] || { mkdir -p "$src/build/fuzz-findings"; cp -r "$work" "$src/build/fuzz-findings/"; \
      result="FAILED (exit $rc; input and log in build/fuzz-findings/$t)"; }
  fi
  printf '%-14s %12s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $failed
