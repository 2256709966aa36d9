#!/usr/bin/env bash
# Starts or stops the MCP test peers for the Windows tests (a CTest fixture runs it). A Windows
# process under Wine cannot start a Linux program, so the real stdio server runs behind socat on a
# loopback port, and the tests reach it through a small relay executable.
#   mcp-test-peers.sh start <dir>   writes <dir>/stdio.port (one server process per connection)
#   mcp-test-peers.sh stop <dir>    stops what start started
set -euo pipefail
source "$(dirname "$0")/lib.sh"
action=$1
dir=$2
peers=$build_root/test-peers/node_modules
server=$peers/@modelcontextprotocol/server-everything/dist/index.js

stop() {
  if [ -f "$dir/socat.pid" ]; then
    kill "$(cat "$dir/socat.pid")" >/dev/null 2>&1 || true
    rm -f "$dir/socat.pid"
  fi
  rm -f "$dir/stdio.port"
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
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
        "EXEC:node $server stdio" </dev/null >"$dir/socat.log" 2>&1 &
  pid=$!
  sleep 0.3
  if kill -0 "$pid" 2>/dev/null; then
    echo "$pid" >"$dir/socat.pid"
    echo "$port" >"$dir/stdio.port"
    exit 0
  fi
done
echo "could not start socat for the stdio peer" >&2
exit 1
