#!/usr/bin/env bash
# Runs every test: installs what building and testing need, builds the
# release and the sanitizer build, runs the whole suite in both (the release
# suite also makes and checks the .deb, the .rpm and the tarball, and runs
# the plugin in a Debian 11 root), leaves the three packages in
# build/release/packages, makes and checks the release of every machine in
# dist/ (integration/release_test.sh), then gives each fuzz target a short
# bounded run when clang is present.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh test

for preset in release asan; do
  echo "== $preset build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # The unit tests first: they take seconds and name a fault most closely.
  ctest --preset "$preset" -j2 -L unit
  ctest --preset "$preset" -j2 -LE unit
done

echo "== packages" >&2
cpack --config build/release/CPackConfig.cmake -B build/release/packages >/dev/null
ls build/release/packages/*.deb build/release/packages/*.rpm build/release/packages/*.tar.gz >&2

# The release for every machine, checked as a site would check it, and made
# twice for x86-64 to show it reproducible.
echo "== release" >&2
integration/release_test.sh build/release/tevrasim/tevra-sim build/release/integration

if command -v clang++ >/dev/null; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
