#!/usr/bin/env bash
# Every benchmark, side by side with its peer or floor, in one run:
# - the Windows benchmarks: small Windows executables, built optimised into build/windows-release and
#   run under Wine (argument: their number of rounds);
# - the host benchmarks: the Google Benchmark executables of build/bench/bin.
# Every figure of the run (benchmark, our time, the peer's or floor's time, the ratio, its target,
# the CPU count and load average at the start) is added to build/bench-results.json, which keeps
# every run; a one-line summary per benchmark ends the output.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

results=$build_root/bench-results.json
log=$build_root/bench-run.log
host_results=$build_root/bench-host-results
cpus=$(nproc)
load=$(cut -d' ' -f1-3 /proc/loadavg)

run_all() {
  trap stop_started EXIT
  local failed=0
  echo "== $(date -u '+%F %T') UTC, $cpus CPUs, load average $load"
  local release=$build_root/windows-release
  configure_windows_release || return 1
  cmake --build "$release" -j "$jobs" --target session_win_bench mcp_roundtrip_win_bench mcp_floor_win_bench \
    tcp_relay_testhelper_win minimal_window_win_bench startup_win_bench session_persist_win_bench \
    exit_win_bench >"$release/bench-build.log" 2>&1 || { tail -n 30 "$release/bench-build.log"; return 1; }
  build_bench >"$build_root/bench-build.log" 2>&1 || { tail -n 30 "$build_root/bench-build.log"; return 1; }
  # Start-up and exit are timed on the program as it ships: pavix.exe on libcef.dll.
  local cef shipped
  cef=$(cef_root) || return 1
  build_windows_cef_release "$cef" >"$build_root/bench-build-shipped.log" 2>&1 ||
    { tail -n 30 "$build_root/bench-build-shipped.log"; return 1; }
  # A Wine prefix and wineserver of its own: the pinned restarts below never touch a test run's or a
  # person's wineserver.
  export PAVIX_WINEPREFIX=$release/wineprefix
  start_wine_env || return 1
  shipped=$(winepath -w "$build_root/windows-cef-release/bin/pavix.exe")

  echo "== session document against its file work (Windows, under Wine)"
  "$repo/scripts/wine-run.sh" "$release/bin/session_win_bench.exe" "$@" || failed=1

  echo "== one session save of 32 windows and 512 tabs in the browser process against the store's required file work"
  "$repo/scripts/wine-run.sh" "$release/bin/session_persist_win_bench.exe" "$@" || failed=1

  echo "== MCP stdio client against the SDK's own client: 1000 sequential tools/call round trips"
  echo "-- spread over the machine's CPUs"
  PAVIX_BENCH_BIN=$release/bin "$repo/scripts/bench-mcp-stdio.sh" 1000 5 || failed=1
  echo "-- each side on one CPU"
  PAVIX_BENCH_BIN=$release/bin "$repo/scripts/bench-mcp-stdio.sh" 1000 5 "$((cpus - 1))" || failed=1

  echo "== browser start-up: process start to first window shown, pavix.exe against a minimal Win32 program"
  local startup_root
  startup_root=$(mktemp -d)
  (cd "$release/bin" && "$repo/scripts/wine-run.sh" startup_win_bench.exe "${1:-10}" "$shipped" \
    minimal_window_win_bench.exe "$(winepath -w "$startup_root")") || failed=1
  rm -rf "$startup_root"

  echo "== browser exit: the app menu's Exit to the process end, 30 restored tabs against 1"
  local exit_root
  exit_root=$(mktemp -d)
  (cd "$release/bin" && "$repo/scripts/wine-run.sh" exit_win_bench.exe "${1:-5}" "$shipped" \
    "$(winepath -w "$exit_root")") || failed=1
  rm -rf "$exit_root"

  echo "== host benchmarks (Google Benchmark)"
  rm -rf "$host_results"
  mkdir -p "$host_results"
  local bench
  for bench in "$build_root"/bench/bin/*_bench; do
    [ -x "$bench" ] || continue
    echo "-- $(basename "$bench")"
    "$bench" --benchmark_out="$host_results/$(basename "$bench").json" --benchmark_out_format=json || failed=1
  done
  # A benchmark that fails leaves its figures out; the run then fails, after the others have run.
  return "$failed"
}

# What the benchmarks need, as for the tests: the Debian packages and the MCP peers of the SDK.
check_system || exit 1
"$repo/scripts/install-deps.sh" || exit 1
"$repo/scripts/install-test-peers.sh" || exit 1
mkdir -p "$build_root"
run_all "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
python3 "$repo/scripts/bench-results.py" "$log" "$host_results" "$results" "$cpus" "$load"
exit "$status"
