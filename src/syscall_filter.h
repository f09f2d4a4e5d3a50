// SPDX-License-Identifier: ISC
// The system calls the echo loop may make, enforced by the kernel once
// start-up is over.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The kernel's classic BPF instruction and program (struct sock_filter and
// sock_fprog), declared here: the C library alone is all the build has, and
// musl ships no kernel headers.
struct FilterInstruction {
  uint16_t code;
  uint8_t jumpIfTrue;
  uint8_t jumpIfFalse;
  uint32_t operand;
};
struct FilterProgram {
  unsigned short length;
  const FilterInstruction* instructions;
};

// Room for the allowlist of any architecture and the filter's five fixed
// instructions.
constexpr size_t kFilterCapacity = 96;

// Writes a filter that lets the calls numbered in allowed through on arch
// and answers every other call, and every call of another architecture,
// with EPERM; never a kill, so a call a C library makes that the list lacks
// fails softly. Returns the program's length, 0 when it does not fit.
size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          FilterInstruction* out, size_t capacity);

// This build's architecture and its allowlist (every number of the
// architectures built fits 16 bits); count is 0 where the build has no
// table.
uint32_t filterArchitecture();
const uint16_t* allowedSyscalls(size_t& count);

// One architecture's allowlist with the calls' names (src/syscall_table.h).
struct SyscallTable {
  const char* architectureName;
  uint32_t arch;
  const uint16_t* numbers;
  const char* const* names;
  size_t count;
};
// Every architecture's table, whatever this build's own, so that each is
// tested on any machine; the responder itself links only its own.
const SyscallTable* syscallTables(size_t& count);

// Installs the filter for the rest of the process's life. Where the kernel
// has no seccomp or refuses it (qemu's user mode does), or the build leaves
// it out, the process goes on without it and nothing is said.
void installSyscallFilter();
