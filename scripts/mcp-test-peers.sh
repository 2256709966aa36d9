#!/usr/bin/env bash
# Starts or stops the MCP test peers for the Windows tests (a CTest fixture runs it). A Windows
# process under Wine cannot start a Linux program, so the real stdio server is reached over a
# loopback connection, through a small relay executable. The remote peers are HTTP servers on
# loopback ports: the SDK's stateless transport answering as an event stream and as plain JSON, and
# the example server's session-based HTTP mode.
#   mcp-test-peers.sh start <dir>   writes <dir>/stdio.port (one server process per connection) and
#                                   <dir>/remote-sse.port, remote-json.port, remote-session.port
#   mcp-test-peers.sh check <dir>   fails, with their logs, when a peer did not start
#   mcp-test-peers.sh stop <dir>    stops what start started
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/scripts/peers-lib.sh"
action=$1
dir=$2
peers=$build_root/test-peers
server=$peers/node_modules/@modelcontextprotocol/server-everything/dist/index.js
names="stdio remote-sse remote-json remote-session"

case "$action" in
  stop) peers_stop "$dir" $names; exit 0 ;;
  check) peers_check "$dir"; exit ;;
esac

peers_stop "$dir" $names
mkdir -p "$dir" || exit 1
if [ ! -f "$server" ]; then
  echo "missing $server: run scripts/install-test-peers.sh" >"$dir/failed"
  cat "$dir/failed" >&2
  exit 0
fi
# These peers import the SDK, which resolves from the script's own folder.
cp "$repo/scripts/mcp-remote-peer.mjs" "$repo/scripts/mcp-stdio-server.mjs" "$peers/"
preload=(-r "$repo/scripts/listen-port.cjs")
peer_start "$dir" stdio node "$repo/scripts/mcp-stdio-peer.cjs" "$peers/mcp-stdio-server.mjs" \
  "$(dirname "$server")/server/index.js" "$dir/stdio.port"
peer_start "$dir" remote-sse node "${preload[@]}" "$peers/mcp-remote-peer.mjs" sse
peer_start "$dir" remote-json node "${preload[@]}" "$peers/mcp-remote-peer.mjs" json
PORT=0 peer_start "$dir" remote-session node "${preload[@]}" "$server" streamableHttp
for name in $names; do
  peer_wait "$dir" "$name" || true
done
# A peer that did not start fails the tests that need it and the check step, not the others.
[ ! -f "$dir/failed" ] || cat "$dir/failed" >&2
exit 0
