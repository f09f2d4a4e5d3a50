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

// A call let through only when its first count arguments hold values: their
// low 32 bits, all that the kernel reads of a process id or a signal.
struct CheckedCall {
  uint16_t number;
  uint8_t count;
  uint32_t values[3];
};
constexpr size_t kMaxCheckedCalls = 4;

// Room for the allowlist of any architecture, its checked calls and the
// filter's five fixed instructions.
constexpr size_t kFilterCapacity = 128;

// Writes a filter that lets the calls numbered in allowed through on arch
// and answers every other call, and every call of another architecture,
// with EPERM; never a kill, so a call a C library makes that the list lacks
// fails softly. Returns the program's length, 0 when it does not fit.
size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          FilterInstruction* out, size_t capacity);
// The same, also letting through each checked call whose arguments match;
// one that does not match is refused as an unlisted call.
size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          const CheckedCall* checked, size_t checkedCount,
                          FilterInstruction* out, size_t capacity);

// This build's architecture and its allowlist (every number of the
// architectures built fits 16 bits); count is 0 where the build has no
// table.
uint32_t filterArchitecture();
const uint16_t* allowedSyscalls(size_t& count);
// What abort() needs once the filter is in: SIGABRT raised at process pid
// itself (its only thread), and that signal's action set back to the
// default. Writes kMaxCheckedCalls calls at most into out; returns how many.
size_t abortSyscalls(uint32_t pid, CheckedCall* out);

// Installs the filter for the rest of the process's life. Where the kernel
// has no seccomp or refuses it (qemu's user mode does), or the build leaves
// it out, the process goes on without it and nothing is said.
void installSyscallFilter();
