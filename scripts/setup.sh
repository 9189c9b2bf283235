#!/usr/bin/env bash
# setup.sh build|test|release [ARCH...]: installs, with apt-get and only
# when missing, the Debian 12 packages that building check_tevra and the
# simulated device needs ("build"), those and everything testing, fuzzing,
# benchmarking, packaging and writing the link order need too ("test"), or
# those that making the release packages for each ARCH (x86_64, aarch64, armv7) needs: the cross
# compiler and the target's libraries, for which dpkg learns the target's
# architecture ("release"). Recommended packages are left out: a
# monitoring core's recommends would bring a mail server along.
set -euo pipefail

readonly BUILD_PACKAGES=(
  g++ cmake ninja-build pkgconf lld python3
  libboost1.81-dev libssl-dev libexpat1-dev libc-ares-dev
)
readonly TEST_PACKAGES=(
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  linux-perf time valgrind
  nagios4-core icinga2-bin groff-base
  lintian rpm debootstrap iproute2 file qemu-user-static
  nginx-light lighttpd tinyproxy apache2 openssl
  gnupg apt-utils createrepo-c dnf xz-utils
)
readonly RELEASE_PACKAGES=(git rpm gnupg apt-utils createrepo-c xz-utils)

# cross_packages DEBIAN_ARCH TRIPLET: the compiler and static libraries for
# one foreign machine.
cross_packages() {
  packages+=("g++-$2" "libssl-dev:$1" "libc-ares-dev:$1" "libexpat1-dev:$1" "libc6-dev:$1")
}

usage() { echo "usage: setup.sh build|test|release [x86_64|aarch64|armv7...]" >&2; exit 2; }
foreign=()
case "${1:-}" in
  build) packages=("${BUILD_PACKAGES[@]}") ;;
  test) packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  release)
    packages=("${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}")
    for arch in "${@:2}"; do
      case "$arch" in
        x86_64) ;;
        aarch64) foreign+=(arm64); cross_packages arm64 aarch64-linux-gnu ;;
        armv7) foreign+=(armhf); cross_packages armhf arm-linux-gnueabihf ;;
        *) usage ;;
      esac
    done
    ;;
  *) usage ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
((EUID == 0)) || sudo=(sudo)
for arch in "${foreign[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo[@]}" dpkg --add-architecture "$arch"
done
# The web servers and proxies are for tests, which start their own: Debian
# starts an installed daemon's system service unless policy-rc.d says no.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [[ ! -e "$policy" ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null &&
    "${sudo[@]}" chmod 755 "$policy" && made_policy=1
fi
status=0
{
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}" >&2
} || status=$?
((made_policy)) && "${sudo[@]}" rm -f "$policy"
exit "$status"
