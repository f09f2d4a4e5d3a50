// SPDX-License-Identifier: ISC
// A seccomp allowlist: each architecture's table of calls
// (syscall_table.h) behind an architecture check.
#include "syscall_filter.h"

#include <sys/prctl.h>

#include <errno.h>
#include <stddef.h>

#include "syscall_table.h"

#ifndef ZANDREL_SECCOMP
#define ZANDREL_SECCOMP 1
#endif

namespace {

// The kernel's numbers (linux/filter.h, linux/seccomp.h, linux/audit.h):
// instruction codes, the offsets of the call's number and architecture in
// struct seccomp_data, and the answers.
const uint16_t kLoadWord = 0x20;     // BPF_LD | BPF_W | BPF_ABS
const uint16_t kJumpIfEqual = 0x15;  // BPF_JMP | BPF_JEQ | BPF_K
const uint16_t kReturn = 0x06;       // BPF_RET | BPF_K
const uint32_t kNumberOffset = 0;
const uint32_t kArchitectureOffset = 4;
const uint32_t kAnswerError = 0x00050000u;  // SECCOMP_RET_ERRNO
const uint32_t kAnswerAllow = 0x7fff0000u;  // SECCOMP_RET_ALLOW
const unsigned long kModeFilter = 2;        // SECCOMP_MODE_FILTER

// The architectures' audit values: the ELF machine, with the flags for a
// 64-bit and a little-endian one.
const uint32_t kArchX86_64 = 0xc000003eu;   // AUDIT_ARCH_X86_64
const uint32_t kArchMips = 8;               // AUDIT_ARCH_MIPS
const uint32_t kArchMipsel = 0x40000008u;   // AUDIT_ARCH_MIPSEL
const uint32_t kArchArm = 0x40000028u;      // AUDIT_ARCH_ARM
const uint32_t kArchAarch64 = 0xc00000b7u;  // AUDIT_ARCH_AARCH64

#define ZANDREL_NUMBER(name, number) number,
#define ZANDREL_NAME(name, number) #name,
const uint16_t kX86_64Calls[] = {ZANDREL_CALLS_X86_64(ZANDREL_NUMBER)};
const uint16_t kMipsO32Calls[] = {ZANDREL_CALLS_MIPS_O32(ZANDREL_NUMBER)};
const uint16_t kArmEabiCalls[] = {ZANDREL_CALLS_ARM_EABI(ZANDREL_NUMBER)};
const uint16_t kAarch64Calls[] = {ZANDREL_CALLS_AARCH64(ZANDREL_NUMBER)};
const char* const kX86_64Names[] = {ZANDREL_CALLS_X86_64(ZANDREL_NAME)};
const char* const kMipsO32Names[] = {ZANDREL_CALLS_MIPS_O32(ZANDREL_NAME)};
const char* const kArmEabiNames[] = {ZANDREL_CALLS_ARM_EABI(ZANDREL_NAME)};
const char* const kAarch64Names[] = {ZANDREL_CALLS_AARCH64(ZANDREL_NAME)};
#undef ZANDREL_NUMBER
#undef ZANDREL_NAME

template <size_t count>
constexpr SyscallTable tableOf(const char* name, uint32_t arch,
                               const uint16_t (&numbers)[count],
                               const char* const (&names)[count]) {
  return {name, arch, numbers, names, count};
}

const SyscallTable kTables[] = {
    tableOf("x86_64", kArchX86_64, kX86_64Calls, kX86_64Names),
    tableOf("mips", kArchMips, kMipsO32Calls, kMipsO32Names),
    tableOf("mipsel", kArchMipsel, kMipsO32Calls, kMipsO32Names),
    tableOf("arm", kArchArm, kArmEabiCalls, kArmEabiNames),
    tableOf("aarch64", kArchAarch64, kAarch64Calls, kAarch64Names),
};

// This build's own: only the big- and little-endian ABIs the tables are
// numbered for; any other build goes without a filter.
#if defined(__x86_64__)
const uint32_t kArchitecture = kArchX86_64;
const uint16_t* const kAllowed = kX86_64Calls;
const size_t kAllowedCount = sizeof kX86_64Calls / sizeof kX86_64Calls[0];
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
#ifdef __MIPSEB__
const uint32_t kArchitecture = kArchMips;
#else
const uint32_t kArchitecture = kArchMipsel;
#endif
const uint16_t* const kAllowed = kMipsO32Calls;
const size_t kAllowedCount = sizeof kMipsO32Calls / sizeof kMipsO32Calls[0];
#elif defined(__arm__) && defined(__ARM_EABI__) && !defined(__ARMEB__)
const uint32_t kArchitecture = kArchArm;
const uint16_t* const kAllowed = kArmEabiCalls;
const size_t kAllowedCount = sizeof kArmEabiCalls / sizeof kArmEabiCalls[0];
#elif defined(__aarch64__) && defined(__LP64__) && !defined(__AARCH64EB__)
const uint32_t kArchitecture = kArchAarch64;
const uint16_t* const kAllowed = kAarch64Calls;
const size_t kAllowedCount = sizeof kAarch64Calls / sizeof kAarch64Calls[0];
#else
const uint32_t kArchitecture = 0;
const uint16_t* const kAllowed = nullptr;
const size_t kAllowedCount = 0;
#endif

}  // namespace

size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          FilterInstruction* out, size_t capacity) {
  // Jumps reach at most 255 instructions ahead.
  if (count > 250 || count + 5 > capacity) return 0;
  size_t at = 0;
  const auto emit = [&](uint16_t code, uint32_t operand, size_t ifTrue,
                        size_t ifFalse) {
    out[at++] = {code, static_cast<uint8_t>(ifTrue),
                 static_cast<uint8_t>(ifFalse), operand};
  };
  emit(kLoadWord, kArchitectureOffset, 0, 0);
  // Another architecture's numbers mean other calls: refuse them all.
  emit(kJumpIfEqual, arch, 0, count + 1);
  emit(kLoadWord, kNumberOffset, 0, 0);
  for (size_t i = 0; i < count; ++i)
    emit(kJumpIfEqual, allowed[i], count - i, 0);
  emit(kReturn, kAnswerError | EPERM, 0, 0);
  emit(kReturn, kAnswerAllow, 0, 0);
  return at;
}

uint32_t filterArchitecture() {
  return kArchitecture;
}

const uint16_t* allowedSyscalls(size_t& count) {
  count = kAllowedCount;
  return kAllowed;
}

const SyscallTable* syscallTables(size_t& count) {
  count = sizeof kTables / sizeof kTables[0];
  return kTables;
}

void installSyscallFilter() {
  size_t count;
  const uint16_t* allowed = allowedSyscalls(count);
  if (!ZANDREL_SECCOMP || count == 0) return;
  FilterInstruction program[kFilterCapacity];
  FilterProgram filter = {};
  filter.length = static_cast<unsigned short>(buildSyscallFilter(
      kArchitecture, allowed, count, program, kFilterCapacity));
  filter.instructions = program;
  // Without no_new_privs an unprivileged process may not install a filter;
  // both fail harmlessly where seccomp is missing.
  if (filter.length == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0)
    return;
  prctl(PR_SET_SECCOMP, kModeFilter, &filter, 0UL, 0UL);
}
