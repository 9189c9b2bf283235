#!/usr/bin/env bash
# Installs the arm64 .deb into a Debian 11 arm64 root with that root's own
# dpkg and runs the installed plugin there, against the simulated device on
# loopback: by address and by a name from the root's /etc/hosts. The root is
# made once with debootstrap --foreign, finished by its second stage under
# qemu-aarch64-static, and kept in CACHE_DIR.
#
# The kernel runs the root's arm64 programs through qemu by a binfmt_misc
# rule registered in a binfmt_misc instance of this test's own user
# namespace (Linux 6.7 and later): nothing changes for the rest of the
# machine. Skips (77) without root, debootstrap, such a kernel or a
# reachable archive.
#
# usage: debian11_arm64_test.sh CACHE_DIR DEB SIM VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly cache_dir="$1" deb="$2" simulator="$3" version="$4"
((EUID == 0)) || { echo "the arm64 root needs root; skipping" >&2; exit "$SKIP"; }
require_tools debootstrap unshare chroot qemu-aarch64-static
TMPDIR="$cache_dir" make_scratch
mkdir "$scratch/binfmt"

# An ELF header for 64-bit little-endian AArch64 executables; F: qemu is
# opened now, so the root needs no copy of it.
readonly arm64_rule=':arm64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-aarch64-static:F'

# as_arm64 [UNSHARE_OPTION...] -- COMMAND...: runs COMMAND in a user and
# mount namespace of its own, in which arm64 programs run under qemu. The
# namespace maps this machine's first 65536 users and groups to themselves,
# as dpkg needs; the command waits on a pipe until the map is written.
as_arm64() {
  local options=() fifo="$scratch/namespace.fifo" pid status=0
  while [[ "$1" != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  rm -f "$fifo"
  mkfifo "$fifo"
  unshare --user --mount "${options[@]}" bash -c '
    read -r _ <"$1" && mount -t binfmt_misc binfmt_misc "$2" && printf "%s" "$3" >"$2/register" &&
      shift 3 && exec "$@"' as-arm64 "$fifo" "$scratch/binfmt" "$arm64_rule" "$@" &
  pid=$!
  if wait_until 10 in_own_user_namespace "$pid" && echo "0 0 65536" >"/proc/$pid/uid_map" &&
    echo "0 0 65536" >"/proc/$pid/gid_map"; then
    echo go >"$fifo"
  else
    kill "$pid"
    status=1
  fi
  wait "$pid" || status=$?
  return "$status"
}

in_own_user_namespace() { [[ "$(readlink "/proc/$1/ns/user")" != "$(readlink /proc/self/ns/user)" ]]; }

as_arm64 -- true 2>/dev/null ||
  { echo "no binfmt_misc of its own in a user namespace (Linux 6.7+); skipping" >&2; exit "$SKIP"; }

readonly cache="$cache_dir/debian11-arm64-root"
if [[ ! -f "$cache/.complete" ]]; then
  mirror="$(debian_mirror | head -n 1)"
  [[ -n "$mirror" ]] || { echo "no Debian mirror in the apt sources; skipping" >&2; exit "$SKIP"; }
  rm -rf "$cache.partial" "$cache"
  echo "making a Debian 11 arm64 root from $mirror (once)" >&2
  debootstrap --foreign --arch=arm64 --variant=minbase bullseye "$cache.partial" "$mirror" \
    >"$cache.log" 2>&1 ||
    { tail -n 5 "$cache.log" >&2; rm -rf "$cache.partial"; echo "debootstrap failed; skipping" >&2; exit "$SKIP"; }
  # The second stage mounts proc and sysfs in the root: namespaces of its
  # own for both, with no network. No user namespace may make device nodes:
  # container=lxc has it keep those the first stage made.
  as_arm64 --pid --fork --net -- env container=lxc \
    chroot "$cache.partial" /debootstrap/debootstrap --second-stage \
    >>"$cache.log" 2>&1 || { tail -n 20 "$cache.log" >&2; fail "the second stage under qemu failed"; }
  touch "$cache.partial/.complete"
  mv "$cache.partial" "$cache"
fi

root="$scratch/root"
cp -a "$cache" "$root"
cp "$deb" "$root/tmp/check-tevra.deb"
echo "nameserver 127.0.0.1" >"$root/etc/resolv.conf"
printf '127.0.0.1 localhost\n127.0.0.1 climate-lab.test\n' >"$root/etc/hosts"

# in_root COMMAND...: runs COMMAND in the root with an empty environment;
# sets $out to its stdout, stderr and exit code.
in_root() {
  local status=0
  out="$(as_arm64 -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" "$@" 2>&1)" || status=$?
  out="$out (exit $status)"
}

in_root dpkg --print-architecture
expect_equal "the root's architecture" "arm64 (exit 0)" "$out"
in_root dpkg -i /tmp/check-tevra.deb
[[ "$out" == *"(exit 0)" ]] || fail "dpkg -i failed: $out"
in_root dpkg-query -W -f '${Version} ${Architecture}' check-tevra
expect_equal "installed package" "$version-1 arm64 (exit 0)" "$out"

start_device "$simulator"
readonly ok_line="OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;; (exit 0)"
in_root /usr/lib/nagios/plugins/check_tevra -V
expect_equal "installed plugin -V" "Version: $version (exit 0)" "$out"
in_root /usr/lib/nagios/plugins/check_tevra -H 127.0.0.1 -P "$device_port" -s 0
expect_equal "installed plugin by address" "$ok_line" "$out"
in_root /usr/lib/nagios/plugins/check_tevra -H climate-lab.test -P "$device_port" -s 0
expect_equal "installed plugin, name from /etc/hosts" "$ok_line" "$out"
echo "debian 11 arm64: the package installs with dpkg there and its plugin runs"
