#!/bin/sh
# SPDX-License-Identifier: ISC
# The binary needs no shared library but libc, and stripped it fits the
# device's budget; it also prints the C library symbol versions the binary
# needs, the oldest C library a device may have. With --static, the binary
# must need nothing at all: no interpreter, no dynamic section. Usage:
# footprint.sh [--static] BINARY READELF STRIP [MAX_BYTES]
set -eu
static=
if [ "${1:-}" = --static ]; then static=yes; shift; fi
binary=$1 readelf=$2 strip=$3 max=${4:-}

# The loader named as the interpreter is part of the C library: MIPS glibc
# keeps the stack protector's guard there, so it may be needed by name too.
loader=$("$readelf" -lW "$binary" |
  sed -n 's/.*Requesting program interpreter: .*\/\([^/]*\)\]/\1/p')
needed=$("$readelf" -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -vx "${loader:-none}" | tr '\n' ' ' || true)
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
# A 32-bit target divides 64-bit values in libgcc helpers, slow and large;
# the responder's own code must not need them (ZANDREL_NO_DIVISION_HELPERS).
# The probe's printf does, where the C library is linked in.
helpers=$("$readelf" -s -W "$binary" |
  grep -oE '__(u?divdi3|u?moddi3|u?divmoddi4)' | sort -u | tr '\n' ' ' || true)
if [ -n "${ZANDREL_NO_DIVISION_HELPERS:-}" ] && [ -n "$helpers" ]; then
  echo "FAIL: 64-bit division helpers linked in: $helpers" >&2
  exit 1
fi
# Floating-point instructions, by the family's own forms
# (ZANDREL_NO_FLOAT, the awk condition of its row in targets/families.ini
# over objdump's fields, $3 the mnemonic and $4 the operands without their
# comment or symbol): on MIPS the coprocessor 1 moves, loads and stores and
# the .s/.d arithmetic; on 32-bit ARM the VFP and NEON ones (v...) and
# coprocessors 10 and 11; on AArch64 any use of the FP and SIMD registers.
if [ -n "${ZANDREL_NO_FLOAT_OBJDUMP:-}" ]; then
  [ -n "${ZANDREL_NO_FLOAT:-}" ] || {
    echo "FAIL: no floating-point pattern (ZANDREL_NO_FLOAT)" >&2
    exit 1
  }
  float=$("$ZANDREL_NO_FLOAT_OBJDUMP" -d "$binary" | awk -F'\t' "NF >= 3 {
    sub(/[[:space:]]*(\/\/|<|#|@|;).*/, \"\", \$4)
    if ($ZANDREL_NO_FLOAT) print
  }")
  count=$(printf '%s' "$float" | grep -c . || true)
  echo "floating-point instructions: $count"
  if [ "$count" -ne 0 ]; then
    echo "FAIL: $binary has floating-point instructions, the first:" >&2
    printf '%s\n' "$float" | head -n 5 >&2
    exit 1
  fi
fi
if [ -n "$max" ] && [ "$size" -gt "$max" ]; then
  echo "FAIL: stripped size $size exceeds $max bytes" >&2
  exit 1
fi

# The hardening that the build asks for (ZANDREL_HARDENING, words among
# noexecstack relro now stack-protector fortify), each seen in the binary.
segments=$("$readelf" -lW "$binary")
dynamic=$("$readelf" -dW "$binary")
symbols=$("$readelf" -sW "$binary" | awk '{print $8}' | sed 's/@.*//')
for wanted in ${ZANDREL_HARDENING:-}; do
  case $wanted in
    noexecstack)
      flags=$(echo "$segments" | awk '$1 == "GNU_STACK" {print $(NF-1)}')
      [ "$flags" = RW ] ;;
    relro) echo "$segments" | grep -q '^ *GNU_RELRO ' ;;
    now) echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ;;
    stack-protector) echo "$symbols" | grep -qx '__stack_chk_fail' ;;
    fortify) echo "$symbols" | grep -v '^__stack_chk' | grep -Eqx '__[a-z0-9_]+_chk' ;;
    *) echo "FAIL: unknown hardening $wanted" >&2; exit 1 ;;
  esac || { echo "FAIL: not hardened: $wanted" >&2; exit 1; }
  echo "hardened: $wanted"
done
echo "1 passed, 0 failed"
