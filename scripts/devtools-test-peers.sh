#!/usr/bin/env bash
# Starts or stops the peers of the DevTools proxy tests (a CTest fixture runs it): headless Chromium
# with its remote-debugging port on a port the system picks, and a DevTools client
# (puppeteer-core from the test peers) that the Windows tests drive over loopback.
#   devtools-test-peers.sh start <dir>   writes <dir>/cdp.port and <dir>/client.port
#   devtools-test-peers.sh check <dir>   fails, with the logs, when a peer did not start
#   devtools-test-peers.sh stop <dir>
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/scripts/peers-lib.sh"
action=$1
dir=$2

case "$action" in
  stop) peers_stop "$dir" cdp client; rm -rf "$dir/profile"; exit 0 ;;
  check) peers_check "$dir"; exit ;;
esac
peers_stop "$dir" cdp client
rm -rf "$dir/profile"
mkdir -p "$dir" || exit 1
chromium=${PAVIX_CHROMIUM:-/usr/bin/chromium}
# Chromium writes the port it got into DevToolsActivePort of its profile; the wrapper hands it on
# and takes Chromium down with it. Root in a container has no user namespaces for the sandbox.
peer_start "$dir" cdp bash -c '
  "$1" --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
       --remote-debugging-port=0 --user-data-dir="$2" about:blank &
  pid=$!
  trap "kill $pid 2>/dev/null; exit 0" TERM
  for _ in $(seq 1 400); do
    [ -s "$2/DevToolsActivePort" ] && { head -n 1 "$2/DevToolsActivePort" >"$PAVIX_PORT_FILE"; break; }
    kill -0 $pid 2>/dev/null || exit 1
    sleep 0.05
  done
  wait $pid' cdp "$chromium" "$dir/profile"
peer_start "$dir" client node "$repo/desktop/src/api/browser/assistant/testdata/devtools_client.mjs" \
  "$build_root/test-peers/node_modules"
peer_wait "$dir" cdp || cat "$dir/failed" >&2
peer_wait "$dir" client || cat "$dir/failed" >&2
exit 0
