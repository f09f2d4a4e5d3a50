#!/bin/sh
# The binary needs no shared library but libc, and stripped it fits the
# device's budget. Usage: footprint.sh BINARY READELF STRIP [MAX_BYTES]
set -eu
binary=$1 readelf=$2 strip=$3 max=${4:-}

needed=$("$readelf" -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$strip" -o "$stripped" "$binary"
size=$(wc -c <"$stripped")
echo "needed: $needed"
echo "stripped size: $size bytes"

if [ "$needed" != "libc.so.6 " ]; then
  echo "FAIL: needs more than libc.so.6" >&2
  exit 1
fi
if [ -n "$max" ] && [ "$size" -gt "$max" ]; then
  echo "FAIL: stripped size $size exceeds $max bytes" >&2
  exit 1
fi
echo "1 passed, 0 failed"
