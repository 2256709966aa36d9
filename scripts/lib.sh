# Shared by the build, test and run scripts. Sourced, not run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${PAVIX_BUILD_DIR:-$repo/build}
jobs=${PAVIX_JOBS:-$(nproc)}
# Window tests each take one display of their own, with its own Wine prefix and wineserver.
displays=${PAVIX_DISPLAYS:-4}

# The releases the scripts know the package names of.
supported_debian="12"
check_system() {
  local id="" version="" name=""
  if [ -r /etc/os-release ]; then
    id=$(. /etc/os-release && echo "${ID:-}")
    version=$(. /etc/os-release && echo "${VERSION_ID:-}")
    name=$(. /etc/os-release && echo "${PRETTY_NAME:-}")
  fi
  if [ "$id" != debian ] || [[ " $supported_debian " != *" $version "* ]]; then
    echo "this system is '${name:-unknown}'; the scripts support Debian $supported_debian (bookworm) on x86-64 only" >&2
    return 1
  fi
  if [ "$(uname -m)" != x86_64 ]; then
    echo "this machine is $(uname -m); the scripts support Debian $supported_debian on x86-64 only" >&2
    return 1
  fi
}

# A compiler cache when the machine has one: worktrees and repeated clean builds then share objects.
# The paths are hashed relative to the checkout, so two checkouts hit the same entries.
compiler_launcher_args=()
if command -v ccache >/dev/null 2>&1 && [ "${PAVIX_CCACHE:-1}" != 0 ]; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$repo} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  compiler_launcher_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Configures build/<name> with these arguments when it has no build files yet.
configure() {  # name, extra cmake args...
  local dir=$build_root/$1; shift
  [ ! -f "$dir/build.ninja" ] || return 0
  cmake -S "$repo" -B "$dir" -G Ninja "${compiler_launcher_args[@]}" "$@" >/dev/null || { rm -f "$dir/build.ninja"; return 1; }
}
configure_and_build() {  # name, extra cmake args...
  configure "$@" && cmake --build "$build_root/$1" -j "$jobs"
}

build_windows() {
  # The engine, the product and the tests compile against the distribution's headers
  # (PAVIX_REAL_HEADERS, cmake/PavixRealHeaders.cmake), and the relaunch test starts the
  # real-framework build's pavix.exe (build_windows_cef builds it), the program as it ships.
  local root dll_pavix dir=$build_root/windows
  root=$(cef_root) || return 1
  dll_pavix=$build_root/windows-cef/bin/pavix.exe
  forget_other_configuration "$dir" "PAVIX_DLL_PAVIX:FILEPATH=$dll_pavix" "PAVIX_REAL_HEADERS:BOOL=ON" \
    "PAVIX_CEF_ROOT:PATH=$root"
  configure_and_build windows -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=Debug \
    -DPAVIX_DLL_PAVIX="$dll_pavix" -DPAVIX_REAL_HEADERS=ON -DPAVIX_CEF_ROOT="$root"
}
# A build folder configured with other values than these cache entries ("NAME:TYPE=value") is
# configured anew, nothing of the other distribution kept.
forget_other_configuration() {  # dir, entries...
  local dir=$1 entry; shift
  [ -f "$dir/CMakeCache.txt" ] || return 0
  for entry in "$@"; do
    if ! grep -qxF "$entry" "$dir/CMakeCache.txt"; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles" "$dir/build.ninja"
      return 0
    fi
  done
}

