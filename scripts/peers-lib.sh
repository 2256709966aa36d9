# Starting and stopping test peers for the CTest fixtures. Sourced, not run. Each peer listens on a
# loopback port the system picks and writes it to <dir>/<name>.port; it counts as started once a
# connection to that port succeeds. A peer that does not start is listed in <dir>/failed with its
# log, and only the tests that need it fail (the "check" step reports it as a test of its own).

peer_start() {  # dir name command...  (the command gets PAVIX_PORT_FILE)
  local dir=$1 name=$2
  shift 2
  rm -f "$dir/$name.port"
  PAVIX_PORT_FILE=$dir/$name.port "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
}

peer_wait() {  # dir name; 0 when the peer accepts connections
  local dir=$1 name=$2 pid port
  pid=$(cat "$dir/$name.pid")
  for _ in $(seq 1 400); do
    if [ -s "$dir/$name.port" ]; then
      port=$(cat "$dir/$name.port")
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  {
    echo "the $name test peer did not start (pid $pid); its log:"
    cat "$dir/$name.log"
  } >>"$dir/failed"
  rm -f "$dir/$name.port"
  return 1
}

peers_stop() {  # dir names...
  local dir=$1 name
  shift
  for name in "$@"; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" >/dev/null 2>&1 || true
      rm -f "$dir/$name.pid"
    fi
    rm -f "$dir/$name.port"
  done
  rm -f "$dir/failed"
}

peers_check() {  # dir
  if [ -f "$1/failed" ]; then
    cat "$1/failed"
    return 1
  fi
  echo "every peer started"
}
