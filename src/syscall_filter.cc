// SPDX-License-Identifier: ISC
// A seccomp allowlist: each architecture's table of calls
// (syscall_table.h) behind an architecture check, one table for each family
// of targets/families.ini.
#include "syscall_filter.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <errno.h>
#include <stddef.h>

#include "syscall_table.h"
#include "zandrel_families.h"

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
// args[i] is a 64-bit value in the machine's own byte order.
const uint32_t kArgumentOffset = 16;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const uint32_t kLowHalf = 4;
#else
const uint32_t kLowHalf = 0;
#endif
const uint32_t kAnswerError = 0x00050000u;  // SECCOMP_RET_ERRNO
const uint32_t kAnswerAllow = 0x7fff0000u;  // SECCOMP_RET_ALLOW
const unsigned long kModeFilter = 2;        // SECCOMP_MODE_FILTER

#define ZANDREL_NUMBER(name, number) number,
#define ZANDREL_NAME(name, number) #name,
#define ZANDREL_LISTS(numbering)                  \
  constexpr uint16_t k##numbering##Calls[] = {    \
      ZANDREL_CALLS_##numbering(ZANDREL_NUMBER)}; \
  constexpr const char* k##numbering##Names[] = { \
      ZANDREL_CALLS_##numbering(ZANDREL_NAME)};   \
  constexpr AbortCalls k##numbering##Abort = {    \
      ZANDREL_ABORT_##numbering(ZANDREL_NUMBER)};
ZANDREL_LISTS(X86_64)
ZANDREL_LISTS(MIPS_O32)
ZANDREL_LISTS(ARM_EABI)
ZANDREL_LISTS(GENERIC)
#undef ZANDREL_LISTS
#undef ZANDREL_NAME
#undef ZANDREL_NUMBER

template <size_t count>
constexpr SyscallTable tableOf(const char* name, uint32_t arch,
                               const uint16_t (&numbers)[count],
                               const char* const (&names)[count],
                               const AbortCalls& abort) {
  return {name, arch, numbers, names, count, abort};
}

