// SPDX-License-Identifier: ISC
// Calls an attacker wants first, by name and number on each architecture of
// src/syscall_table.h, which every allowlist must refuse; checked against
// the kernel's headers with the tables (tests/syscall_numbers.sh).
#pragma once

// clang-format off
#define ZANDREL_REFUSED_X86_64(X)                                              \
  X(execve, 59) X(socket, 41) X(connect, 42) X(ptrace, 101) X(mprotect, 10)    \
  X(mmap, 9) X(prctl, 157) X(setuid, 105) X(read, 0)
#define ZANDREL_REFUSED_MIPS_O32(X)                                            \
  X(execve, 4011) X(socket, 4183) X(connect, 4170) X(ptrace, 4026)             \
  X(mprotect, 4125) X(mmap2, 4210) X(prctl, 4192) X(setuid, 4023)              \
  X(read, 4003)
#define ZANDREL_REFUSED_ARM_EABI(X)                                            \
  X(execve, 11) X(socket, 281) X(connect, 283) X(ptrace, 26)                   \
  X(mprotect, 125) X(mmap2, 192) X(prctl, 172) X(setuid32, 213) X(read, 3)
#define ZANDREL_REFUSED_GENERIC(X)                                             \
  X(execve, 221) X(socket, 198) X(connect, 203) X(ptrace, 117)                 \
  X(mprotect, 226) X(mmap, 222) X(prctl, 167) X(setuid, 146) X(read, 63)
// clang-format on
