#!/usr/bin/env bash
# symbol_order.sh [BUILD_DIR]: writes, in tevranagios/check_tevra/link_order/,
# symbol_order.txt, the functions and data that one check of a small document touches, in the
# order it first touches them, and startup_rodata.ld, the read-only data it
# reads, string pools and jump tables included, which have no symbol to be
# ordered by. The release link lays these out side by side, so that a check
# maps a few stretches of the binary instead of pages spread over all of its
# 5 MB; on virtual machines every page fault costs more than most of a
# check's own work.
#
# The build target symbol_order runs it; run that after changes that alter
# what a check executes, then rebuild. Stale lists are never wrong, only
# slower: the linker skips names it no longer finds, and the page fault
# budget of the end-to-end tests fails.
#
# Needs valgrind (its lackey tool traces every memory access). BUILD_DIR
# (default build/release) must hold a release-linked check_tevra with its
# link map, and tevra-sim; the check runs against tevra-sim on loopback.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build/release}
plugin=$build/tevranagios/check_tevra/check_tevra
sim=$build/tevrasim/tevra-sim
map=$plugin.map
order=tevranagios/check_tevra/link_order/symbol_order.txt
rodata=tevranagios/check_tevra/link_order/startup_rodata.ld
command -v valgrind >/dev/null || { echo "symbol_order: needs valgrind" >&2; exit 2; }
[[ -x $plugin && -f $map && -x $sim ]] || { echo "symbol_order: build $build first" >&2; exit 2; }

source scripts/loopback_servers.sh
make_scratch
work=$scratch
start_device "$sim"
port=$device_port

# Every address the check reads, writes or executes, first use first, once.
valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace" \
  "$plugin" -H 127.0.0.1 -P "$port" -s 0 >/dev/null
awk '$1 ~ /^[ILSM]$/ { split($2, a, ","); if (!seen[a[1]]++) print $1, a[1] }' "$work/trace" \
  >"$work/accesses"

# Finds, in the ranges start[0..n-1] sorted by start, the last one that
# starts at or below x; returns -1 if none does. Hex texts become numbers
# (exact below 2^53, far above any address here).
readonly AWK_LIB='
  function number(hex,   i, v) {
    v = 0
    for (i = 1; i <= length(hex); i++) v = v * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
    return v
  }
  function find(x,   lo, hi, mid) {
    if (n == 0 || x < start[0]) return -1
    lo = 0; hi = n - 1
    while (lo < hi) { mid = int((lo + hi + 1) / 2); if (start[mid] <= x) lo = mid; else hi = mid - 1 }
    return lo
  }
  BEGIN { n = 0 }
'

# Names each address by the symbol it lies in. Under valgrind glibc picks
# other variants of its string functions (no AVX-512) than on the machine
# that runs the check, and some variants share their code with another
# function's, so every variant (__NAME_*) of a string function used follows
# at the end, where the unused ones do not push apart what a check runs.
nm -n --defined-only "$plugin" | awk 'NF == 3 { print $1, $3 }' >"$work/symbols"
awk "$AWK_LIB"'
  FNR == NR { start[n] = number($1); name[n] = $2; n++; next }
  {
    i = find(number($2))
    if (i < 0 || i == n - 1 || listed[name[i]]++) next  # past the last symbol: heap, stack
    print name[i]
    base = name[i]
    sub(/^_+/, "", base)
    if (match(base, /^(mem|str|stp|wcs|wmem|rawmem)[a-z]*/)) families["__" substr(base, 1, RLENGTH) "_"] = 1
  }
  END {
    tail("evex|avx512")  # what AVX-512 machines run: together, first
    tail("")
  }
  function tail(variant,   i, family) {
    for (i = 0; i < n; i++) {
      if (name[i] !~ variant) continue
      for (family in families) {
        if (index(name[i], family) == 1 && !listed[name[i]]++) print name[i]
      }
    }
  }
' "$work/symbols" "$work/accesses" >"$order"

# The read-only data: every input section .rodata* of the link map that the
# check reads, first use first, as linker-script patterns
# (*archive:member(section) or *object(section)). Symbol order alone would
# leave out string and constant pools and jump tables, which have no symbol.
{
  echo "/* Written by scripts/symbol_order.sh: the read-only data one check"
  echo "   reads, in the order it first reads them, before the rest. */"
  echo "SECTIONS {"
  echo "  .rodata.startup : {"
  awk "$AWK_LIB"'
    FNR == NR {
      if ($5 ~ /:\(\.rodata(\.[^)]*)?\)$/ && $3 != "0") {
        start[n] = number($1); end[n] = start[n] + number($3); name[n] = $5; n++
      }
      next
    }
    $1 != "I" {
      i = find(number($2))
      if (i < 0 || number($2) >= end[i] || listed[i]++) next
      section = name[i]; sub(/^.*:\(/, "", section); sub(/\)$/, "", section)
      file = name[i]; sub(/:\(.*$/, "", file); sub(/^.*\//, "", file)
      if (match(file, /\.a\(/)) {  # archive(member) becomes archive:member
        member = substr(file, RSTART + 3); sub(/\)$/, "", member)
        file = substr(file, 1, RSTART + 1) ":" member
      }
      print "    *" file "(" section ")"
    }
  ' "$map" "$work/accesses"
  echo "  }"
  echo "} INSERT BEFORE .rodata;"
} >"$rodata"
echo "symbol_order: $(wc -l <"$order") names in $order, $(grep -c '^    \*' "$rodata") sections in $rodata" >&2
