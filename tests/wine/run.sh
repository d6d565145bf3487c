#!/usr/bin/env bash
# Smoke test of the Windows product under Wine: builds the windows preset when the executables
# are missing or stale, makes a throw-away Wine prefix, runs the platform checks
# (platform_check.exe) and then traxelon.exe itself over HTTP and on its own display (smoke.py),
# then each further Wine test module beside it (wine_*.py), in the same prefix; the setup program
# and portable zip (the installer target) are built for wine_installer.py.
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
xvfb="$(command -v Xvfb || true)"
[ -n "$xvfb" ] || unavailable "no Xvfb, the display Wine's windows need (apt-get install xvfb)"

# The build tool decides what is stale; an up-to-date tree costs a second.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  if [ "$build_dir" = "$source_dir/build/windows" ]; then
    (cd "$source_dir" && cmake --preset windows)
  else
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release
  fi
fi
targets=(traxelon platform_check fake_opener window_probe hold_file fake_webview fake_webview_bare webview_check mouse_probe)
# The setup and the portable zip (wine_installer.py) need Debian's nsis.
if command -v makensis >/dev/null; then
  targets+=(installer)
elif [ -n "${TX_REQUIRE_WINE:-}" ]; then
  echo "wine smoke test FAILED: no makensis for the setup program (apt-get install nsis)" >&2
  exit 1
else
  echo "no makensis: the setup program is not built and its test is skipped (apt-get install nsis)"
fi
cmake --build "$build_dir" -j2 --target "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/tx-wine.XXXXXX")"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No menu entries on the host for the shortcuts the setup test makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY
# A runtime folder of the developer's own would put the embedded window in front of the smoke test.
unset WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the tray icon and the app windows need one. Xvfb picks a free display
# number and writes it to the descriptor given.
"$xvfb" -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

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
TX_WINE="$wine" TX_EXE="$build_dir/traxelon.exe" TX_WORK="$work" TX_FAKES="$work/fakes" \
  TX_FAKE_BROWSER="$build_dir/tests/wine/fake_opener.exe" TX_PROBE="$build_dir/tests/wine/window_probe.exe" \
  TX_MOUSE_PROBE="$build_dir/tests/wine/mouse_probe.exe" \
  TX_FAKE_WINDIR="$(timeout 60 "$wine" winepath -w "$work/fakes" 2>/dev/null)" \
  timeout 900 bash -c 'cd "$1" && exec python3 -m unittest -v smoke $(ls wine_*.py 2>/dev/null | sed "s/\.py$//")' _ "$here" || {
    echo "--- traxelon.exe output" >&2
    cat "$work/traxelon-output.txt" >&2 || true
    exit 1
  }
echo "== wine smoke test passed in $(( $(date +%s) - started )) s"
