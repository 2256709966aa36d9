#!/usr/bin/env bash
# Installs what is missing, builds the Windows and host configurations and runs every test: the
# Windows ones under Wine on Xvfb displays (label "gui" for windows-opening tests), the host ones
# under AddressSanitizer and UBSan, and each fuzz target for a bounded time. Every test runs once: a
# test that fails fails the run. Every build compiles against a CEF distribution's headers
# (PAVIX_CEF_ROOT, or ../shared/cef beside the repository); the product is also built against the
# real framework, a compile or link error there counting as one failure, and so is our own
# libcef.dll: the tests that start pavix.exe run that build's on it, with the Windows ones.
# The optimised build of the product, the program as it ships, is checked to take the framework from
# libcef.dll alone.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
trap stop_started EXIT

check_system || exit 1
"$repo/scripts/install-deps.sh" || exit 1
"$repo/scripts/install-test-peers.sh" || exit 1
cef=$(cef_root) || exit 1
build_windows || exit 1
build_host || exit 1
build_bench || exit 1
cef_failed=0
echo "== the product against the real CEF in $cef (build/windows-cef), and our libcef.dll it is tested on"
build_windows_cef "$cef" || cef_failed=1
echo "== its pavix.exe optimised, as it ships (build/windows-cef-release)"
build_windows_cef_release "$cef" pavix || cef_failed=1
start_wine_env || exit 1

status=0
passed=0
failed=0
summary_counts() {  # log -> "failed total" from ctest's closing line, or nothing
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1 |
    sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/'
}

run_ctest() {  # name, dir, extra ctest args...
  local name=$1 dir=$2 log counts
  shift 2
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" \
     --output-junit "$dir/ctest-results.xml" $(ctest_resource_args "$dir") "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  counts=$(summary_counts "$log")
  if [ -z "$counts" ]; then
    echo "$name: ctest ended (exit code $rc) without its summary line"
    status=1
    failed=$((failed + 1))
  else
    [ "$rc" -eq 0 ] || status=1
    failed=$((failed + ${counts% *}))
    passed=$((passed + ${counts#* } - ${counts% *}))
  fi
  rm -f "$log"
}

run_started=$(mktemp)
run_ctest windows "$build_root/windows"
if [ "$cef_failed" = 0 ]; then
  run_ctest windows-cef "$build_root/windows-cef"
  # Of the shipped program only its import table: everything else is tested in the debug build.
  run_ctest windows-cef-release "$build_root/windows-cef-release" -R '^libcef\.imports$'
fi
run_ctest host "$build_root/host"
crashes=$(find "$build_root/host/fuzz-crashes" -type f -newer "$run_started" 2>/dev/null)
rm -f "$run_started"
if [ -n "$crashes" ]; then
  echo "fuzz inputs that crashed in this run:"
  echo "$crashes"
  status=1
fi

if [ "$cef_failed" = 1 ]; then
  echo "windows-cef: the product does not compile or link against the real CEF in $cef (the build output above names the errors)"
  status=1
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
exit $status
