#!/usr/bin/env bash
# Long fuzzing runs: every target from its seeds for FUZZ_SECONDS (or the first argument; default
# 600) seconds. What the runs add to the corpora and anything they find (crash-*, timeout-*,
# oom-* inputs and the logs) stays in FUZZ_OUT (default: a fresh folder under build/fuzz-runs).
# A finding's input belongs in tests/fuzz/corpus/<target>/ once the fault is mended.
# Usage: bench/fuzz.sh [seconds-per-target] [build dir]
set -uo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-600}}"
build="${2:-$src/build/linux-asan}"
export FUZZ_OUT="${FUZZ_OUT:-$src/build/fuzz-runs/$(date -u +%Y%m%d-%H%M%S)}"
mkdir -p "$FUZZ_OUT"
echo "fuzz: $seconds s per target; corpora, findings and logs in $FUZZ_OUT"
bash "$src/tests/fuzz/run.sh" "$seconds" "$build"
rc=$?
found=$(find "$FUZZ_OUT" -path '*/findings/*' -type f | sort)
if [ -n "$found" ]; then
  echo "findings:"
  echo "$found"
fi
exit $rc
