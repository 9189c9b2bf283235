#!/usr/bin/env bash
# Builds the Debian package with CPack from this build and checks it: the
# plugin and the manual page are in it, the plugin runs from the unpacked
# package, it needs no shared library outside the C library, and the C
# library version in Depends covers every versioned symbol it uses.
#
# usage: deb_test.sh BUILD_DIR LIBC_VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" libc_version="$2"
for tool in cpack dpkg-deb readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; skipping" >&2; exit "$SKIP"; }
done
make_scratch
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.txt" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.txt")"
debs=("$scratch"/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one .deb, found: ${debs[*]}"
deb="${debs[0]}"

expect_equal "package name" "check-tevra" "$(dpkg-deb -f "$deb" Package)"
expect_equal "Depends" "libc6 (>= $libc_version)" "$(dpkg-deb -f "$deb" Depends)"
dpkg-deb -c "$deb" >"$scratch/contents.txt"
for file in ./usr/lib/nagios/plugins/check_tevra ./usr/share/man/man1/check_tevra.1; do
  grep -q " $file\$" "$scratch/contents.txt" || fail "not in the package: $file"
done

dpkg-deb -x "$deb" "$scratch/root"
plugin="$scratch/root/usr/lib/nagios/plugins/check_tevra"
expect_version "$plugin"

# Only the C library's own objects may be needed: libc6 is the one Depends.
needed="$(readelf -d "$plugin" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort | tr '\n' ' ')"
for library in $needed; do
  case "$library" in
    libc.so.6 | libm.so.6 | ld-linux-*.so.*) ;;
    *) fail "the plugin needs $library, which libc6 does not provide (needs: $needed)" ;;
  esac
done
# A static plugin has no versioned symbol at all.
newest="$(readelf -V "$plugin" | { grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' || true; } | sed 's/GLIBC_//' |
  sort -V | tail -n 1)"
[[ "$(printf '%s\n%s\n' "$newest" "$libc_version" | sort -V | tail -n 1)" == "$libc_version" ]] ||
  fail "the plugin uses GLIBC_$newest symbols; Depends says only libc6 >= $libc_version"
echo "deb: $(basename "$deb") installs the plugin and manual page, needs libc6 >= $libc_version (uses up to $newest)"
