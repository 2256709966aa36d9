#!/usr/bin/env bash
# Benchmarks that need the Windows storage layer: small Windows executables, built optimised into
# build/windows-release and run under Wine. (The host benchmarks are the Google Benchmark executables
# in build/bench/bin.) Arguments go to the executable: the number of rounds.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
trap stop_started EXIT

release=$build_root/windows-release
# Warnings are the test build's gate; this build only times, and -O3 adds false positives of its own.
cmake -S "$repo" -B "$release" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPAVIX_WERROR=OFF >/dev/null || { rm -f "$release/build.ninja"; exit 1; }
cmake --build "$release" -j "$jobs" --target session_win_bench mcp_roundtrip_win_bench mcp_floor_win_bench \
  tcp_relay_testhelper_win pavix minimal_window_win_bench startup_win_bench session_persist_win_bench || exit 1
# A Wine prefix and wineserver of its own: the pinned restarts below never touch a test run's or a
# person's wineserver.
export PAVIX_WINEPREFIX=$release/wineprefix
start_wine_env || exit 1

echo "== session document against its file work (Windows, under Wine)"
"$repo/scripts/wine-run.sh" "$release/bin/session_win_bench.exe" "$@"

echo "== one session save of 32 windows and 512 tabs in the browser process against its bare file write"
"$repo/scripts/wine-run.sh" "$release/bin/session_persist_win_bench.exe" "$@"

echo "== MCP stdio client against the SDK's own client: 1000 sequential tools/call round trips"
echo "-- spread over the machine's CPUs"
PAVIX_BENCH_BIN=$release/bin "$repo/scripts/bench-mcp-stdio.sh" 1000 5
echo "-- each side on one CPU"
PAVIX_BENCH_BIN=$release/bin "$repo/scripts/bench-mcp-stdio.sh" 1000 5 "$(($(nproc) - 1))"

echo "== browser start-up: process start to first window shown, pavix.exe against a minimal Win32 program"
startup_root=$(mktemp -d)
(cd "$release/bin" && "$repo/scripts/wine-run.sh" startup_win_bench.exe "${1:-10}" pavix.exe \
  minimal_window_win_bench.exe "$(winepath -w "$startup_root")")
rm -rf "$startup_root"