// Every family of targets/families.ini, by its audit value (the ELF
// machine, with the flags for a 64-bit and a little-endian one) and the
// numbering of its calls.
#define ZANDREL_TABLE(family, audit, numbering, bits, big)          \
  tableOf(#family, audit, k##numbering##Calls, k##numbering##Names, \
          k##numbering##Abort),
const SyscallTable kTables[] = {ZANDREL_FAMILIES(ZANDREL_TABLE)};
#undef ZANDREL_TABLE

// The call's number in a list, or -1: the build's own C library must agree
// with its family's list, else the list is another ABI's (MIPS n32, say).
template <size_t count>
constexpr int numberIn(const char* const (&names)[count],
                       const uint16_t (&numbers)[count], const char* name) {
  for (size_t i = 0; i < count; ++i) {
    size_t at = 0;
    while (names[i][at] != 0 && names[i][at] == name[at]) ++at;
    if (names[i][at] == name[at]) return numbers[i];
  }
  return -1;
}

// This build's own, without the names, so that the responder links no
// other table: only where the compiler's byte order and width are its
// family's and its C library numbers the calls as the family's list; any
// other build goes without a filter.
template <size_t count>
constexpr SyscallTable ownTable(uint32_t arch, const uint16_t (&numbers)[count],
                                const AbortCalls& abort) {
  return {nullptr, arch, numbers, nullptr, count, abort};
}
#define ZANDREL_OWN(family, audit, numbering, bits, big)                       \
  (__SIZEOF_POINTER__ * 8 == (bits) &&                                         \
   (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) == (big) &&                        \
   numberIn(k##numbering##Names, k##numbering##Calls, "write") == SYS_write && \
   numberIn(k##numbering##Names, k##numbering##Calls, "recvmsg") ==            \
       SYS_recvmsg)                                                            \
      ? ownTable(audit, k##numbering##Calls, k##numbering##Abort)              \
      : SyscallTable{nullptr, 0, nullptr, nullptr, 0, {0, 0, 0}};
#ifdef ZANDREL_OWN_FAMILY
constexpr SyscallTable kOwnTable = ZANDREL_OWN_FAMILY(ZANDREL_OWN)
#else
constexpr SyscallTable kOwnTable = {nullptr, 0, nullptr, nullptr, 0, {0, 0, 0}};
#endif
#undef ZANDREL_OWN

}  // namespace

size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          FilterInstruction* out, size_t capacity) {
  return buildSyscallFilter(arch, allowed, count, nullptr, 0, out, capacity);
}

size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          const CheckedCall* checked, size_t checkedCount,
                          FilterInstruction* out, size_t capacity) {
  // Each checked call: its number, a load and a test per argument, an allow.
  size_t checkedLength = 0;
  for (size_t i = 0; i < checkedCount; ++i)
    checkedLength += 2 + 2 * size_t{checked[i].count};
  const size_t length = 5 + count + checkedLength;
  const size_t refuse = length - 2;
  const size_t allow = length - 1;
  // Jumps reach at most 255 instructions ahead.
  if (length > capacity || refuse - 2 > 255) return 0;
  size_t at = 0;
  // A jump's offset counts from the instruction after it.
  const auto emit = [&](uint16_t code, uint32_t operand, size_t ifTrue,
                        size_t ifFalse) {
    out[at] = {code, static_cast<uint8_t>(ifTrue - at - 1),
               static_cast<uint8_t>(ifFalse - at - 1), operand};
    ++at;
  };
  emit(kLoadWord, kArchitectureOffset, 1, 1);
  // Another architecture's numbers mean other calls: refuse them all.
  emit(kJumpIfEqual, arch, 2, refuse);
  emit(kLoadWord, kNumberOffset, 3, 3);
  for (size_t i = 0; i < count; ++i)
    emit(kJumpIfEqual, allowed[i], allow, at + 1);
  for (size_t i = 0; i < checkedCount; ++i) {
    const CheckedCall& call = checked[i];
    const size_t next = at + 2 + 2 * size_t{call.count};
    emit(kJumpIfEqual, call.number, at + 1, next);
    for (size_t argument = 0; argument < call.count; ++argument) {
      emit(kLoadWord,
           kArgumentOffset + 8 * static_cast<uint32_t>(argument) + kLowHalf,
           at + 1, at + 1);
      emit(kJumpIfEqual, call.values[argument], at + 1, refuse);
    }
    emit(kReturn, kAnswerAllow, at + 1, at + 1);
  }
  emit(kReturn, kAnswerError | EPERM, at + 1, at + 1);
  emit(kReturn, kAnswerAllow, at + 1, at + 1);
  return at;
}

uint32_t filterArchitecture() {
  return kOwnTable.arch;
}

const uint16_t* allowedSyscalls(size_t& count) {
  count = kOwnTable.count;
  return kOwnTable.numbers;
}

const SyscallTable* syscallTables(size_t& count) {
  count = sizeof kTables / sizeof kTables[0];
  return kTables;
}

size_t abortSyscalls(const SyscallTable& table, uint32_t pid,
                     CheckedCall* out) {
  // glibc raises with tgkill, musl and uClibc-ng with tkill; musl sets the
  // default action and raises again if the first one returned.
  out[0] = {table.abort.tgkill, 3, {pid, pid, SIGABRT}};
  out[1] = {table.abort.tkill, 2, {pid, SIGABRT, 0}};
  out[2] = {table.abort.rtSigaction, 1, {SIGABRT, 0, 0}};
  return 3;
}

size_t abortSyscalls(uint32_t pid, CheckedCall* out) {
  return kOwnTable.count == 0 ? 0 : abortSyscalls(kOwnTable, pid, out);
}

void installSyscallFilter() {
  size_t count;
  const uint16_t* allowed = allowedSyscalls(count);
  if (!ZANDREL_SECCOMP || count == 0) return;
  CheckedCall checked[kMaxCheckedCalls];
  const size_t checkedCount =
      abortSyscalls(static_cast<uint32_t>(getpid()), checked);
  FilterInstruction program[kFilterCapacity];
  FilterProgram filter = {};
  filter.length = static_cast<unsigned short>(
      buildSyscallFilter(kOwnTable.arch, allowed, count, checked, checkedCount,
                         program, kFilterCapacity));
  filter.instructions = program;
  // Without no_new_privs an unprivileged process may not install a filter;
  // both fail harmlessly where seccomp is missing.
  if (filter.length == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0)
    return;
  prctl(PR_SET_SECCOMP, kModeFilter, &filter, 0UL, 0UL);
}
