#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the browser need. Idempotent: asks apt only
# for what is missing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
check_system

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=0
install_missing() {  # packages...
  local p missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  if [ "$updated" = 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}

install_missing \
  cmake ninja-build make g++ clang \
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
  wine wine64 xvfb \
  googletest libbenchmark-dev rapidjson-dev nlohmann-json3-dev zlib1g-dev libicu-dev \
  socat zip unzip python3 openssl chromium sqlite3
# Ghostscript and qpdf make the PDF fixtures (desktop/src/api/browser/system/testdata/pdf).
install_missing ghostscript qpdf
# scripts/run.sh --screenshot grabs the display with ImageMagick's `import`.
install_missing imagemagick
# Wine has no font for Chinese text or symbols; the Wine prefixes link these to the DejaVu fonts it
# draws the program's faces with (scripts/lib.sh, wine_font_links).
install_missing fonts-dejavu-core fonts-wqy-microhei fonts-symbola
# clang 19 with its sanitizer and libFuzzer runtimes for the host builds, and libclang 19 with its
# Python bindings for the generated parts of the engine and of our libcef.dll (scripts/libcef-stubs.py,
# scripts/libcef-defaults.py): clang 14 cannot compile or parse the CEF headers.
install_missing clang-19 libclang-rt-19-dev python3-clang-19 libclang-common-19-dev
