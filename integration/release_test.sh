#!/usr/bin/env bash
# Makes a whole release with scripts/release.sh, signed with a throwaway
# key, and checks dist/ as a site would: SHA256SUMS and its signature hold,
# the apt and dnf repositories are signed and list every machine's package,
# each .rpm is signed (repository_test.sh uses the repositories with apt and
# dnf); for each machine the tarball's plugin is a static
# executable for that machine (file, readelf), the .deb and the .rpm name
# that machine's architecture, carry the bill of materials and the .deb is
# lintian-clean; each bill of materials is SPDX 2.3 and names every library
# linked in with the version of the Debian package installed here. Each
# plugin runs, the ARM ones under qemu-user-static, against the x86-64
# simulated device on loopback: -V, a check by address, a name from a hosts
# file (bound over /etc/hosts in a mount namespace) and an unknown name in a
# network namespace with no way out (a clean UNKNOWN). Last, a second clone
# of the commit at another path makes the x86-64 files again, signed again,
# which must be byte for byte the same but for the signatures. The arm64 .deb installs into a Debian 11 arm64 root
# (debian11_arm64_test.sh, kept in CACHE_DIR) and its plugin runs there.
#
# usage: release_test.sh SIM CACHE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly simulator="$1" cache_dir="$2"
readonly source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
require_tools git file readelf dpkg-deb rpm rpmsign lintian python3 unshare qemu-aarch64-static qemu-arm-static \
  gpg gpgv apt-ftparchive createrepo_c
make_scratch
make_signing_key

timed() {
  local start=$SECONDS
  "$@"
  echo "release test: $* took $((SECONDS - start)) s" >&2
}

timed "$source_dir/scripts/release.sh" --sign "$signing_key"
readonly dist="$source_dir/dist"
version="$(sed -nE 's/^project\(check_tevra VERSION ([0-9.]+) .*/\1/p' "$source_dir/CMakeLists.txt")"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"

# expect_signed SIGNATURE FILE: a good signature by the release key alone.
expect_signed() {
  gpgv --keyring "$dist/check-tevra-archive-keyring.gpg" "$@" 2>"$scratch/gpgv.txt" ||
    fail "not signed by the release key: ${*: -1}: $(cat "$scratch/gpgv.txt")"
}
expect_signed "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
expect_signed "$dist/dists/stable/Release.gpg" "$dist/dists/stable/Release"
expect_signed "$dist/dists/stable/InRelease"
expect_signed "$dist/repodata/repomd.xml.asc" "$dist/repodata/repomd.xml"
mkdir "$scratch/rpmdb"
rpm --dbpath "$scratch/rpmdb" --import "$dist/check-tevra-archive-keyring.asc"

# What each machine is called by file(1), Debian, RPM, qemu and its cross
# compiler's runtime packages.
declare -A file_machine=([x86_64]="ELF 64-bit LSB executable, x86-64" [aarch64]="ELF 64-bit LSB executable, ARM aarch64"
  [armv7]="ELF 32-bit LSB executable, ARM, EABI5")
declare -A deb_arch=([x86_64]=amd64 [aarch64]=arm64 [armv7]=armhf)
declare -A rpm_arch=([x86_64]=x86_64 [aarch64]=aarch64 [armv7]=armv7hl)
declare -A emulator=([x86_64]="" [aarch64]=qemu-aarch64-static [armv7]=qemu-arm-static)
declare -A gcc_runtime_suffix=([x86_64]=":amd64" [aarch64]="-arm64-cross" [armv7]="-armhf-cross")

# expect_sbom FILE ARCH: FILE is an SPDX 2.3 document whose libraries carry
# the versions of the Debian packages this machine builds ARCH from.
expect_sbom() {
  local sbom="$1" arch="$2" library package expected actual
  local -A packages=([openssl]="libssl-dev:${deb_arch[$arch]}" [expat]="libexpat1-dev:${deb_arch[$arch]}"
    [c-ares]="libc-ares-dev:${deb_arch[$arch]}" [glibc]="libc6-dev:${deb_arch[$arch]}"
    [libstdc++]="libstdc++-12-dev${gcc_runtime_suffix[$arch]}" [libgcc]="libgcc-12-dev${gcc_runtime_suffix[$arch]}"
    [boost]="libboost1.81-dev")
  python3 -c '
import json, sys
document = json.load(open(sys.argv[1]))
assert document["spdxVersion"] == "SPDX-2.3" and document["dataLicense"] == "CC0-1.0", "not SPDX 2.3"
for package in document["packages"]:
    # "Debian package NAME:ARCH VERSION, built from ..."; this project has none.
    debian_package = package.get("sourceInfo", "Debian package -").split(" ")[2].rstrip(",")
    print(package["name"], package["versionInfo"], debian_package)
' "$sbom" >"$scratch/sbom.txt" || fail "$sbom does not parse as SPDX 2.3"
  expect_equal "libraries in $sbom" "boost c-ares check_tevra expat glibc libgcc libstdc++ openssl" \
    "$(awk '{print $1}' "$scratch/sbom.txt" | sort | tr '\n' ' ' | sed 's/ $//')"
  for library in "${!packages[@]}"; do
    package="${packages[$library]}"
    expected="$(dpkg-query -W -f '${Version} ${Package}:${Architecture}' "$package")"
    actual="$(awk -v name="$library" '$1 == name {print $2 " " $3}' "$scratch/sbom.txt")"
    expect_equal "$library in $sbom" "$expected" "$actual"
  done
}

