#!/bin/sh
# The binary needs no shared library but libc, and stripped it fits the
# device's budget; it also prints the C library symbol versions the binary
# needs, the oldest C library a device may have. With --static, the binary
# must need nothing at all: no interpreter, no dynamic section. Usage:
# footprint.sh [--static] BINARY READELF STRIP [MAX_BYTES]
set -eu
static=
if [ "${1:-}" = --static ]; then static=yes; shift; fi
binary=$1 readelf=$2 strip=$3 max=${4:-}

needed=$("$readelf" -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$strip" -o "$stripped" "$binary"
size=$(wc -c <"$stripped")
versions=$("$readelf" -V "$binary" |
  sed -n 's/.*Name: \(GLIBC_[0-9.]*\).*/\1/p' | sort -u -V | tr '\n' ' ')
echo "needed: $needed"
echo "C library versions: $versions"
echo "stripped size: $size bytes"

if [ -n "$static" ]; then
  headers=$("$readelf" -lhd "$binary")
  echo "$headers" | sed -n 's/^ *Type: *//p'
  if echo "$headers" | grep -q 'Requesting program interpreter\|^ *INTERP '; then
    echo "FAIL: a static binary names an interpreter" >&2
    exit 1
  fi
  if ! echo "$headers" | grep -q 'There is no dynamic section'; then
    echo "FAIL: a static binary has a dynamic section" >&2
    exit 1
  fi
  if ! echo "$headers" | grep -q '^ *Type: *EXEC '; then
    echo "FAIL: not a fixed-address executable" >&2
    exit 1
  fi
elif [ "$needed" != "libc.so.6 " ]; then
  echo "FAIL: needs more than libc.so.6" >&2
  exit 1
fi
# A 32-bit target divides 64-bit values in libgcc helpers, slow and large.
helpers=$("$readelf" -s -W "$binary" |
  grep -oE '__(u?divdi3|u?moddi3|u?divmoddi4)' | sort -u | tr '\n' ' ' || true)
if [ -n "$helpers" ]; then
  echo "FAIL: 64-bit division helpers linked in: $helpers" >&2
  exit 1
fi
if [ -n "$max" ] && [ "$size" -gt "$max" ]; then
  echo "FAIL: stripped size $size exceeds $max bytes" >&2
  exit 1
fi
echo "1 passed, 0 failed"
