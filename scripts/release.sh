#!/usr/bin/env bash
# release.sh [--sign KEYID] [ARCH...]: makes a release in dist/ for each
# ARCH (x86_64, aarch64, armv7; all three when none is named): per machine
# the tarball, the .deb, the .rpm and the software bill of materials
# (check_tevra-VERSION-linux-ARCH.spdx.json), then SHA256SUMS over every
# file in dist/, which is emptied first. Installs what it needs itself.
#
# With --sign, KEYID (a key in the builder's GnuPG, GNUPGHOME as usual)
# signs the .rpm files, and dist/ becomes a signed apt and dnf repository
# with a signed SHA256SUMS and the public key (scripts/repositories.sh).
# Without it the release is unsigned, and the script says so.
#
# Each machine is built from scratch in build/release-ARCH with its
# toolchain file (cmake/toolchains/), the plugin alone without tests. The
# files depend only on the commit: SOURCE_DATE_EPOCH is the commit's time
# (an exported one is kept, for builds from a source tarball), no compiler
# cache, fixed locale, time zone and file mode mask.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

readonly ALL_ARCHS=(x86_64 aarch64 armv7)
sign_key=""
if [[ "${1:-}" == --sign ]]; then
  [[ -n "${2:-}" ]] || { echo "release: --sign needs a key id" >&2; exit 2; }
  sign_key="$2"
  shift 2
fi
archs=("$@")
((${#archs[@]})) || archs=("${ALL_ARCHS[@]}")
for arch in "${archs[@]}"; do
  [[ " ${ALL_ARCHS[*]} " == *" $arch "* ]] ||
    { echo "release: unknown machine $arch (known: ${ALL_ARCHS[*]})" >&2; exit 2; }
done
[[ "$(dpkg --print-architecture)" == amd64 ]] ||
  { echo "release: the toolchain files expect an x86-64 Debian build machine" >&2; exit 2; }

scripts/setup.sh release "${archs[@]}"
if [[ -n "$sign_key" ]]; then
  # Fail before the builds, not after them.
  gpg --batch --list-secret-keys "$sign_key" >/dev/null 2>&1 ||
    { echo "release: no secret key $sign_key in ${GNUPGHOME:-~/.gnupg}" >&2; exit 2; }
fi

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
# A compiler cache would hide a build that is not reproducible.
unset CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1 LC_ALL=C TZ=UTC
umask 022

# sorted_tarball TARBALL: writes TARBALL again with its members in name order,
# owned by root, dated SOURCE_DATE_EPOCH: CPack writes them in the order the
# file system lists them, which differs between file systems.
sorted_tarball() {
  local unpacked="$1.unpacked"
  rm -rf "$unpacked"
  mkdir "$unpacked"
  tar -xzf "$1" -C "$unpacked"
  (cd "$unpacked" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - -- *) | gzip -9n >"$1"
  rm -rf "$unpacked"
}

rm -rf dist
mkdir dist
for arch in "${archs[@]}"; do
  build="build/release-$arch"
  echo "== $arch" >&2
  rm -rf "$build"
  cmake -S . -B "$build" -G Ninja --toolchain "cmake/toolchains/$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTEVRA_STATIC_RUNTIME=ON -DTEVRA_TESTS=OFF -DTEVRA_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "${RELEASE_JOBS:-2}" --target check_tevra sbom
  cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >/dev/null
  sorted_tarball "$build"/packages/*.tar.gz
  cp "$build"/packages/*.deb "$build"/packages/*.rpm "$build"/packages/*.tar.gz dist/
  version="$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)/\1/p' "$build/CMakeCache.txt")"
  cp "$build/check_tevra.spdx.json" "dist/check_tevra-$version-linux-$arch.spdx.json"
done
if [[ -n "$sign_key" ]]; then
  scripts/repositories.sh dist "$sign_key"
else
  (cd dist && sha256sum -- * >SHA256SUMS)
  echo "release: UNSIGNED (no --sign KEYID): no signatures, no apt or dnf repository in dist/" >&2
fi
ls -l dist >&2
