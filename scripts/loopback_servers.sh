# Sourced by the integration tests and the scripts that run the simulated
# device: a scratch directory that goes away with the caller, the simulated
# device and other loopback servers, bounded waits. Every process is started
# in the background, remembered by its PID and ended by it on exit.

started_pids=()
scratch=""

# A process that ignores SIGTERM this long is killed, so no test hangs.
readonly STOP_SECONDS=10

process_gone() { ! kill -0 "$1" 2>/dev/null; }

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait_until "$STOP_SECONDS" process_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "$scratch" ]]; then rm -rf "$scratch"; fi
}

# make_scratch: sets $scratch to a new private directory, removed on exit.
make_scratch() {
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/check_tevra_it.XXXXXX")"
  trap cleanup EXIT
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds;
# returns 1 when it has not within SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# file_has_line FILE: true once FILE holds one whole line.
file_has_line() { (($(wc -l <"$1") > 0)); }

# start_server NAME COMMAND...: starts COMMAND in the background; it prints
# the loopback port it listens on and a line feed. Sets $server_port.
start_server() {
  local name="$1"
  shift
  local port_file="$scratch/$name.port"
  : >"$port_file"
  "$@" >>"$port_file" &
  started_pids+=($!)
  wait_until 10 file_has_line "$port_file" || fail "$name did not start"
  server_port="$(head -n 1 "$port_file")"
  [[ "$server_port" =~ ^[0-9]+$ ]] || fail "$name printed no port: $server_port"
}

# start_device SIM ARGS...: starts the simulated device on a free loopback
# port and sets $device_port.
start_device() {
  local sim="$1"
  shift
  start_server device "$sim" --address 127.0.0.1 --port 0 "$@"
  device_port="$server_port"
}
