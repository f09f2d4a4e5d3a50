#!/bin/sh
# SPDX-License-Identifier: ISC
# The MIPS toolchain files, as an integrator uses them.
# toolchain.sh SOURCE_DIR WORK_DIR: the glibc file needs the emulator only
# for the tests. With qemu-mips out of sight (hidden in a mount namespace of
# the check's own), a build with -DZANDREL_TESTS=OFF configures and builds a
# MIPS responder, and one with the tests stops naming the emulator.
# toolchain.sh --static SOURCE_DIR WORK_DIR: the static preset only reads
# the sysroot that scripts/build-musl.sh installs (build/musl/mips).
# Configuring it calls no apt-get (so builds no musl), and without the
# sysroot it stops naming the step to run.
set -eu
static=no
if [ "$1" = --static ]; then
  static=yes
  shift
fi
source_dir=$1 work=$2
. "$(dirname "$0")/../lib/checks.sh"

if [ "$static" = no ] && [ -z "${ZANDREL_EMULATOR_HIDDEN:-}" ]; then
  unshare -rm true 2>/dev/null || {
    echo "SKIP: cannot make a mount namespace (unshare -rm) to hide qemu-mips"
    exit 77
  }
  rm -rf "$work"
  mkdir -p "$work"
  ZANDREL_EMULATOR_HIDDEN=1 exec unshare -rm sh "$0" "$@"
fi

result() { # result NAME: passes when the last check set ok=yes
  if [ "$ok" = yes ]; then
    pass
  else
    fail "$1"
    cat "$work/out"
  fi
}

if [ "$static" = yes ]; then
  [ -f "$source_dir/build/musl/mips/zandrel-musl.specs" ] || {
    echo "SKIP: no sysroot in $source_dir/build/musl/mips (make sysroot-mips)"
    exit 77
  }
  rm -rf "$work"
  mkdir -p "$work/bin"
  # An apt-get that only leaves a trace: the musl build starts with one.
  cat >"$work/bin/apt-get" <<TRACE
#!/bin/sh
echo "apt-get \$*" >>"$work/apt-get.called"
exit 1
TRACE
  chmod +x "$work/bin/apt-get"
  configure() { # configure BUILD_DIR [OPTION]: the static preset, no tests
    build=$1
    shift
    (cd "$source_dir" && PATH=$work/bin:$PATH cmake --preset mips-static \
      -B "$build" -DZANDREL_TESTS=OFF "$@") >"$work/out" 2>&1
  }

  ok=no
  if configure "$work/built"; then
    if [ -e "$work/apt-get.called" ]; then
      cat "$work/apt-get.called" >>"$work/out"
    else
      ok=yes
    fi
  fi
  result "with the C library built: configure without apt-get"

  ok=no
  if configure "$work/missing" -DZANDREL_MUSL_SYSROOT="$work/no-sysroot"; then
    echo "configured without a sysroot" >>"$work/out"
  elif tr -s '\n ' '  ' <"$work/out" | grep -q 'scripts/build-musl.sh mips' &&
    [ ! -e "$work/apt-get.called" ]; then
    ok=yes
  fi
  result "without the C library: stop, naming the step that builds it"

  finish
  exit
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
