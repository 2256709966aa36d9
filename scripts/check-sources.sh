#!/usr/bin/env bash
# Source rules the compiler does not see. Usage: check-sources.sh <desktop folder>
#  - A header that only tests use is named *_testing.h (or *_testing_win.h), and only tests, their
#    helpers and headers, benchmarks and fuzzers include one.
#  - Product code under src/ uses the engine only through the framework's API: it names no engine::
#    internals; nothing outside the engine includes the engine's private headers (engine/src).
set -uo pipefail
root=${1:?usage: $0 <desktop folder>}
failed=0
is_test_code() {
  case "$(basename "$1")" in
    *_test.cc | *_testhelper.cc | *_testhelper_win.cc | *_bench.cc | *_fuzz.cc | *_testing.h | \
      *_testing_win.h | *_testing.cc | *_testing_*.cc) return 0 ;;
  esac
  return 1
}
while IFS= read -r -d '' f; do
  case "$(basename "$f")" in
    *_testing.h | *_testing_win.h) ;;
    *test* | *fake*)
      echo "$f: a header only tests use is named *_testing.h or *_testing_win.h"
      failed=1 ;;
  esac
done < <(find "$root" -type f -name '*.h' -not -path '*/engine/include/cef_*' -print0)
while IFS= read -r -d '' f; do
  grep -nH -E '#[[:space:]]*include[[:space:]]*"src/' "$f" && failed=1
  is_test_code "$f" && continue
  grep -nH -E 'engine::' "$f" && failed=1
  grep -nH -E '#[[:space:]]*include[[:space:]]*"[^"]*_testing(_win)?\.h"' "$f" && failed=1
done < <(find "$root/src" -type f \( -name '*.cc' -o -name '*.h' \) -print0)
if [ "$failed" = 1 ]; then
  echo "the lines above break the source rules: product code under $root/src uses only the framework's API (include/cef_*.h) and no test-only header; tests may also use the engine's testing API (include/engine_*testing*.h)" >&2
  exit 1
fi
echo "source rules hold under $root"
