#!/usr/bin/env bash
# Runs a Windows executable under Wine (CTest's cross-compiling emulator). The prefix lives beside the
# executable's build folder: <build>/wineprefix, <build>/bin/x.exe. A test that CTest gave a display
# slot (resource "displays") runs on that slot's display, prefix and wineserver.
set -u
exe=$1
shift
build=$(cd "$(dirname "$exe")/.." && pwd)
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  slot=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}
  slot=${slot%%,*}
  if ! read -r DISPLAY WINEPREFIX <"$build/display-slots/$slot"; then
    echo "wine-run: display slot $slot is not set up ($build/display-slots/$slot)" >&2
    exit 1
  fi
  export DISPLAY WINEPREFIX
elif [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX="$build/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No debugger on a crash: it would wait forever for someone to attach.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winedbg.exe=d"}

# The test main creates this file first thing, so that a test executable that ends without it is one
# that never started.
started=$(mktemp)
rm -f "$started"
trap 'rm -f "$started"' EXIT
export PAVIX_STARTED_FILE="Z:$started"

run() {
  local t0 t1
  t0=$(date +%s%N)
  wine "$exe" "$@"
  rc=$?
  t1=$(date +%s%N)
  elapsed=$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.2f", n / 1e9 }')
}

run "$@"
# Only the test executables (the test main) create the file.
if [ "$rc" -ne 0 ] && [[ "$exe" == *_tests.exe ]] && [ ! -e "$started" ]; then
  # Wine itself failed before the program's main ran: say so with what Wine reports, and start it
  # once more with Wine's error messages on.
  echo "wine-run: $(basename "$exe") never started: wine exited with code $rc after ${elapsed} s" \
       "(DISPLAY=${DISPLAY:-unset}, WINEPREFIX=$WINEPREFIX); starting it once more with Wine's errors shown" >&2
  export WINEDEBUG=-all,err+all
  run "$@"
  if [ ! -e "$started" ]; then
    echo "wine-run: $(basename "$exe") did not start the second time either (exit code $rc after ${elapsed} s)" >&2
  fi
fi
if [ "$rc" -ne 0 ]; then
  printf "wine-run: %s exited with code %d after %s s\n" "$(basename "$exe")" "$rc" "$elapsed" >&2
fi
exit "$rc"
