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

source scripts/loopback_servers.sh
make_scratch
start_device build/demo/tevrasim/tevra-sim
port=$device_port

command=(build/demo/tevranagios/check_tevra/check_tevra -H 127.0.0.1 -P "$port" -s 0 "$@")
echo "\$ ${command[*]}"
status=0
"${command[@]}" || status=$?
echo "exit code: $status"
