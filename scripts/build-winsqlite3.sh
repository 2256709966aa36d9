#!/usr/bin/env bash
# Wine has no winsqlite3.dll. The tests and a test run of pavix.exe get one built from the pinned
# SQLite amalgamation (scripts/winsqlite3/source.lock), exporting the whole sqlite3_* interface as
# the system's DLL does. On Windows the program loads the system's own; this one is never shipped.
#   build-winsqlite3.sh --fetch     fetch and check the source only
#   build-winsqlite3.sh OUT.dll     fetch when needed, then build OUT.dll
set -euo pipefail
source "$(dirname "$0")/lib.sh"
lock=$repo/scripts/winsqlite3/source.lock
package=$(sed -n 's/^package=//p' "$lock")
version=$(sed -n 's/^version=//p' "$lock")
integrity=$(sed -n 's/^integrity=//p' "$lock")
src=$build_root/sqlite-amalgamation/$version
stamp=$src/integrity

fetch() {
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ] && [ -f "$src/sqlite3.c" ]; then return 0; fi
  local tmp
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  (cd "$tmp" && npm pack --silent "$package@$version" >/dev/null)
  local tgz=$tmp/$package-$version.tgz
  local got
  got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "$package@$version: integrity $got does not match the pinned $integrity" >&2
    return 1
  fi
  rm -rf "$src"
  mkdir -p "$src"
  tar -xzf "$tgz" -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mv "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$src/"
  echo "$integrity" >"$stamp"
}

fetch
[ "${1:-}" = "--fetch" ] && exit 0
out=${1:?usage: build-winsqlite3.sh OUT.dll | --fetch}
mkdir -p "$(dirname "$out")"
# Threadsafe, as the system's build; every SQLITE_API function is exported.
${CMAKE_C_COMPILER_LAUNCHER:-} x86_64-w64-mingw32-gcc-posix -O1 -shared -o "$out.tmp" "$src/sqlite3.c" \
  -DSQLITE_API=__declspec\(dllexport\) -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
  -static-libgcc -s -w
mv "$out.tmp" "$out"
