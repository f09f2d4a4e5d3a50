#!/bin/sh
# SPDX-License-Identifier: ISC
# The MIPS toolchain file needs the emulator only for the tests: with
# qemu-mips out of sight, a build with -DZANDREL_TESTS=OFF configures and
# builds a MIPS responder, and one with the tests stops with a message naming
# the emulator. The emulator is hidden in a mount namespace of the check's
# own. Usage: toolchain.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1 work=$2
. "$(dirname "$0")/../lib/checks.sh"

if [ -z "${ZANDREL_EMULATOR_HIDDEN:-}" ]; then
  unshare -rm true 2>/dev/null || {
    echo "SKIP: cannot make a mount namespace (unshare -rm) to hide qemu-mips"
    exit 77
  }
  rm -rf "$work"
  mkdir -p "$work"
  ZANDREL_EMULATOR_HIDDEN=1 exec unshare -rm sh "$0" "$@"
fi

qemu=$(command -v qemu-mips || true)
if [ -n "$qemu" ]; then
  : >"$work/not-executable"
  mount --bind "$work/not-executable" "$qemu"
fi
if command -v qemu-mips >/dev/null; then
  fail "qemu-mips still found"
  finish || exit 1
fi

result() { # result NAME: passes when the last check set ok=yes
  if [ "$ok" = yes ]; then
    pass
  else
    fail "$1"
    cat "$work/out"
  fi
}
toolchain=$source_dir/cmake/toolchains/mips-linux-gnu.cmake

ok=no
if cmake -S "$source_dir" -B "$work/no-tests" -DZANDREL_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$work/out" 2>&1 &&
  cmake --build "$work/no-tests" >>"$work/out" 2>&1 &&
  readelf -h "$work/no-tests/zandrel" | grep -q 'Machine: *MIPS'; then
  ok=yes
fi
result "without the tests: configure and build a MIPS responder"

ok=no
if cmake -S "$source_dir" -B "$work/tests" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$work/out" 2>&1; then
  echo "configured with the tests on and no emulator" >>"$work/out"
elif grep -q 'qemu-mips' "$work/out" && grep -q 'ZANDREL_TESTS=OFF' "$work/out"; then
  ok=yes
fi
result "with the tests: stop, naming the emulator and the way out"

finish
