#!/usr/bin/env bash
# Builds the RPM with CPack from this build and checks it: name, version,
# licence, group, URL, summary and changelog; the plugin where EPEL and
# Fedora keep plugins, the manual page and the documents; no requirement on the C
# library or on any shared library; the plugin runs from the unpacked RPM.
#
# usage: rpm_test.sh BUILD_DIR VERSION MACHINE (as the package names it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" version="$2" machine="$3"
require_tools cpack rpm rpmbuild rpm2archive tar readelf
make_scratch
make_package "$build" RPM
rpm_file="$package"

expect_equal "file name" "check-tevra-${version}-1.${machine}.rpm" "$(basename "$rpm_file")"
query() { rpm -qp --queryformat "$1" "$rpm_file" 2>/dev/null; }
expect_equal "name, version, release" "check-tevra ${version} 1" "$(query '%{NAME} %{VERSION} %{RELEASE}')"
expect_equal "licence" "Apache-2.0" "$(query '%{LICENSE}')"
expect_equal "group" "Applications/System" "$(query '%{GROUP}')"
[[ "$(query '%{URL}')" == https://* ]] || fail "no URL: $(query '%{URL}')"
[[ -n "$(query '%{SUMMARY}')" ]] || fail "no summary"
rpm -qp --changelog "$rpm_file" 2>/dev/null | head -n 1 | grep -q -- " - ${version}-1\$" ||
  fail "changelog does not start with version ${version}-1"

rpm -qp --requires "$rpm_file" >"$scratch/requires.txt" 2>/dev/null
! grep -v '^rpmlib(' "$scratch/requires.txt" | grep -q . ||
  fail "requires more than rpm itself: $(tr '\n' ' ' <"$scratch/requires.txt")"

rpm -qlp "$rpm_file" >"$scratch/files.txt" 2>/dev/null
readonly doc=/usr/share/doc/check-tevra
for file in /usr/lib64/nagios/plugins/check_tevra /usr/share/man/man1/check_tevra.1 \
  $doc/LICENSE $doc/THIRD-PARTY-NOTICES $doc/README.md \
  $doc/examples/check_tevra.cfg $doc/examples/check_tevra.conf; do
  grep -qx "$file" "$scratch/files.txt" || fail "not in the package: $file"
done
! grep -q '^/usr/lib/' "$scratch/files.txt" || fail "files under /usr/lib: $(grep '^/usr/lib/' "$scratch/files.txt")"
rpm -qdp "$rpm_file" 2>/dev/null | grep -qx /usr/share/man/man1/check_tevra.1 || fail "manual page not marked as documentation"

mkdir "$scratch/root"
rpm2archive - <"$rpm_file" | tar -xzf - -C "$scratch/root"
plugin="$scratch/root/usr/lib64/nagios/plugins/check_tevra"
expect_version "$plugin" "$version"
expect_static "$plugin"
expect_stripped "$plugin"
echo "rpm: $(basename "$rpm_file") requires nothing, plugin in /usr/lib64/nagios/plugins"
