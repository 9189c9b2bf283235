#!/usr/bin/env bash
# Runs check_tevra on an Icinga 2 satellite, as large sites spread their
# checks: two daemons on loopback, a master and a satellite, each with its
# own directories and its certificate from the master's authority (icinga2
# pki). The master alone holds the configuration: the CheckCommand from
# contrib/ in a global zone, the device's host and services in the
# satellite's zone; it syncs both to the satellite (top-down config sync),
# whose own checker runs the plugin from its own PluginDir. The results,
# with their performance data, are read back from the master's API, which
# must name the satellite as their source. The system's Icinga 2
# configuration and service are never touched.
#
# usage: icinga2_satellite_test.sh CHECK_TEVRA TEVRA_SIM CONTRIB_CONF
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"

readonly plugin="$1" device_sim="$2" check_command="$3"
readonly icinga2="${ICINGA2:-$(command -v icinga2 || echo /usr/sbin/icinga2)}"
[[ -x "$icinga2" ]] || { echo "icinga2 is not installed; skipping" >&2; exit "$SKIP"; }
require_tools python3
[[ "$(basename "$plugin")" == check_tevra ]] ||
  fail "the plugin must be named check_tevra, as the CheckCommand calls it"

make_scratch
start_device "$device_sim"
# Two free loopback ports for the API listeners.
read -r master_port satellite_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

# use_paths NODE: sets $paths to the options that put each of the node's
# directories under the scratch directory.
use_paths() {
  local dir="$scratch/$1"
  paths=(-DConfiguration.DataDir="$dir/data" -DConfiguration.LogDir="$dir/log" -DConfiguration.CacheDir="$dir/cache"
    -DConfiguration.SpoolDir="$dir/spool" -DConfiguration.InitRunDir="$dir/run" -DConfiguration.ZonesDir="$dir/zones.d"
    -DConfiguration.RunAsUser="$(id -un)" -DConfiguration.RunAsGroup="$(id -gn)")
}
for node in master satellite; do
  mkdir -p "$scratch/$node"/{data/certs,log,cache,spool,run,zones.d}
done

# Certificates: the master's authority signs both nodes' requests.
use_paths master
pki() { "$icinga2" pki "$@" "${paths[@]}" >>"$scratch/pki.txt" 2>&1 || fail "icinga2 pki $1: $(cat "$scratch/pki.txt")"; }
pki new-ca
for node in master satellite; do
  certs="$scratch/$node/data/certs"
  pki new-cert --cn "$node" --key "$certs/$node.key" --csr "$certs/$node.csr"
  pki sign-csr --csr "$certs/$node.csr" --cert "$certs/$node.crt"
  cp "$scratch/master/data/ca/ca.crt" "$certs/ca.crt"
done

# zones MASTER_ENDPOINT_ATTRIBUTES: the endpoints and zones, which both
# nodes must know alike; the satellite also knows where to reach the master.
zones() {
  cat <<CONF
object Endpoint "master" { $1 }
object Endpoint "satellite" { }
object Zone "master" { endpoints = [ "master" ] }
object Zone "satellite" { endpoints = [ "satellite" ]; parent = "master" }
object Zone "global-templates" { global = true }
CONF
}

cat >"$scratch/master/icinga2.conf" <<CONF
const NodeName = "master"
const ZoneName = "master"
// Every installation's constants.conf defines it; the command line is
// made on the satellite, from the satellite's.
const PluginDir = "/usr/lib/nagios/plugins"
include <itl>
$(zones "")
object ApiListener "api" {
  bind_host = "127.0.0.1"
  bind_port = $master_port
}
// A checker of its own, as every master has: the satellite's zone must
// still be checked by the satellite alone.
object CheckerComponent "checker" { }
object ApiUser "test" {
  password = "test"
  permissions = [ "objects/query/*" ]
}
object FileLogger "log" {
  severity = "information"
  path = "$scratch/master/icinga2.log"
}
CONF
# The check is defined once, on the master.
mkdir -p "$scratch/master/zones.d"/{global-templates,satellite}
cp "$check_command" "$scratch/master/zones.d/global-templates/check_tevra.conf"
cat >"$scratch/master/zones.d/satellite/lab.conf" <<CONF
$(icinga2_device_host "$device_port")
object Service "temperature" {
  import "tevra-service"
  vars.tevra_sensor = 0
}
object Service "too-warm" {
  import "tevra-service"
  vars.tevra_sensor = 0
  vars.tevra_critical = "10:20"
}
CONF

# The satellite knows only its zones, its plugin directory and its parent.
cat >"$scratch/satellite/icinga2.conf" <<CONF
const NodeName = "satellite"
const ZoneName = "satellite"
const PluginDir = "$(cd "$(dirname "$plugin")" && pwd)"
include <itl>
$(zones "host = \"127.0.0.1\"; port = $master_port")
object ApiListener "api" {
  bind_host = "127.0.0.1"
  bind_port = $satellite_port
  accept_config = true
  accept_commands = true
}
object CheckerComponent "checker" { }
object FileLogger "log" {
  severity = "information"
  path = "$scratch/satellite/icinga2.log"
}
CONF

for node in master satellite; do
  use_paths "$node"
  "$icinga2" daemon -C -c "$scratch/$node/icinga2.conf" "${paths[@]}" >"$scratch/$node/validate.txt" 2>&1 ||
    fail "icinga2 refused the $node's configuration: $(tail -n 20 "$scratch/$node/validate.txt")"
  "$icinga2" daemon -c "$scratch/$node/icinga2.conf" "${paths[@]}" >"$scratch/$node/daemon.txt" 2>&1 &
  started_pids+=($!)
done

# results: "service|state|output|performance data|source" of each service
# with a result, as the master's API reports them.
results() {
  python3 - "$master_port" "$scratch/master/data/certs/ca.crt" <<'PY'
import base64, http.client, json, socket, ssl, sys
port, authority = int(sys.argv[1]), sys.argv[2]
context = ssl.create_default_context(cafile=authority)
connection = http.client.HTTPSConnection("master", port, context=context, timeout=10)
connection.sock = context.wrap_socket(socket.create_connection(("127.0.0.1", port), 10), server_hostname="master")
connection.request("GET", "/v1/objects/services?attrs=last_check_result", headers={
    "Accept": "application/json", "Authorization": "Basic " + base64.b64encode(b"test:test").decode()})
for service in sorted(json.load(connection.getresponse())["results"], key=lambda s: s["name"]):
    result = service["attrs"]["last_check_result"]
    if result:
        print("|".join([service["name"], str(int(result["state"])), result["output"].rstrip(),
                        " ".join(result["performance_data"] or []), result["check_source"]]))
PY
}
readonly expected="lab!temperature|0|OK: [lab1:Temperature] 21.46 C|Temperature=21.456;;;;|satellite
lab!too-warm|2|CRITICAL: [lab1:Temperature] 21.46 C|Temperature=21.456;;;;|satellite"
every_result() { [[ "$(results 2>/dev/null | wc -l)" == 2 ]]; }
# The first connection, the sync and the satellite's reload take a while on
# a loaded machine.
wait_until 180 every_result ||
  fail "no result of every service at the master within 180 s; satellite log: $(grep -E 'warning/|critical/' \
    "$scratch/satellite/icinga2.log" | tail -n 5); master log: $(grep -E 'warning/|critical/' \
    "$scratch/master/icinga2.log" | tail -n 5)"
expect_equal "results at the master" "$expected" "$(results)"
echo "icinga2 satellite: the master's check ran on the satellite; its results and performance data reached the master"
