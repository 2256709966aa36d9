#!/usr/bin/env bash
# Starts or stops the HTTPS peer of the engine's network tests (a CTest fixture runs it): a node
# server on a loopback port with a self-signed certificate made for this run. Windows tests trust
# exactly that certificate through a test-only setting.
#   network-test-peers.sh start <dir>   writes <dir>/tls.port and <dir>/tls.sha256
#   network-test-peers.sh stop <dir>
set -euo pipefail
source "$(dirname "$0")/lib.sh"
action=$1
dir=$2

stop() {
  if [ -f "$dir/tls.pid" ]; then
    kill "$(cat "$dir/tls.pid")" >/dev/null 2>&1 || true
    rm -f "$dir/tls.pid"
  fi
  rm -f "$dir/tls.port" "$dir/tls.sha256" "$dir/key.pem" "$dir/cert.pem"
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi
stop
mkdir -p "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
  -subj "/CN=network test peer" >/dev/null 2>&1
openssl x509 -in "$dir/cert.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' >"$dir/tls.sha256"
node "$repo/desktop/engine/testdata/tls_server.js" "$dir/key.pem" "$dir/cert.pem" "$dir/tls.port" \
  </dev/null >"$dir/tls.log" 2>&1 &
echo $! >"$dir/tls.pid"
for _ in $(seq 1 100); do
  [ -f "$dir/tls.port" ] && exit 0
  sleep 0.05
done
echo "the HTTPS test peer did not start" >&2
exit 1
