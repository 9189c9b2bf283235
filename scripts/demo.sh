#!/usr/bin/env bash
# The plugin's main job, shown on the bundled simulated device: installs
# what building needs (nothing that only the tests use) and builds what is
# missing, starts tevra-sim on a free loopback port, checks sensor 0 with
# check_tevra, shows the status line and the exit code, and stops the
# simulator. Extra arguments go to check_tevra (e.g. -c 10:20).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh build
# The demo build leaves out the tests and benchmarks, whose libraries only
# the test command installs.
cmake --preset demo >/dev/null
cmake --build --preset demo --target check_tevra tevra-sim >/dev/null

sim_out=$(mktemp)
build/demo/tevrasim/tevra-sim --address 127.0.0.1 --port 0 >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do
  [[ -s $sim_out ]] && break
  sleep 0.05
done
port=$(head -n 1 "$sim_out")
[[ $port =~ ^[0-9]+$ ]] || { echo "demo: the simulated device did not start" >&2; exit 2; }

command=(build/demo/tevranagios/check_tevra/check_tevra -H 127.0.0.1 -P "$port" -s 0 "$@")
echo "\$ ${command[*]}"
status=0
"${command[@]}" || status=$?
echo "exit code: $status"
