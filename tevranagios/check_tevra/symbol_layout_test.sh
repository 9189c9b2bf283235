#!/bin/sh
# symbol_layout_test.sh BINARY ORDER_FILE: the functions a check runs, as
# ORDER_FILE lists them, lie side by side in BINARY, as the release link
# lays them out. Fails unless 95 per cent of those present lie within 1 MiB
# of the first (they take some 430 KB laid out, several MB scattered); the
# start-up code of the C runtime sits apart in every layout.
set -eu
nm --defined-only "$1" |
  awk 'NR == FNR { listed[$1] = 1; next }
       ($2 == "T" || $2 == "t") && ($3 in listed) { print $1 }' "$2" - |
  sort | {
    count=0 near=0 first=
    while read -r address; do
      first=${first:-$address}
      count=$((count + 1))
      [ $((0x$address - 0x$first)) -gt 1048576 ] || near=$((near + 1))
    done
    echo "$near of $count listed functions lie within 1 MiB of the first"
    [ "$count" -ge 100 ] && [ $((near * 100)) -ge $((count * 95)) ]
  }
