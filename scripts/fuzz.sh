#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets and runs each for SECONDS
# (default 30) from its committed seed corpus. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-30}

cmake --preset fuzz >/dev/null
# Only the fuzz targets: the rest of the tree is built and tested by g++.
mapfile -t targets < <(ninja -C build/fuzz -t targets | sed -n 's/^\(fuzz_[a-z_]*\): phony$/\1/p')
((${#targets[@]})) || { echo "fuzz.sh: no fuzz targets" >&2; exit 1; }
cmake --build --preset fuzz --target "${targets[@]}"
shopt -s nullglob
for fuzzer in build/fuzz/*/fuzz_* build/fuzz/*/*/fuzz_*; do
  [[ -x $fuzzer && -f $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  seeds=$(find . -path "./build*" -prune -o -type d -name "${name}_seeds" -print | head -n 1)
  work=$(mktemp -d)
  echo "== $name for ${seconds}s" >&2
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/$name-" "$work" ${seeds:+"$seeds"} 2>"build/fuzz/$name.log" ||
    { tail -n 40 "build/fuzz/$name.log" >&2; rm -rf "$work"; exit 1; }
  tail -n 1 "build/fuzz/$name.log" >&2
  rm -rf "$work"
done
