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
summary_counts() {  # log -> "failed total" from ctest's closing line, or nothing
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1 |
    sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/'
}

run_ctest() {  # dir, args...
  local dir=$1; shift
  local log counts f total
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  counts=$(summary_counts "$log")
  if [ "$rc" -ne 0 ] && [ -n "$counts" ]; then
    # A test that fails once and passes alone is reported by name, not hidden: the machine is
    # shared and Wine under load can miss a deadline. A test that fails twice fails the run.
    local first_failures
    first_failures=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true)
    echo "re-running the failed tests once, one at a time:"
    (cd "$dir" && ctest --output-on-failure --rerun-failed -j 1) 2>&1 | tee "$log"
    if [ "${PIPESTATUS[0]}" -eq 0 ]; then
      echo "FLAKY (failed, then passed alone):"
      echo "$first_failures"
      f=0
      total=${counts#* }
    else
      f=$(summary_counts "$log"); f=${f% *}
      total=${counts#* }
      status=1
    fi
  else
    [ "$rc" -eq 0 ] || status=1
    f=${counts% *}
    total=${counts#* }
  fi
  if [ -n "$counts" ]; then
    failed=$((failed + f))
    passed=$((passed + total - f))
  fi
  rm -f "$log"
}

run_ctest "$build_root/windows"
run_ctest "$build_root/host"

echo "tests: $passed passed, $failed failed"
exit $status