# The optimised Windows build (build/windows-release) that scripts/run.sh and scripts/bench.sh build
# their targets in, configured when needed, on the distribution's headers as build_windows. GCC 12's
# optimiser warns falsely inside the standard library there, and -O3 adds false positives of its own:
# warnings do not stop it (the debug build keeps them fatal).
configure_windows_release() {
  local root
  root=$(cef_root) || return 1
  forget_other_configuration "$build_root/windows-release" "PAVIX_REAL_HEADERS:BOOL=ON" "PAVIX_CEF_ROOT:PATH=$root"
  configure windows-release -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DPAVIX_WERROR=OFF -DPAVIX_REAL_HEADERS=ON -DPAVIX_CEF_ROOT="$root"
}
# The host builds compile natively against the distribution's Linux headers, with clang 19: clang 14
# cannot compile those headers.
build_host() { build_native host -DCMAKE_BUILD_TYPE=Debug; }
build_bench() { build_native bench; }
build_native() {  # host|bench, extra cmake args...
  local mode=$1 root; shift
  root=$(cef_root) || return 1
  forget_other_configuration "$build_root/$mode" "PAVIX_CEF_ROOT:PATH=$root" \
    "CMAKE_CXX_COMPILER:STRING=$(command -v clang++-19)"
  configure_and_build "$mode" -DCMAKE_CXX_COMPILER="$(command -v clang++-19)" -DCMAKE_C_COMPILER="$(command -v clang-19)" -DPAVIX_HOST_MODE="$mode" \
    -DPAVIX_CEF_ROOT="$root" "$@"
}

# The CEF distribution every build compiles against: PAVIX_CEF_ROOT, else ../shared/cef beside the
# repository; with neither, a message and failure.
cef_root() {
  if [ -n "${PAVIX_CEF_ROOT:-}" ]; then
    realpath -m "$PAVIX_CEF_ROOT"
  elif [ -d "$repo/../shared/cef" ]; then
    realpath "$repo/../shared/cef"
  else
    echo "a CEF distribution is needed: set PAVIX_CEF_ROOT or put one at ../shared/cef" >&2
    return 1
  fi
}

# The product compiled and linked against a real CEF distribution (build/windows-cef), with our own
# libcef.dll.
build_windows_cef() {  # distribution root
  # On past a file that fails, so that one run names every file that does not compile.
  configure_windows_cef windows-cef Debug "$1" && cmake --build "$build_root/windows-cef" -j "$jobs" -- -k 0
}

