#!/usr/bin/env bash
# Smoke test of the Windows product under Wine: builds the windows preset when the executables
# are missing or stale, makes a throw-away Wine prefix, runs the platform checks
# (platform_check.exe) and then traxelon.exe itself over HTTP (smoke.py).
#
# Without Wine or the MinGW compiler the test is skipped (exit 0) unless TX_REQUIRE_WINE is set,
# as it is in CI, where their absence is a failure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="${TX_SOURCE:-$(cd "$here/../.." && pwd)}"
build_dir="${TX_WINDOWS_BUILD:-$source_dir/build/windows}"

unavailable() {
  if [ -n "${TX_REQUIRE_WINE:-}" ]; then
    echo "wine smoke test FAILED: $1 (TX_REQUIRE_WINE is set)" >&2
    exit 1
  fi
  echo "wine smoke test SKIPPED: $1"
  exit 0
}

# Debian keeps the 64-bit loader out of PATH; "wine" alone may be the 32-bit one.
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine="$candidate"; break; fi
done
[ -n "$wine" ] || unavailable "no wine64 found (Debian: apt-get install wine64)"
wineserver="$(command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || unavailable "no wineserver found"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || unavailable "no MinGW-w64 compiler (apt-get install g++-mingw-w64-x86-64-posix)"
command -v cmake >/dev/null || unavailable "no cmake"

# The build tool decides what is stale; an up-to-date tree costs a second.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  if [ "$build_dir" = "$source_dir/build/windows" ]; then
    (cd "$source_dir" && cmake --preset windows)
  else
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release
  fi
fi
cmake --build "$build_dir" -j2 --target traxelon platform_check fake_opener

work="$(mktemp -d "${TMPDIR:-/tmp}/tx-wine.XXXXXX")"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# No display: nothing in these paths may open a window, and if something tried, it must fail
# at once rather than wait for a click.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s)
echo "== wineboot (fresh prefix in $WINEPREFIX)"
timeout 240 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
}
# One persistent server for the whole run instead of a new one for every program.
"$wineserver" -w >/dev/null 2>&1 || true
"$wineserver" -p >/dev/null 2>&1 || true
echo "   ready after $(( $(date +%s) - started )) s"

echo "== platform checks"
timeout 180 "$wine" "$build_dir/tests/wine/platform_check.exe"

echo "== traxelon.exe over HTTP"
mkdir -p "$work/fakes"
cp "$build_dir/tests/wine/fake_opener.exe" "$work/fakes/rundll32.exe"
TX_WINE="$wine" TX_EXE="$build_dir/traxelon.exe" TX_WORK="$work" \
  TX_FAKE_WINDIR="$(timeout 60 "$wine" winepath -w "$work/fakes" 2>/dev/null)" \
  timeout 300 python3 "$here/smoke.py" || {
    echo "--- traxelon.exe output" >&2
    cat "$work/traxelon-output.txt" >&2 || true
    exit 1
  }
echo "== wine smoke test passed in $(( $(date +%s) - started )) s"
