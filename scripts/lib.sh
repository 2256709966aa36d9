# Shared by the build, test and run scripts. Sourced, not run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${PAVIX_BUILD_DIR:-$repo/build}
jobs=${PAVIX_JOBS:-$(nproc)}

configure_and_build() {  # name, extra cmake args...
  local name=$1; shift
  local dir=$build_root/$name
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null || { rm -f "$dir/build.ninja"; return 1; }
  fi
  cmake --build "$dir" -j "$jobs"
}

build_windows() { configure_and_build windows -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=Debug; }
build_host() { configure_and_build host -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DPAVIX_HOST_MODE=host -DCMAKE_BUILD_TYPE=Debug; }
build_bench() { configure_and_build bench -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DPAVIX_HOST_MODE=bench; }

started_pids=()
stop_started() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  for p in "${started_pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
}

# A Wine prefix inside the build folder, an Xvfb display and one persistent wineserver.
start_wine_env() {
  export WINEPREFIX=$build_root/windows/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  started_pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  start_wineserver
}

# A persistent wineserver for the prefix; arguments, if any, are a command to start it under (such as
# taskset). The first Windows program starts Wine's background services, which inherit its standard
# output and live as long as the wineserver: start them here with nothing attached, or a test runner
# reading a test's output would wait for them forever.
start_wineserver() {
  "$@" wineserver -p >/dev/null 2>&1 </dev/null
  "$@" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
