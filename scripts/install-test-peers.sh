#!/usr/bin/env bash
# Test peers from the npm registry, installed into the build folder (build/test-peers) exactly as
# scripts/test-peers/package-lock.json lists them: the MCP example server and the MCP SDK the tests
# talk to. Idempotent: does nothing when that lockfile is installed already.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
src=$repo/scripts/test-peers
dir=$build_root/test-peers
stamp=$dir/installed.sha256

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

# The oldest Node every locked package accepts: for each package the lowest version any of its
# alternatives ("a || b") allows, "*" allowing any.
need=$(python3 - "$src/package-lock.json" <<'PY'
import json, re, sys
best = (0, 0, 0)
for name, p in json.load(open(sys.argv[1]))["packages"].items():
    rng = (p.get("engines") or {}).get("node") if isinstance(p.get("engines"), dict) else None
    if not rng:
        continue
    lowest = None
    for alt in rng.split("||"):
        alt = alt.strip()
        if alt in ("*", ""):
            lowest = (0, 0, 0)
            continue
        m = re.fullmatch(r"(?:>=\s*|\^)?(\d+)(?:\.(\d+|\*))?(?:\.(\d+|\*))?", alt)
        if not m:
            sys.exit(f"{name}: node range {rng!r} is not understood; check it by hand")
        v = tuple(int(x) if x and x != "*" else 0 for x in m.groups())
        lowest = v if lowest is None else min(lowest, v)
    best = max(best, lowest)
print(".".join(map(str, best)))
PY
)
have=$(node -p 'process.versions.node')
if [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -n 1)" != "$need" ]; then
  echo "node $have is too old: the test peers need node $need or newer" >&2
  exit 1
fi

# The SQLite source of the test-only winsqlite3.dll (scripts/build-winsqlite3.sh).
bash "$repo/scripts/build-winsqlite3.sh" --fetch

sum=$(cat "$src/package.json" "$src/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && [ -d "$dir/node_modules" ]; then
  exit 0
fi
mkdir -p "$dir"
cp "$src/package.json" "$src/package-lock.json" "$dir/"
(cd "$dir" && npm ci --no-audit --no-fund)
echo "$sum" >"$stamp"
