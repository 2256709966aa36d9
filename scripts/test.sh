#!/usr/bin/env bash
# Installs what is missing, builds the Windows and host configurations and runs every test: the
# Windows ones under Wine on an Xvfb display (label "gui" for windows-opening tests), the host ones
# under AddressSanitizer and UBSan, and each fuzz target for a bounded time.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
trap stop_started EXIT

"$repo/scripts/install-deps.sh" || exit 1
"$repo/scripts/install-test-peers.sh" || exit 1
build_windows || exit 1
build_host || exit 1
build_bench || exit 1
start_wine_env

status=0
passed=0
failed=0
run_ctest() {  # dir, args...
  local dir=$1; shift
  local log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local f total
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    failed=$((failed + f))
    passed=$((passed + total - f))
  fi
  rm -f "$log"
}

run_ctest "$build_root/windows"
run_ctest "$build_root/host"

echo "tests: $passed passed, $failed failed"
exit $status
