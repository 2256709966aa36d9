#!/usr/bin/env bash
# Starts or stops the HTTPS peer of the engine's network tests (a CTest fixture runs it): a node
# server on a loopback port with a self-signed certificate made for this run. Windows tests trust
# exactly that certificate through a test-only setting.
#   network-test-peers.sh start <dir>   writes <dir>/tls.port and <dir>/tls.sha256
#   network-test-peers.sh check <dir>   fails, with its log, when the peer did not start
#   network-test-peers.sh stop <dir>
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$repo/scripts/peers-lib.sh"
action=$1
dir=$2

case "$action" in
  stop) peers_stop "$dir" tls; rm -f "$dir/tls.sha256" "$dir/key.pem" "$dir/cert.pem"; exit 0 ;;
  check) peers_check "$dir"; exit ;;
esac
peers_stop "$dir" tls
rm -f "$dir/tls.sha256"
mkdir -p "$dir" || exit 1
if ! openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
       -subj "/CN=network test peer" >"$dir/tls.log" 2>&1; then
  { echo "could not make the test certificate:"; cat "$dir/tls.log"; } >"$dir/failed"
  cat "$dir/failed" >&2
  exit 0
fi
openssl x509 -in "$dir/cert.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' >"$dir/tls.sha256"
peer_start "$dir" tls node "$repo/desktop/engine/testdata/tls_server.js" "$dir/key.pem" "$dir/cert.pem" "$dir/tls.port"
peer_wait "$dir" tls || cat "$dir/failed" >&2
exit 0
