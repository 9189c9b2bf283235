#!/usr/bin/env bash
# Builds the tarball with CPack from this build and checks it: its name, that
# it holds exactly the plugin, the manual page, the monitoring-core
# definitions, the licence, the notices, the bill of materials and the
# README under one top directory, and that the unpacked plugin runs.
#
# usage: tarball_test.sh BUILD_DIR VERSION MACHINE (as the package names it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" version="$2" machine="$3"
require_tools cpack tar readelf
make_scratch
make_package "$build" TGZ

readonly top="check_tevra-${version}-linux-${machine}"
expect_equal "file name" "$top.tar.gz" "$(basename "$package")"
expected="$(printf "$top/%s\n" LICENSE README.md THIRD-PARTY-NOTICES check_tevra check_tevra.1 \
  check_tevra.spdx.json contrib/check_tevra.cfg contrib/check_tevra.conf)"
expect_equal "files" "$expected" "$(tar -tzf "$package" | grep -v '/$' | LC_ALL=C sort)"

tar -xzf "$package" -C "$scratch"
plugin="$scratch/$top/check_tevra"
expect_version "$plugin" "$version"
expect_static "$plugin"
expect_stripped "$plugin"
echo "tarball: $(basename "$package") holds the plugin and its documents"
