#!/usr/bin/env bash
# Runs check_tevra under a real Nagios 4 core, with the command definitions
# from contrib/, against the simulated device, and checks what the core
# recorded in its status file. Everything lives in a scratch directory: the
# system's own Nagios configuration and service are never touched.
#
# usage: nagios_test.sh CHECK_TEVRA TEVRA_SIM CONTRIB_CFG
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly plugin="$1" device_sim="$2" commands="$3"
readonly nagios="${NAGIOS:-$(command -v nagios4 || echo /usr/sbin/nagios4)}"
if [[ ! -x "$nagios" ]]; then
  echo "nagios4 is not installed; skipping" >&2
  exit "$SKIP"
fi

make_scratch
mkdir "$scratch/checkresults"
start_device "$device_sim"

write_main_config() {
  cat >"$scratch/nagios.cfg" <<CFG
log_file=$scratch/nagios.log
cfg_file=$scratch/commands.cfg
cfg_file=$scratch/objects.cfg
resource_file=$scratch/resource.cfg
object_cache_file=$scratch/objects.cache
precached_object_file=$scratch/objects.precache
status_file=$scratch/status.dat
status_update_interval=1
temp_file=$scratch/nagios.tmp
temp_path=$scratch
lock_file=$scratch/nagios.lock
command_file=$scratch/nagios.cmd
query_socket=$scratch/nagios.qh
check_result_path=$scratch/checkresults
debug_file=$scratch/nagios.debug
state_retention_file=$scratch/retention.dat
retain_state_information=0
nagios_user=$(id -un)
nagios_group=$(id -gn)
check_external_commands=0
check_for_updates=0
bare_update_check=0
use_syslog=0
illegal_macro_output_chars=\`~\$&|'"<>
log_rotation_method=n
interval_length=1
check_result_reaper_frequency=1
max_check_result_reaper_time=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
execute_host_checks=0
enable_notifications=0
enable_flap_detection=0
check_service_freshness=0
service_check_timeout=30
CFG
}

write_objects() {
  local port="$1"
  cat >"$scratch/objects.cfg" <<CFG
define timeperiod {
    timeperiod_name  always
    alias            always
    sunday           00:00-24:00
    monday           00:00-24:00
    tuesday          00:00-24:00
    wednesday        00:00-24:00
    thursday         00:00-24:00
    friday           00:00-24:00
    saturday         00:00-24:00
}
define command {
    command_name  notify-nobody
    command_line  /bin/true
}
define contact {
    contact_name                   nobody
    host_notifications_enabled     0
    service_notifications_enabled  0
    host_notification_period       always
    service_notification_period    always
    host_notification_options      n
    service_notification_options   n
    host_notification_commands     notify-nobody
    service_notification_commands  notify-nobody
}
define host {
    host_name              lab
    address                127.0.0.1
    max_check_attempts     1
    check_period           always
    contacts               nobody
    notification_period    always
}
define service {
    name                   tevra-service
    register               0
    host_name              lab
    max_check_attempts     1
    check_interval         1
    retry_interval         1
    check_period           always
    contacts               nobody
    notification_period    always
}
define service {
    use                  tevra-service
    service_description  device-limits
    check_command        check_tevra!$port!0
}
define service {
    use                  tevra-service
    service_description  critical
    check_command        check_tevra_critical!$port!0!10:20
}
define service {
    use                  tevra-service
    service_description  warning
    check_command        check_tevra_thresholds!$port!0!20!40
}
define service {
    use                  tevra-service
    service_description  no-such-sensor
    check_command        check_tevra!$port!5
}
CFG
}

write_main_config
write_objects "$device_port"
cp "$commands" "$scratch/commands.cfg"
printf '$USER1$=%s\n' "$(cd "$(dirname "$plugin")" && pwd)" >"$scratch/resource.cfg"
if [[ "$(basename "$plugin")" != check_tevra ]]; then
  fail "the plugin must be named check_tevra, as the command definitions call it"
fi

# The definitions must load without a single warning.
"$nagios" -v "$scratch/nagios.cfg" >"$scratch/verify.txt" 2>&1 ||
  fail "nagios4 -v refused the configuration: $(cat "$scratch/verify.txt")"
grep -q '^Total Warnings: 0$' "$scratch/verify.txt" ||
  fail "nagios4 -v warned: $(grep -i warning "$scratch/verify.txt")"

"$nagios" "$scratch/nagios.cfg" >"$scratch/nagios.out" 2>&1 &
started_pids+=($!)

# service_status SERVICE: "state|plugin output|performance data" of the
# service's latest check, or nothing before its first check.
service_status() {
  awk -v want="$1" '
    /^servicestatus \{/ { inside = 1; name = ""; checked = 0; next }
    inside && /^\t}/ || inside && /^}/ {
      if (name == want && checked) print state "|" output "|" perf
      inside = 0; next
    }
    inside {
      line = $0; sub(/^\t/, "", line)
      key = line; sub(/=.*/, "", key)
      value = substr(line, length(key) + 2)
      if (key == "service_description") name = value
      else if (key == "has_been_checked") checked = (value == "1")
      else if (key == "current_state") state = value
      else if (key == "plugin_output") output = value
      else if (key == "performance_data") perf = value
    }' "$scratch/status.dat" 2>/dev/null
}

readonly expected=(
  "device-limits|0|OK: [lab1:Temperature] 21.46 C|Temperature=21.456;;;;"
  "critical|2|CRITICAL: [lab1:Temperature] 21.46 C|Temperature=21.456;;;;"
  "warning|1|WARNING: [lab1:Temperature] 21.46 C|Temperature=21.456;;;;"
  "no-such-sensor|3|UNKNOWN: Failed to tevra sensor 5, Could not query current Readings from sensor 5|"
)

all_checked() {
  local row
  for row in "${expected[@]}"; do
    [[ -n "$(service_status "${row%%|*}")" ]] || return 1
  done
}

wait_until 20 all_checked ||
  fail "no results for every service within 20 s; log: $(tail -n 20 "$scratch/nagios.log" 2>/dev/null)"
for row in "${expected[@]}"; do
  service="${row%%|*}"
  expect_equal "service $service" "${row#*|}" "$(service_status "$service")"
done
if grep -E '(Warning|Error):' "$scratch/nagios.log" >"$scratch/warnings.txt"; then
  fail "nagios4 logged warnings: $(head -n 5 "$scratch/warnings.txt")"
fi
echo "nagios4: all ${#expected[@]} services recorded as expected"
