#!/usr/bin/env bash
# The engine's public headers (desktop/engine/include, its testing API aside) declare each class,
# method, field, function, enum, typedef, macro and include as the real CEF headers do, so that code
# that compiles on the engine compiles on CEF. Usage: check-cef-declarations.sh <CEF root>
# (a CEF distribution root: the folder that holds include/). Prints one line per difference and a
# summary line; exits 1 when there is a difference, 2 when the check cannot run.
# The differences that stand for now are listed, each group with its reason, in
# scripts/cef-declarations-known.txt: only a difference not listed there fails, and so does a
# listed one that no longer occurs (remove it from the list when it is aligned).
#
# Both header sets are parsed as mingw-w64 Windows code by libclang 19 (Debian python3-clang-19):
# Debian's default clang 14 cannot parse CEF's base/internal/cef_bind_internal.h, which leaves out
# 'typename' where C++20 allows it (clang implements that from version 16 on).
set -uo pipefail
cef_root=${1:?usage: $0 <CEF root, the folder that holds include/>}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ ! -f "$cef_root/include/cef_version.h" ]; then
  echo "$cef_root is no CEF distribution root (no include/cef_version.h)" >&2
  exit 2
fi
if [ ! -e /usr/lib/llvm-19/lib/libclang-19.so.1 ] || [ ! -f /usr/lib/python3/dist-packages/clang/cindex.py ]; then
  echo "libclang 19 and its Python bindings are missing; scripts/install-deps.sh installs them" >&2
  exit 2
fi
python3 "$repo/scripts/check-cef-declarations.py" --cef-root "$cef_root" --engine "$repo/desktop/engine" \
  --known "$repo/scripts/cef-declarations-known.txt"
rc=$?
# The helper ends with 0 or 1 by itself; anything else is a crash, not a verdict.
[ "$rc" -le 1 ] || { echo "the declaration check itself failed (exit code $rc)" >&2; exit 2; }
exit "$rc"
