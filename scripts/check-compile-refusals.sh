#!/usr/bin/env bash
# Compile-time rules: a source lists its cases in comment lines
#   // accept: <name>
#   // refuse: <name> <extended regular expression>
# and is compiled once per case with -DCASE_<name>. An accepted case must compile with no warning;
# a refused one must fail with an error line that matches its expression, so it cannot pass by
# failing for some other reason.
# Usage: check-compile-refusals.sh <C++ compiler> <source> [compiler flags...]
set -uo pipefail
cxx=${1:?usage: $0 <C++ compiler> <source> [compiler flags...]}
source=${2:?usage: $0 <C++ compiler> <source> [compiler flags...]}
shift 2
extra=("$@")

cases=$(sed -nE 's#^// (accept|refuse): ([A-Za-z0-9_]+)[[:space:]]*(.*)$#\1 \2 \3#p' "$source")
if [ -z "$cases" ]; then
  echo "$source: no '// accept:' or '// refuse:' lines"
  exit 1
fi

failed=0
count=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
while read -r kind name pattern; do
  count=$((count + 1))
  flags=(-std=c++20 -fsyntax-only -Wall -Wextra "${extra[@]}" "-DCASE_$name")
  if [ "$kind" = accept ]; then
    if "$cxx" "${flags[@]}" -Werror "$source" >"$out" 2>&1; then
      echo "ok      accept $name"
    else
      echo "FAILED  accept $name: does not compile cleanly"
      cat "$out"
      failed=1
    fi
  else
    if "$cxx" "${flags[@]}" "$source" >"$out" 2>&1; then
      echo "FAILED  refuse $name: compiles"
      failed=1
    elif grep -E 'error' "$out" | grep -qE -- "$pattern"; then
      echo "ok      refuse $name"
    else
      echo "FAILED  refuse $name: fails, but no error line matches: $pattern"
      cat "$out"
      failed=1
    fi
  fi
done <<<"$cases"
echo "$count cases, $([ "$failed" = 0 ] && echo "all as expected" || echo "some not as expected")"
exit $failed
