#!/usr/bin/env bash
# Starts or stops the MCP test peers for the Windows tests (a CTest fixture runs it). A Windows
# process under Wine cannot start a Linux program, so the real stdio server runs behind socat on a
# loopback port, and the tests reach it through a small relay executable. The remote peers are HTTP
# servers on loopback ports: the SDK's stateless transport answering as an event stream and as plain
# JSON, and the example server's session-based HTTP mode.
#   mcp-test-peers.sh start <dir>   writes <dir>/stdio.port (one server process per connection) and
#                                   <dir>/remote-sse.port, remote-json.port, remote-session.port
#   mcp-test-peers.sh stop <dir>    stops what start started
set -euo pipefail
source "$(dirname "$0")/lib.sh"
action=$1
dir=$2
peers=$build_root/test-peers/node_modules
server=$peers/@modelcontextprotocol/server-everything/dist/index.js
remote_kinds="sse json session"

stop() {
  for name in socat $remote_kinds; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" >/dev/null 2>&1 || true
      rm -f "$dir/$name.pid"
    fi
  done
  rm -f "$dir/stdio.port" "$dir"/remote-*.port
}

# Starts one remote peer; its port goes to <dir>/remote-<kind>.port once it listens.
start_remote() {
  local kind=$1 port
  if [ "$kind" = session ]; then
    # Listens on the port it is given; a free one is picked the same way as for socat.
    port=$((20000 + RANDOM % 40000))
    PORT=$port node "$server" streamableHttp </dev/null >"$dir/session.log" 2>&1 &
    echo $! >"$dir/session.pid"
    for _ in $(seq 1 100); do
      if grep -q "listening on port" "$dir/session.log"; then
        echo "$port" >"$dir/remote-session.port"
        return 0
      fi
      kill -0 "$(cat "$dir/session.pid")" 2>/dev/null || break
      sleep 0.05
    done
  else
    # The peer imports the SDK, which resolves from the script's own folder.
    cp "$repo/scripts/mcp-remote-peer.mjs" "$build_root/test-peers/"
    node "$build_root/test-peers/mcp-remote-peer.mjs" "$kind" </dev/null >"$dir/$kind.log" 2>&1 &
    echo $! >"$dir/$kind.pid"
    for _ in $(seq 1 100); do
      port=$(head -n 1 "$dir/$kind.log")
      if [[ "$port" =~ ^[0-9]+$ ]]; then
        echo "$port" >"$dir/remote-$kind.port"
        return 0
      fi
      sleep 0.05
    done
  fi
  echo "the $kind remote MCP peer did not start:" >&2
  cat "$dir/$kind.log" >&2
  return 1
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

stop
mkdir -p "$dir"
if [ ! -f "$server" ]; then
  echo "missing $server: run scripts/install-test-peers.sh" >&2
  exit 1
fi
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  # nofork: each connection's socat becomes the server, whose input and output are the connection
  # itself, so no second copy sits between the relay and the server.
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
        "EXEC:node $server stdio,nofork" </dev/null >"$dir/socat.log" 2>&1 &
  pid=$!
  sleep 0.3
  if kill -0 "$pid" 2>/dev/null; then
    echo "$pid" >"$dir/socat.pid"
    echo "$port" >"$dir/stdio.port"
    for kind in $remote_kinds; do
      start_remote "$kind" || { stop; exit 1; }
    done
    exit 0
  fi
done
echo "could not start socat for the stdio peer" >&2
exit 1
