#!/usr/bin/env bash
# Sequential tools/call round trips to the MCP example server: our stdio client (under Wine, through
# the relay and socat) side by side with the SDK's own client (node, server started directly) and with
# the floor: a minimal Windows program that writes the same request lines through the same relay to
# the same server and reads the reply lines, with no JSON and no client. Ours over the floor is our
# client's own cost (target at most 1.2); ours over the SDK also holds Wine's pipes, the relay and TCP.
# The three run in turn for several rounds, since this machine's speed drifts between runs; the
# ratios printed are the medians of the rounds' ratios.
#   scripts/bench-mcp-stdio.sh [count] [rounds] [cpu]
#     cpu: run both sides on that one CPU (each side's processes, the wineserver, restarted for it,
#          and the servers);
#          cross-CPU wake-ups cost more than the calls themselves on a virtual machine, and our side
#          has more processes to wake.
#   Needs the Windows build (PAVIX_BENCH_BIN: its bin folder, build/windows/bin by default) and
#   scripts/install-test-peers.sh.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
count=${1:-1000}
rounds=${2:-5}
cpu=${3:-}
pin=()
[ -z "$cpu" ] || pin=(taskset -c "$cpu")
trap 'bash "$repo/scripts/mcp-test-peers.sh" stop "$peers_dir"; stop_started' EXIT
peers_dir=$build_root/mcp-peers-bench
"${pin[@]}" bash "$repo/scripts/mcp-test-peers.sh" start "$peers_dir"
[ -n "${WINEPREFIX:-}" ] || start_wine_env
if [ -n "$cpu" ]; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  start_wineserver "${pin[@]}"
fi
bin=${PAVIX_BENCH_BIN:-$build_root/windows/bin}
relay=$(winepath -w "$bin/tcp_relay_testhelper_win.exe")
port=$(cat "$peers_dir/stdio.port")
cp "$repo/scripts/mcp-sdk-roundtrip.mjs" "$build_root/test-peers/"
ms() { sed -E 's/ms=([0-9.]+).*/\1/' <<<"$1"; }
median() { sort -n | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$(ms "$1")" -v b="$(ms "$2")" 'BEGIN { printf "%.2f", a / b }'; }
sdk_ratios=()
floor_ratios=()
ours_ms=()
floor_ms=()
sdk_ms=()
for round in $(seq 1 "$rounds"); do
  ours=$("${pin[@]}" wine "$bin/mcp_roundtrip_win_bench.exe" "$count" "$relay" "$port" | tr -d '\r')
  floor=$("${pin[@]}" wine "$bin/mcp_floor_win_bench.exe" "$count" "$relay" "$port" | tr -d '\r')
  sdk=$(cd "$build_root/test-peers" && "${pin[@]}" node mcp-sdk-roundtrip.mjs "$count")
  sdk_ratios+=("$(ratio "$ours" "$sdk")")
  floor_ratios+=("$(ratio "$ours" "$floor")")
  ours_ms+=("$(ms "$ours")")
  floor_ms+=("$(ms "$floor")")
  sdk_ms+=("$(ms "$sdk")")
  echo "round $round: pavix stdio client $ours; floor $floor; sdk client $sdk;" \
       "over the floor ${floor_ratios[-1]}, over the sdk ${sdk_ratios[-1]}"
done
echo "median ratios${cpu:+ on cpu $cpu}: pavix / floor $(printf '%s\n' "${floor_ratios[@]}" | median)," \
     "pavix / sdk $(printf '%s\n' "${sdk_ratios[@]}" | median)"
name=mcp-stdio${cpu:+-one-cpu}
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
echo "result: name=$name ours_ms=$ours_median peer_ms=$(printf '%s\n' "${floor_ms[@]}" | median)" \
     "ratio=$(printf '%s\n' "${floor_ratios[@]}" | median) target=1.2"
echo "result: name=$name-vs-sdk ours_ms=$ours_median peer_ms=$(printf '%s\n' "${sdk_ms[@]}" | median)" \
     "ratio=$(printf '%s\n' "${sdk_ratios[@]}" | median)"
