#!/usr/bin/env bash
# setup.sh build|test: installs, with apt-get and only when missing, the
# Debian 12 packages that building check_tevra and the simulated device
# needs ("build"), or those and everything testing, fuzzing, benchmarking,
# packaging and writing the link order need too ("test"). Recommended packages are left out: a
# monitoring core's recommends would bring a mail server along.
set -euo pipefail

readonly BUILD_PACKAGES=(
  g++ cmake ninja-build pkgconf lld
  libboost1.81-dev libssl-dev libexpat1-dev libc-ares-dev
)
readonly TEST_PACKAGES=(
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  linux-perf time valgrind
  nagios4-core icinga2-bin groff-base
  lintian rpm debootstrap iproute2
)

case "${1:-}" in
  build) packages=("${BUILD_PACKAGES[@]}") ;;
  test) packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: setup.sh build|test" >&2; exit 2 ;;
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
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