# expect_runs PLUGIN ARCH: the plugin answers under its emulator.
expect_runs() {
  local plugin=("${emulator[$2]}" "$1") what="$2"
  [[ -n "${plugin[0]}" ]] || plugin=("$1")
  local ok="OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;"
  run() { local status=0; out="$("$@" 2>&1)" || status=$?; out="$out (exit $status)"; }
  run "${plugin[@]}" -V
  expect_equal "$what -V" "Version: $version (exit 0)" "$out"
  run "${plugin[@]}" -H 127.0.0.1 -P "$device_port" -s 0
  expect_equal "$what by address" "$ok (exit 0)" "$out"
  # The name only this hosts file knows, and a resolver nothing answers on.
  printf '127.0.0.1 localhost\n127.0.0.1 climate-lab.test\n' >"$scratch/hosts"
  echo "nameserver 127.0.0.1" >"$scratch/resolv.conf"
  run unshare -rm bash -c 'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && shift 2 && exec "$@"' \
    with-hosts "$scratch/hosts" "$scratch/resolv.conf" "${plugin[@]}" -H climate-lab.test -P "$device_port" -s 0
  expect_equal "$what name from the hosts file" "$ok (exit 0)" "$out"
  run unshare -rn "${plugin[@]}" -H nowhere.invalid -s 0
  expect_equal "$what unknown name" "UNKNOWN: Could not establish connection to nowhere.invalid, Failed to tevra sensor 0, Could not query current Readings from sensor 0 (exit 3)" "$out"
}

start_device "$simulator"
for arch in x86_64 aarch64 armv7; do
  top="check_tevra-$version-linux-$arch"
  deb="$dist/check-tevra_$version-1_${deb_arch[$arch]}.deb"
  rpm="$dist/check-tevra-$version-1.${rpm_arch[$arch]}.rpm"
  tar -xzf "$dist/$top.tar.gz" -C "$scratch"
  plugin="$scratch/$top/check_tevra"
  description="$(file -b "$plugin")"
  [[ "$description" == "${file_machine[$arch]}"*"statically linked"* ]] || fail "$arch: file says $description"
  expect_static "$plugin"
  expect_stripped "$plugin"

  expect_equal "$arch .deb architecture" "${deb_arch[$arch]}" "$(dpkg-deb -f "$deb" Architecture)"
  dpkg-deb -c "$deb" >"$scratch/contents.txt"
  grep -q ' ./usr/share/doc/check-tevra/check_tevra.spdx.json$' "$scratch/contents.txt" || fail "$deb: no bill of materials"
  expect_lintian_clean "$deb"
  expect_equal "$arch .deb in the apt repository" "check-tevra $version-1 pool/main/c/check-tevra/$(basename "$deb")" \
    "$(awk '/^(Package|Version|Filename):/ {printf "%s%s", sep, $2; sep = " "}' \
      "$dist/dists/stable/main/binary-${deb_arch[$arch]}/Packages")"
  expect_equal "$arch .rpm architecture" "${rpm_arch[$arch]}" "$(rpm --dbpath "$scratch/rpmdb" -qp --qf '%{ARCH}' "$rpm")"
  expect_equal "$arch .rpm signature" "$rpm: digests signatures OK" "$(rpm --dbpath "$scratch/rpmdb" -K "$rpm" 2>&1)"
  zgrep -q "<location href=\"$(basename "$rpm")\"/>" "$dist"/repodata/*-primary.xml.gz || fail "$rpm is not in the dnf repository"
  rpm --dbpath "$scratch/rpmdb" -qlp "$rpm" >"$scratch/contents.txt"
  grep -qx /usr/share/doc/check-tevra/check_tevra.spdx.json "$scratch/contents.txt" || fail "$rpm: no bill of materials"

  expect_sbom "$dist/$top.spdx.json" "$arch"
  cmp -s "$dist/$top.spdx.json" "$scratch/$top/check_tevra.spdx.json" || fail "$arch: the tarball's bill of materials differs"
  expect_runs "$plugin" "$arch"
  echo "release test: $arch packages, bill of materials and plugin hold" >&2
done

status=0
timed bash "$(dirname "${BASH_SOURCE[0]}")/debian11_arm64_test.sh" "$cache_dir" \
  "$dist/check-tevra_$version-1_arm64.deb" "$simulator" "$version" || status=$?
((status == 0 || status == SKIP)) || fail "the arm64 package in a Debian 11 arm64 root"

# The same commit elsewhere, with another path length (rpmbuild takes no
# spaces in paths).
git clone -q --no-hardlinks "$source_dir" "$scratch/second-clone-of-check_tevra"
git -C "$scratch/second-clone-of-check_tevra" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)"
readonly second="$scratch/second-clone-of-check_tevra/dist"
timed "$scratch/second-clone-of-check_tevra/scripts/release.sh" --sign "$signing_key" x86_64
# A signature holds a time stamp: the .rpm files compare with theirs removed.
readonly rpm_file="check-tevra-$version-1.x86_64.rpm"
mkdir "$scratch/unsigned" "$scratch/unsigned-second"
cp "$dist/$rpm_file" "$scratch/unsigned/"
cp "$second/$rpm_file" "$scratch/unsigned-second/"
rpmsign --delsign "$scratch/unsigned/$rpm_file" "$scratch/unsigned-second/$rpm_file" >/dev/null
cmp "$scratch/unsigned/$rpm_file" "$scratch/unsigned-second/$rpm_file" || fail "not reproducible: $rpm_file"
for file in "check_tevra-$version-linux-x86_64.tar.gz" "check-tevra_$version-1_amd64.deb" \
  "check_tevra-$version-linux-x86_64.spdx.json" dists/stable/main/binary-amd64/Packages{,.gz,.xz}; do
  cmp "$dist/$file" "$second/$file" || fail "not reproducible: $file"
done
echo "release test: dist/ holds, every plugin answers, the x86-64 files are reproducible"
