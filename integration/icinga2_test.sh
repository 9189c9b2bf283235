#!/usr/bin/env bash
# Runs check_tevra under a real Icinga 2 daemon, with the CheckCommand from
# contrib/, against the simulated device serving a sensor whose name holds a
# space. Checks the states and outputs Icinga 2 recorded, and that it parsed
# the performance data without a single warning: its Graphite writer parses
# every item and logs the metrics it makes (and a warning for any item it
# cannot read). Every path of the daemon lies in a scratch directory; the
# system's own Icinga 2 configuration and service are never touched.
#
# usage: icinga2_test.sh CHECK_TEVRA TEVRA_SIM CONTRIB_CONF DOCUMENT
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/lib.sh"

readonly plugin="$1" device_sim="$2" check_command="$3" document="$4"
readonly icinga2="${ICINGA2:-$(command -v icinga2 || echo /usr/sbin/icinga2)}"
if [[ ! -x "$icinga2" ]]; then
  echo "icinga2 is not installed; skipping" >&2
  exit "$SKIP"
fi

make_scratch
mkdir -p "$scratch"/{data,log,cache,spool,run,perfdata,perfdata-tmp}
start_device "$device_sim" --document "$document"
start_server graphite perl "$here/graphite_sink.pl" "$scratch/graphite.txt"
graphite_port="$server_port"

readonly paths=(
  -DConfiguration.DataDir="$scratch/data"
  -DConfiguration.LogDir="$scratch/log"
  -DConfiguration.CacheDir="$scratch/cache"
  -DConfiguration.SpoolDir="$scratch/spool"
  -DConfiguration.InitRunDir="$scratch/run"
  -DConfiguration.RunAsUser="$(id -un)"
  -DConfiguration.RunAsGroup="$(id -gn)"
)

cp "$check_command" "$scratch/check_tevra.conf"
cat >"$scratch/icinga2.conf" <<CONF
include <itl>
const PluginDir = "$(cd "$(dirname "$plugin")" && pwd)"
include "check_tevra.conf"

object CheckerComponent "checker" {}
object FileLogger "log" {
  severity = "debug"
  path = "$scratch/icinga2.log"
}
object PerfdataWriter "results" {
  service_temp_path = "$scratch/perfdata-tmp/service"
  host_temp_path = "$scratch/perfdata-tmp/host"
  service_perfdata_path = "$scratch/perfdata/service"
  host_perfdata_path = "$scratch/perfdata/host"
  service_format_template = "\$service.name\$\t\$service.state_id\$\t\$service.output\$\t\$service.perfdata\$"
  rotation_interval = 1s
}
object GraphiteWriter "metrics" {
  host = "127.0.0.1"
  port = $graphite_port
}

$(icinga2_device_host "$device_port")
object Service "device-limits" {
  import "tevra-service"
  vars.tevra_sensor = 0
  vars.tevra_verbose = true
}
object Service "critical" {
  import "tevra-service"
  vars.tevra_critical = "10:20"
}
object Service "warning" {
  import "tevra-service"
  vars.tevra_warning = "20"
  vars.tevra_critical = "40"
}
object Service "no-such-sensor" {
  import "tevra-service"
  vars.tevra_sensor = 5
}
CONF
[[ "$(basename "$plugin")" == check_tevra ]] ||
  fail "the plugin must be named check_tevra, as the CheckCommand calls it"

"$icinga2" daemon -C -c "$scratch/icinga2.conf" "${paths[@]}" >"$scratch/validate.txt" 2>&1 ||
  fail "icinga2 refused the configuration: $(cat "$scratch/validate.txt")"
"$icinga2" daemon -c "$scratch/icinga2.conf" "${paths[@]}" >"$scratch/daemon.txt" 2>&1 &
started_pids+=($!)

# Service, state, output, performance data as Icinga 2 writes it back, and
# the Graphite metric made of it: the quoted label with its space is read
# whole; a check that found no sensor has no performance data at all.
readonly expected=(
  "device-limits|0|OK: [lab1:Room Temp] 21.46 C|'Room Temp'=21.456;;;;|perfdata.Room_Temp.value 21.456000"
  "critical|2|CRITICAL: [lab1:Room Temp] 21.46 C|'Room Temp'=21.456;;;;|perfdata.Room_Temp.value 21.456000"
  "warning|1|WARNING: [lab1:Room Temp] 21.46 C|'Room Temp'=21.456;;;;|perfdata.Room_Temp.value 21.456000"
  "no-such-sensor|3|UNKNOWN: Failed to tevra sensor 5, Could not query current Readings from sensor 5||"
)

# service_result SERVICE: "state|output|performance data" of its first
# recorded result, trailing blanks of the output dropped.
service_result() {
  cat "$scratch"/perfdata/service.* 2>/dev/null | awk -F'\t' -v want="$1" '
    $1 == want { sub(/[ \t]+$/, "", $3); print $2 "|" $3 "|" $4; exit }'
}
# service_metric SERVICE: the first Graphite metric logged for it, without
# its prefix and time stamp.
service_metric() {
  grep -o "Checkable 'lab!$1' adds to metric list: '[^']*'" "$scratch/icinga2.log" 2>/dev/null |
    head -n 1 | sed -E "s/.*metric list: 'icinga2\.lab\.services\.$1\.tevra\.//; s/ [0-9]+'$//"
}
# each_service HAS: true when HAS (service_result or service_metric) gives
# something for every service that is to have it.
each_service() {
  local row
  for row in "${expected[@]}"; do
    [[ "$1" == service_metric && -z "${row##*|}" ]] && continue
    [[ -n "$("$1" "${row%%|*}")" ]] || return 1
  done
}

wait_until 20 each_service service_result ||
  fail "no results for every service within 20 s; log: $(grep -E 'warning/|critical/' "$scratch/icinga2.log" | tail -n 5)"
# The metrics come from another queue of the core: give them a moment.
wait_until 5 each_service service_metric || true
for row in "${expected[@]}"; do
  service="${row%%|*}"
  rest="${row#*|}"
  expect_equal "service $service" "${rest%|*}" "$(service_result "$service")"
  expect_equal "metric of $service" "${rest##*|}" "$(service_metric "$service")"
done
if grep -E '(warning|critical)/' "$scratch/icinga2.log" >"$scratch/warnings.txt"; then
  fail "icinga2 logged warnings: $(head -n 5 "$scratch/warnings.txt")"
fi
echo "icinga2: all ${#expected[@]} services recorded as expected, performance data parsed cleanly"
