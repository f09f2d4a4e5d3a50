#!/bin/sh
# SPDX-License-Identifier: ISC
# Compiles the allowlists' checks (tests/plain/syscall_numbers.cc) with each
# compiler given, each seeing its own architecture's kernel headers: the
# host's, and those of Debian's linux-libc-dev-ARCH-cross packages that the
# cross compilers bring. Usage: syscall_numbers.sh SOURCE_DIR COMPILER...
set -eu
source=$1
shift
failed=0
for compiler in "$@"; do
  if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "FAIL $compiler: not found (scripts/install-deps.sh test installs it)"
    failed=$((failed + 1))
  elif "$compiler" -std=c++17 -fsyntax-only -I "$source/src" \
    "$source/tests/plain/syscall_numbers.cc"; then
    echo "PASS $compiler: $("$compiler" -dumpmachine)"
  else
    echo "FAIL $compiler"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ]
