#!/usr/bin/env bash
# Sequential tools/call round trips to the MCP example server: our stdio client (under Wine, through
# the relay and socat) side by side with the SDK's own client (node, server started directly).
#   scripts/bench-mcp-stdio.sh [count]    needs the Windows build (PAVIX_BENCH_BIN: its bin folder,
#                                          build/windows/bin by default) and scripts/install-test-peers.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
count=${1:-1000}
trap 'bash "$repo/scripts/mcp-test-peers.sh" stop "$peers_dir"; stop_started' EXIT
peers_dir=$build_root/mcp-peers-bench
bash "$repo/scripts/mcp-test-peers.sh" start "$peers_dir"
[ -n "${WINEPREFIX:-}" ] || start_wine_env
bin=${PAVIX_BENCH_BIN:-$build_root/windows/bin}
ours=$(wine "$bin/mcp_roundtrip_testhelper_win.exe" "$count" \
       "$(winepath -w "$bin/tcp_relay_testhelper_win.exe")" "$(cat "$peers_dir/stdio.port")" | tr -d '\r')
cp "$repo/scripts/mcp-sdk-roundtrip.mjs" "$build_root/test-peers/"
sdk=$(cd "$build_root/test-peers" && node mcp-sdk-roundtrip.mjs "$count")
echo "pavix stdio client: $ours"
echo "sdk client:         $sdk"
a=$(sed -E 's/ms=([0-9.]+).*/\1/' <<<"$ours")
b=$(sed -E 's/ms=([0-9.]+).*/\1/' <<<"$sdk")
echo "ratio (pavix / sdk): $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
