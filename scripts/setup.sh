#!/usr/bin/env bash
# Installs, with apt-get and only when missing, every Debian 12 package that
# building, testing, fuzzing and benchmarking check_tevra needs.
set -euo pipefail

readonly PACKAGES=(
  g++ cmake ninja-build pkgconf git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev libssl-dev libexpat1-dev libc-ares-dev
  clang libclang-rt-14-dev
  linux-perf time
  nagios4-core icinga2-bin groff-base
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
((EUID == 0)) || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
