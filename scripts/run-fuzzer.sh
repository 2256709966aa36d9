#!/usr/bin/env bash
# Runs one libFuzzer target for CTest. The corpus grown in a run starts empty each time (the seeds
# in the repository are the only input); a crashing input is kept in the crash folder and printed,
# and the test fails.
#   run-fuzzer.sh <fuzzer> <crash dir> <corpus dir> <seed dir or ""> <libFuzzer options>...
set -uo pipefail
fuzzer=$1 crashes=$2 corpus=$3 seeds=$4
shift 4
rm -rf "$corpus"
mkdir -p "$corpus" "$crashes"
marker=$(mktemp)
"$fuzzer" "$@" -artifact_prefix="$crashes/" "$corpus" ${seeds:+"$seeds"}
rc=$?
found=$(find "$crashes" -type f -newer "$marker")
rm -f "$marker"
if [ -n "$found" ]; then
  echo "inputs that made $(basename "$fuzzer") fail, kept for reproducing ($(basename "$fuzzer") <file>):"
  while read -r f; do
    echo "$f ($(stat -c %s "$f") bytes):"
    od -A d -c "$f" | head -n 20
  done <<<"$found"
  [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"
