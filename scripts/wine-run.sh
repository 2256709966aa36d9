#!/usr/bin/env bash
# Runs a Windows executable under Wine with the build's prefix (CTest's cross-compiling emulator).
# The prefix lives beside the executable's build folder: <build>/wineprefix, <build>/bin/x.exe.
set -u
exe=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  build=$(cd "$(dirname "$exe")/.." && pwd)
  export WINEPREFIX="$build/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No debugger on a crash: it would wait forever for someone to attach.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winedbg.exe=d"}
exec wine "$exe" "$@"
