#!/usr/bin/env bash
# Builds the Debian package with CPack from this build and checks it: its
# name and version, that it depends on nothing, what it holds (the stripped
# static plugin, the compressed manual page, copyright, changelog, notices,
# bill of materials), that lintian finds nothing but the tags the overrides
# explain, and that the plugin runs from the unpacked package.
#
# usage: deb_test.sh BUILD_DIR VERSION MACHINE (as the package names it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" version="$2" machine="$3"
require_tools cpack dpkg-deb readelf lintian
make_scratch
make_package "$build" DEB
deb="$package"

expect_equal "file name" "check-tevra_${version}-1_${machine}.deb" "$(basename "$deb")"
expect_equal "package name" "check-tevra" "$(dpkg-deb -f "$deb" Package)"
expect_equal "version" "${version}-1" "$(dpkg-deb -f "$deb" Version)"
expect_equal "Depends" "" "$(dpkg-deb -f "$deb" Depends Pre-Depends)"
[[ "$(dpkg-deb -f "$deb" Maintainer)" != *@localhost* ]] || fail "maintainer at localhost"
# xz: the data member's name says how it is compressed.
ar t "$deb" | grep -qx 'data.tar.xz' || fail "data not xz-compressed: $(ar t "$deb" | tr '\n' ' ')"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/contents.txt"
readonly doc=./usr/share/doc/check-tevra
for file in ./usr/lib/nagios/plugins/check_tevra ./usr/share/man/man1/check_tevra.1.gz \
  $doc/copyright $doc/changelog.Debian.gz $doc/LICENSE $doc/THIRD-PARTY-NOTICES $doc/README.md \
  $doc/examples/check_tevra.cfg $doc/examples/check_tevra.conf $doc/check_tevra.spdx.json \
  ./usr/share/lintian/overrides/check-tevra; do
  grep -qx "$file" "$scratch/contents.txt" || fail "not in the package: $file"
done

dpkg-deb -x "$deb" "$scratch/root"
plugin="$scratch/root/usr/lib/nagios/plugins/check_tevra"
expect_version "$plugin" "$version"
expect_static "$plugin"
expect_stripped "$plugin"
head -n 1 "$scratch/root/$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"
zcat "$scratch/root/$doc/changelog.Debian.gz" | head -n 1 | grep -q "^check-tevra (${version}-1) " ||
  fail "changelog does not start with version ${version}-1"

expect_lintian_clean "$deb"
echo "deb: $(basename "$deb") depends on nothing, holds the static plugin and its documents"
