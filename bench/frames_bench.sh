#!/usr/bin/env bash
# The frame counter's event callback per event (Google Benchmark), beside a lock-and-store baseline
# in the same run. Needs the Linux build (cmake --preset linux && cmake --build build/linux -j2)
# and libbenchmark-dev.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/linux"
out="$(mktemp -d "${TMPDIR:-/tmp}/tx-frames-bench.XXXXXX")"
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -DNDEBUG -I"$here/src" "$here/bench/frames_callback_bench.cpp" "$build/libtraxelon_core.a" \
  -lbenchmark -lpthread -lcrypto -lz -o "$out/frames_bench"
"$out/frames_bench" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@"
