#!/usr/bin/env bash
# Product code uses the engine only through the framework's API. Tests, their helpers and
# headers (*_testing*.h), benchmarks and fuzzers may also use the engine's testing API; nothing
# outside the engine includes its private headers (desktop/engine/src).
# Usage: check-engine-api-use.sh <desktop/src folder>
set -uo pipefail
root=${1:?usage: $0 <desktop/src folder>}
failed=0
while IFS= read -r -d '' f; do
  name=$(basename "$f")
  case "$name" in
    *_test.cc | *_testhelper.cc | *_testhelper_win.cc | *_bench.cc | *_fuzz.cc | *_testing.h | \
      *_testing_*.h | *_testing.cc | *_testing_*.cc) test_code=1 ;;
    *) test_code=0 ;;
  esac
  if grep -nH -E '#[[:space:]]*include[[:space:]]*"src/' "$f"; then
    failed=1
  fi
  if [ "$test_code" = 0 ] && grep -nH -E 'engine::|engine_testing' "$f"; then
    failed=1
  fi
done < <(find "$root" -type f \( -name '*.cc' -o -name '*.h' \) -print0)
if [ "$failed" = 1 ]; then
  echo "the lines above use engine internals: product code under $root uses only the framework's API (include/cef_*.h), tests also the engine's testing API (include/engine_testing*.h)" >&2
  exit 1
fi
echo "product code under $root uses only the framework's API"