# The same optimised (build/windows-cef-release): the program as it ships, pavix.exe with our
# libcef.dll beside it (none when the distribution brings its own). It only times and runs, so
# warnings do not stop it: GCC 12's optimiser warns falsely inside the standard library (the debug
# builds keep them fatal).
build_windows_cef_release() {  # distribution root, targets (default: pavix and libcef.dll)
  local root=$1
  shift
  [ $# -gt 0 ] || set -- pavix libcef
  configure_windows_cef windows-cef-release Release "$root" -DPAVIX_WERROR=OFF &&
    cmake --build "$build_root/windows-cef-release" -j "$jobs" --target "$@"
}

configure_windows_cef() {  # folder name, build type, distribution root, extra cmake args...
  local name=$1 type=$2 root=$3
  shift 3
  forget_other_configuration "$build_root/$name" "PAVIX_CEF_ROOT:PATH=$root"
  configure "$name" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE="$type" \
    -DPAVIX_CEF_ROOT="$root" "$@"
}

started_pids=()
started_prefixes=()
stop_started() {
  local p
  # Only the wineservers this shell started: one that already ran belongs to someone else.
  for p in "${started_prefixes[@]}"; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true; done
  for p in "${started_pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  started_prefixes=()
  started_pids=()
}

# Starts an Xvfb display and sets display_name (":N"). Xvfb picks a free number itself and writes
# it once it accepts connections.
start_display() {
  local fifo number="" pid
  display_name=""
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" >/dev/null 2>"$fifo.log" &
  pid=$!
  # The read ends with Xvfb's number, or empty when Xvfb exits (or says nothing for 20 s).
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if ! [[ "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$pid" 2>/dev/null; then
    echo "the Xvfb display did not come up:" >&2
    cat "$fifo.log" >&2
    rm -f "$fifo.log"
    kill "$pid" >/dev/null 2>&1 || true
    return 1
  fi
  rm -f "$fifo.log"
  started_pids+=("$pid")
  display_name=":$number"
}

# Font linking as a Windows installation has it: Wine's prefixes link the UI fonts to Windows' CJK
# and symbol fonts, which Wine does not have, so Chinese text drew as boxes. Wine draws the
# program's faces (Tahoma, Segoe UI, Courier New) with the DejaVu fonts; those get links to the fonts
# scripts/install-deps.sh installs. (A link on a face that is not installed would make Wine draw that
# face with the linked font itself.) The program draws its own text through Uniscribe with font
# fallback, so that emoji outside the Basic Multilingual Plane stay whole (GDI's text calls draw each
# UTF-16 half on its own). Wine's Uniscribe takes the fallback font of a script from
# Software\Wine\Uniscribe\Fallback, a value named by the script's tag in hex ("0" for characters
# outside the BMP, which have none by default; 696e6168 "hani" Han, 616e616b "kana" kana, whose
# defaults are Windows fonts Wine lacks): they get the same fonts as the links. Idempotent; the
# registry changes in the prefix's running wineserver, so new processes see it.
wine_font_links_applied() {
  grep -q '^"DejaVu Sans"=str(7):"wqy-microhei\.ttc,' "$WINEPREFIX/system.reg" 2>/dev/null &&
    grep -q '^"0"="Symbola"' "$WINEPREFIX/user.reg" 2>/dev/null &&
    grep -q '^"616e616b"="WenQuanYi Micro Hei"' "$WINEPREFIX/user.reg" 2>/dev/null
}
wine_font_links() {
  wine_font_links_applied && return 0
  local reg
  reg=$(mktemp --suffix=.reg)
  python3 - "$reg" <<'PY' || { rm -f "$reg"; return 1; }
import sys
linked = ["wqy-microhei.ttc,WenQuanYi Micro Hei", "Symbola_hint.ttf,Symbola"]
faces = [family + style for family in ("DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif")
         for style in ("", " Bold", " Oblique", " Bold Oblique", " Italic", " Bold Italic")]
data = ("\0".join(linked) + "\0\0").encode("utf-16-le")
value = ",".join("%02x" % b for b in data)
with open(sys.argv[1], "w", encoding="utf-16") as f:
    f.write("Windows Registry Editor Version 5.00\r\n\r\n")
    f.write("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n")
    for face in faces:
        f.write('"%s"=hex(7):%s\r\n' % (face, value))
    f.write("\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Uniscribe\\Fallback]\r\n")
    f.write('"0"="Symbola"\r\n"696e6168"="WenQuanYi Micro Hei"\r\n"616e616b"="WenQuanYi Micro Hei"\r\n')
PY
  wine regedit /S "$(winepath -w "$reg")" </dev/null >/dev/null 2>&1
  local rc=$?
  rm -f "$reg"
  return $rc
}

# Who places and sizes the windows: N, Wine itself, for our Xvfb displays, which have no window
# manager (left to a manager that is not there, a maximized window kept its X size while the program
# laid it out for the maximized one, the right of the chrome off the display, and every destroyed
# top-level window waited 2 s for a withdrawal that never came); Y, Wine's default, leaves them to the
# window manager of a desktop. Idempotent, like the font links.
wine_managed_windows() {  # Y|N
  grep -q "^\"Managed\"=\"$1\"" "$WINEPREFIX/user.reg" 2>/dev/null && return 0
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$1" /f </dev/null >/dev/null 2>&1
}

wine_env_vars() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# A Wine prefix (PAVIX_WINEPREFIX, or one inside the Windows build folder), an Xvfb display and one
# persistent wineserver; and for window tests, display slots: each an Xvfb display with its own
# copy of the prefix and its own wineserver, so that two window tests never share focus, the
# foreground window or the clipboard. CTest hands the slots out (ctest_resource_args).
start_wine_env() {
  wine_env_vars
  export WINEPREFIX=${PAVIX_WINEPREFIX:-$build_root/windows/wineprefix}
  start_display || return 1
  export DISPLAY=$display_name
  local fresh=0
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    fresh=1
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "could not create the Wine prefix $WINEPREFIX" >&2
    return 1
  fi
  start_wineserver || return 1
  wine_font_links || echo "could not set the font links of $WINEPREFIX" >&2
  wine_managed_windows N || echo "could not let Wine place the windows of $WINEPREFIX" >&2
  [ -z "${PAVIX_WINEPREFIX:-}" ] || return 0
  start_display_slots "$fresh"
}

# Display slots for window tests (see start_wine_env): <windows build>/display-slots/<n> holds slot
# n's display and prefix, spec.json is CTest's resource file; windows-cef/display-slots links there.
# A slot's prefix is a copy of the main one (hard links for the files, own copies of the registry,
# which wineserver rewrites), made once.
start_display_slots() {  # 1 when the main prefix was just made
  local dir=$build_root/windows/display-slots i prefix ids=() waits=()
  rm -rf "$dir"
  mkdir -p "$dir"
  for i in $(seq 0 $((displays - 1))); do
    prefix=$build_root/windows/wineprefix-slot$i
    if [ "$1" = 1 ] || [ ! -f "$prefix/.complete" ]; then
      rm -rf "$prefix"
      cp -al "$WINEPREFIX" "$prefix" || return 1
      for f in "$prefix"/*.reg; do cp --remove-destination "$WINEPREFIX/$(basename "$f")" "$f"; done
      touch "$prefix/.complete"
    fi
    start_display || return 1
    echo "$display_name $prefix" >"$dir/$i"
    (
      export WINEPREFIX=$prefix DISPLAY=$display_name
      if wineserver -p >/dev/null 2>&1 </dev/null; then echo "$prefix" >"$dir/$i.started"; fi
      wine cmd /c exit </dev/null >/dev/null 2>&1 || true
      # A slot copied before the links reached the main prefix's registry file.
      wine_font_links || echo "could not set the font links of $prefix" >&2
      wine_managed_windows N || echo "could not let Wine place the windows of $prefix" >&2
      start_desktop_keeper
    ) &
    waits+=($!)
    ids+=("{\"id\": \"$i\"}")
  done
  wait "${waits[@]}"
  for i in $(seq 0 $((displays - 1))); do
    [ ! -f "$dir/$i.started" ] || started_prefixes+=("$(cat "$dir/$i.started")")
  done
  local IFS=,
  cat >"$dir/spec.json" <<JSON
{"version": {"major": 1, "minor": 0}, "local": [{"displays": [${ids[*]}]}]}
JSON
  # The real-framework build's window tests take the same slots: scripts/wine-run.sh and
  # ctest_resource_args look for them in the build folder of the test.
  mkdir -p "$build_root/windows-cef" && ln -sfn "$dir" "$build_root/windows-cef/display-slots"
}

# Extra ctest arguments for a build folder: the display slots, when there are any.
ctest_resource_args() {  # dir
  if [ -f "$1/display-slots/spec.json" ]; then echo "--resource-spec-file $1/display-slots/spec.json"; fi
}

# A persistent wineserver for $WINEPREFIX; arguments, if any, are a command to start it under (such
# as taskset). The first Windows program starts Wine's background services, which inherit its
# standard output and live as long as the wineserver: start them here with nothing attached, or a
# test runner reading a test's output would wait for them forever.
start_wineserver() {
  local rc=0
  "$@" wineserver -p >/dev/null 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then
    started_prefixes+=("$WINEPREFIX")
  fi
  "$@" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  start_desktop_keeper "$@"
}

# Wine starts a prefix's desktop process from the first program that uses windows, and that process
# inherits the program's standard output and error: started by a test, it keeps the test's output
# open after the test ends, and CTest waits for its end until the timeout. So a program with nothing
# attached holds the desktop for the whole run (it ends with the wineserver); arguments as for
# start_wineserver.
start_desktop_keeper() {
  local keeper=$build_root/windows/bin/desktop_keeper_testhelper_win.exe ready
  [ -f "$keeper" ] || return 0
  ready=$(mktemp -u)
  setsid "$@" wine "$keeper" "$(winepath -w "$ready")" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 200); do
    [ -e "$ready" ] && { rm -f "$ready"; return 0; }
    sleep 0.1
  done
  echo "the desktop of $WINEPREFIX did not come up within 20 s" >&2
  return 1
}
