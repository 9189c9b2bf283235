#!/usr/bin/env bash
# Runs the built plugin on an older system than the one that built it: a
# Debian 11 root, made once with debootstrap from the Debian mirror this
# machine's apt sources name and kept under the build tree. The plugin runs
# in a copy of it with chroot, with an empty environment, against the
# simulated device on loopback (chroot keeps the network): its version; a
# check by address, by localhost with no /etc/hosts, by a name from
# /etc/hosts; an unknown name with libnss-myhostname in nsswitch.conf, in a
# network namespace of its own so that no look-up leaves the machine; and a
# redirect to HTTPS verified against a test authority found only at the
# RHEL bundle path. Then the .deb installs there with dpkg and its plugin
# runs. Skips (77) without root, debootstrap or a reachable archive.
#
# usage: debian11_test.sh BUILD_DIR PLUGIN SIM VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" plugin="$2" simulator="$3" version="$4"
((EUID == 0)) || { echo "chroot needs root; skipping" >&2; exit "$SKIP"; }
require_tools debootstrap chroot unshare ip cpack dpkg-deb

# The root is made once, under a temporary name, and kept only when whole.
readonly cache="$build/integration/debian11-root"
if [[ ! -f "$cache/.complete" ]]; then
  mirror="$(debian_mirror | head -n 1)"
  [[ -n "$mirror" ]] || { echo "no Debian mirror in the apt sources; skipping" >&2; exit "$SKIP"; }
  rm -rf "$cache.partial" "$cache"
  mkdir -p "$(dirname "$cache")"
  echo "making a Debian 11 root from $mirror (once)" >&2
  debootstrap --variant=minbase --include=libnss-myhostname bullseye "$cache.partial" "$mirror" \
    >"$cache.log" 2>&1 ||
    { tail -n 5 "$cache.log" >&2; rm -rf "$cache.partial"; echo "debootstrap failed; skipping" >&2; exit "$SKIP"; }
  touch "$cache.partial/.complete"
  mv "$cache.partial" "$cache"
fi

TMPDIR="$build/integration" make_scratch
root="$scratch/root"
cp -a "$cache" "$root"
cp "$plugin" "$root/check_tevra"
# Names are never looked up outside: a resolver on loopback, where nothing
# answers, and the unknown name asked in a namespace with only loopback.
echo "nameserver 127.0.0.1" >"$root/etc/resolv.conf"
# The NSS module that crashed statically linked look-ups, in use.
[[ -e "$root/lib/x86_64-linux-gnu/libnss_myhostname.so.2" ]] || fail "libnss-myhostname is not installed"
sed -i 's/^hosts:.*/hosts: files myhostname dns/' "$root/etc/nsswitch.conf"
# Only the RHEL bundle holds an authority; no other bundle may exist.
rm -f "$root/etc/ssl/certs/ca-certificates.crt" "$root/etc/ssl/ca-bundle.pem" \
  "$root/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem" "$root/etc/ssl/cert.pem"
readonly bundle="$root/etc/pki/tls/certs/ca-bundle.crt"
mkdir -p "$(dirname "$bundle")"

# in_root [--isolated] COMMAND...: runs COMMAND in the root with an empty
# environment, --isolated in a network namespace of its own with nothing but
# loopback; sets $out (stdout, stderr and exit code as one text).
in_root() {
  local isolation=() stdout status=0
  if [[ "$1" == --isolated ]]; then
    isolation=(unshare -n bash -c 'ip link set lo up && exec "$@"' isolated)
    shift
  fi
  stdout="$("${isolation[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" "$@" \
    2>"$scratch/stderr")" || status=$?
  out="$stdout|$(cat "$scratch/stderr")|exit $status"
}

# expect_in_root WHAT EXPECTED_STDOUT EXPECTED_EXIT [--isolated] COMMAND...:
# COMMAND prints that, nothing on stderr, and ends with that exit code.
expect_in_root() {
  local what="$1" stdout="$2" status="$3"
  shift 3
  in_root "$@"
  expect_equal "$what" "$stdout||exit $status" "$out"
}

start_device "$simulator"
readonly ok_line="OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;"

expect_in_root "-V" "Version: $version" 0 /check_tevra -V
expect_in_root "by address" "$ok_line" 0 /check_tevra -H 127.0.0.1 -P "$device_port" -s 0

rm -f "$root/etc/hosts"
expect_in_root "localhost without /etc/hosts" "$ok_line" 0 /check_tevra -H localhost -P "$device_port" -s 0
printf '127.0.0.1 localhost\n127.0.0.1 climate-lab.test\n' >"$root/etc/hosts"
expect_in_root "name from /etc/hosts" "$ok_line" 0 /check_tevra -H climate-lab.test -P "$device_port" -s 0

readonly unknown="UNKNOWN: Could not establish connection to nowhere.invalid, Failed to tevra sensor 0, Could not query current Readings from sensor 0"
expect_in_root "unknown name, myhostname in nsswitch.conf" "$unknown" 3 \
  --isolated /check_tevra -H nowhere.invalid -s 0

start_server https "$simulator" --address 127.0.0.1 --port 0 --tls-authority "$scratch/authority.pem"
https_port="$server_port"
start_server redirect "$simulator" --address 127.0.0.1 --port 0 \
  --redirect "https://127.0.0.1:$https_port/tpl/document.cgi?tpl/j/current.tpl&format=xml"
redirect_port="$server_port"
# Without the authority the redirect target cannot be trusted: this proves
# the bundle below is what the plugin verifies against.
in_root /check_tevra -H 127.0.0.1 -P "$redirect_port" -s 0
[[ "$out" == UNKNOWN:*"|exit 3" ]] || fail "https trusted without an authority: $out"
cp "$scratch/authority.pem" "$bundle"
expect_in_root "redirect to https, authority in the RHEL bundle" "$ok_line" 0 \
  /check_tevra -H 127.0.0.1 -P "$redirect_port" -s 0

make_package "$build" DEB
cp "$package" "$root/tmp/check-tevra.deb"
in_root dpkg -i /tmp/check-tevra.deb
[[ "$out" == *"|exit 0" ]] || fail "dpkg -i failed: $out"
expect_in_root "installed plugin" "$ok_line" 0 \
  /usr/lib/nagios/plugins/check_tevra -H 127.0.0.1 -P "$device_port" -s 0
echo "debian 11: the plugin and its package run there, names and trust found without the host"
