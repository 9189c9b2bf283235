#!/usr/bin/env bash
# Runs every test: sets up what is missing, builds the release and the
# sanitizer build, runs the whole suite in both, then gives each fuzz target
# a short bounded run when clang is present.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

for preset in release asan; do
  echo "== $preset build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done

if command -v clang++ >/dev/null; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
