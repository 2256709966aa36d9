#!/usr/bin/env bash
# Test peers from the npm registry, pinned, installed into the build folder (build/test-peers):
# the MCP example server and the MCP SDK the tests talk to. Idempotent: does nothing when the pinned
# versions are there already.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

peers=(
  "@modelcontextprotocol/server-everything@2026.8.31"
  "@modelcontextprotocol/sdk@1.32.2"
)
dir=$build_root/test-peers
stamp=$dir/installed.txt

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${peers[*]}" ] &&
   [ -f "$dir/node_modules/@modelcontextprotocol/server-everything/package.json" ]; then
  exit 0
fi
mkdir -p "$dir"
[ -f "$dir/package.json" ] || echo '{"name":"pavix-test-peers","private":true}' >"$dir/package.json"
(cd "$dir" && npm install --no-audit --no-fund --save-exact "${peers[@]}")
echo "${peers[*]}" >"$stamp"
