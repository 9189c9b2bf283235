#!/usr/bin/env bash
# Installs the build, stripped, into a scratch prefix and checks what an
# administrator gets: a stripped executable plugin where Debian keeps
# plugins, a manual page that renders without a warning, the README, the
# licence and notices, and the monitoring-core definitions.
#
# usage: install_test.sh BUILD_DIR PLUGIN_DIR VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly build="$1" plugin_dir="$2" version="$3"
make_scratch
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" --strip >"$scratch/install.txt" ||
  fail "cmake --install failed: $(cat "$scratch/install.txt")"

plugin="$prefix/$plugin_dir/check_tevra"
[[ -x "$plugin" ]] || fail "no executable plugin at $plugin"
expect_version "$plugin" "$version"
expect_stripped "$plugin"

for file in share/man/man1/check_tevra.1 share/doc/check-tevra/README.md \
  share/doc/check-tevra/LICENSE share/doc/check-tevra/THIRD-PARTY-NOTICES \
  share/doc/check-tevra/examples/check_tevra.cfg share/doc/check-tevra/examples/check_tevra.conf; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done

if command -v groff >/dev/null; then
  groff -man -t -Tutf8 -ww -z "$prefix/share/man/man1/check_tevra.1" 2>"$scratch/groff.txt" ||
    fail "groff could not render the manual page"
  [[ ! -s "$scratch/groff.txt" ]] || fail "groff warned: $(cat "$scratch/groff.txt")"
fi
echo "install: plugin, manual page and documentation in place"
