#!/usr/bin/env bash
# Builds the program as it ships when needed (build/windows-cef-release: pavix.exe built from a CEF
# distribution's headers and wrapper, with our own libcef.dll beside it) and starts the browser under
# Wine.
#   scripts/run.sh [URL]                    runs until its last window is closed
#   scripts/run.sh --screenshot FILE [URL]  waits for the first window and its page, saves a screenshot
#                                           of the display to FILE (PNG) and quits the browser normally
# The distribution is PAVIX_CEF_ROOT, else ../shared/cef beside the repository; one that brings its
# own libcef.dll runs the browser on that. The browser runs in a Wine prefix of its own
# (build/run/wineprefix); its user data directory is %LOCALAPPDATA%\Pavix inside that prefix. With
# DISPLAY set the window appears there, else on a private Xvfb display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage="usage: scripts/run.sh [--screenshot FILE] [URL]"
screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  screenshot=$(realpath -m "$2")
  shift 2
fi
case "${1:-}" in -*) echo "$usage" >&2; exit 2 ;; esac
url=${1:-}

# What this script runs, checked before the build: a missing tool would otherwise show only after it.
needed=(cmake ninja wine wineboot wineserver python3)
[ -n "${DISPLAY:-}" ] || needed+=(Xvfb)
[ -z "$screenshot" ] || needed+=(import)
missing=()
for tool in "${needed[@]}"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run: missing ${missing[*]}; scripts/install-deps.sh installs what the scripts need" >&2
  exit 1
fi

cef=$(cef_root) || exit 1
shipped=$build_root/windows-cef-release
mkdir -p "$shipped"
if ! build_windows_cef_release "$cef" >"$shipped/run-build.log" 2>&1; then
  tail -n 30 "$shipped/run-build.log" >&2
  echo "run: the build failed (full log: $shipped/run-build.log)" >&2
  exit 1
fi
pavix_exe=$shipped/bin/pavix.exe

# The window probe below comes from the optimised build of the tests' configuration, shared with
# scripts/bench.sh (lib.sh configure_windows_release).
release=$build_root/windows-release
if ! configure_windows_release; then
  echo "run: could not configure $release" >&2
  exit 1
fi
if ! cmake --build "$release" -j "$jobs" --target pavix_window_testhelper_win >"$release/run-build.log" 2>&1; then
  tail -n 30 "$release/run-build.log" >&2
  echo "run: the build failed (full log: $release/run-build.log)" >&2
  exit 1
fi

# Wine has no winsqlite3.dll: the test-only one beside pavix.exe lets a history import be tried
# (scripts/build-winsqlite3.sh, once). The browser runs without it; an import then reports that
# history cannot be read.
if ! cmake --build "$release" -j "$jobs" --target winsqlite3_for_tests >>"$release/run-build.log" 2>&1 ||
    ! cp -u "$release/bin/winsqlite3.dll" "$shipped/bin/"; then
  echo "run: no winsqlite3.dll beside pavix.exe (see $release/run-build.log); a history import will fail" >&2
fi

run_dir=$build_root/run
mkdir -p "$run_dir"
export WINEPREFIX=$run_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

xvfb_pid=""
# The prefix's wineserver ends by itself after its last program; a running browser of an earlier
# run.sh shares it, so it is never killed here.
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "run: creating the Wine prefix $WINEPREFIX" >&2
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi
wine_font_links || echo "run: could not set the font links of $WINEPREFIX" >&2
# Our own display has no window manager; a desktop's display leaves the windows to its own.
wine_managed_windows "$([ -n "$xvfb_pid" ] && echo N || echo Y)" ||
  echo "run: could not set who places the windows of $WINEPREFIX" >&2

args=()
[ -n "$url" ] && args+=("--url=$url")
probe() { wine "$release/bin/pavix_window_testhelper_win.exe" "$@" </dev/null 2>/dev/null; }

if [ -z "$screenshot" ]; then
  wine "$pavix_exe" "${args[@]}"
  exit $?
fi

wine "$pavix_exe" "${args[@]}" &
pavix_pid=$!
if ! frame=$(probe wait-shown 60000); then
  echo "run: no browser window appeared" >&2
  kill "$pavix_pid" 2>/dev/null || true
  exit 1
fi
echo "run: window shown at $frame (x y width height)" >&2
if ! probe wait-loaded 30000; then
  echo "run: the page reported no title within 30 s; taking the screenshot anyway" >&2
fi
sleep 1  # let the page and the chrome finish painting
import -window root "$screenshot"
echo "run: screenshot saved to $screenshot" >&2
probe close 30000 || echo "run: the browser window did not close" >&2
wait "$pavix_pid"
