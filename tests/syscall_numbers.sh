#!/bin/sh
# SPDX-License-Identifier: ISC
# Every family's allowlist (src/syscall_table.h, the numbering its row in
# targets/families.ini names) against its own architecture's kernel headers,
# those of Debian's linux-libc-dev and its -ARCH-cross packages that the
# cross compilers bring: each number and the row's audit value must be the
# headers' (tests/plain/syscall_numbers.cc), and wherever the headers define
# the 64-bit time form of a call in the list (NAME_time64, clock_NAME64),
# the list must hold it too, or a C library with 64-bit time has its clock
# or its sleep refused. Usage: syscall_numbers.sh SOURCE_DIR [FAMILY...]
set -eu
source=$1
shift
targets=$source/scripts/targets.sh
[ $# -gt 0 ] || set -- $("$targets" families)
failed=0
for family in "$@"; do
  compiler=$("$targets" field "$family" cross)g++
  numbering=$("$targets" field "$family" syscalls)
  audit=$("$targets" field "$family" audit_arch)
  audit_name=$("$targets" field "$family" audit_name)
  flags="-std=c++17 -I $source/src -DZANDREL_NUMBERING=$numbering"
  if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "FAIL $family: $compiler not found (scripts/install-deps.sh test installs it)"
    failed=$((failed + 1))
    continue
  fi
  if ! "$compiler" $flags -fsyntax-only -DZANDREL_AUDIT="${audit}u" \
    -DZANDREL_AUDIT_NAME="$audit_name" "$source/tests/plain/syscall_numbers.cc"; then
    echo "FAIL $family: $numbering against the headers of $compiler"
    failed=$((failed + 1))
    continue
  fi
  listed=$("$compiler" $flags -E -P -DZANDREL_PRINT_NAMES \
    "$source/tests/plain/syscall_numbers.cc" |
    tr ' ' '\n' | awk 'previous == "zandrel_call" { print } { previous = $0 }')
  defined=$(echo '#include <asm/unistd.h>' | "$compiler" -E -dM -x c++ - |
    sed -n 's/^#define __NR_\([a-z0-9_]*\) .*/\1/p')
  missing=$(echo "$defined" | awk -v listed="$listed" '
    BEGIN { n = split(listed, names, "\n"); for (i = 1; i <= n; i++) has[names[i]] = 1 }
    /_time64$/ { older = $0; sub(/_time64$/, "", older) }
    /^clock_[a-z]+64$/ { older = $0; sub(/64$/, "", older) }
    older != "" && has[older] && !has[$0] { print }
    { older = "" }' | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "FAIL $family: the headers of $compiler define the 64-bit time calls $missing, and $numbering lacks them"
    failed=$((failed + 1))
    continue
  fi
  echo "PASS $family: $numbering, $audit_name, $(echo "$listed" | wc -l) calls ($("$compiler" -dumpmachine))"
done
[ "$failed" -eq 0 ]
