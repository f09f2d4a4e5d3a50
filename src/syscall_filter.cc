// SPDX-License-Identifier: ISC
// A seccomp allowlist: one table of call names, numbered by each
// architecture's own headers, behind an architecture check. Both the 64-bit
// time and the older form of each call are listed, since which one a C
// library uses depends on its version and the kernel's.
#include "syscall_filter.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <errno.h>
#include <stddef.h>

#ifndef ZANDREL_SECCOMP
#define ZANDREL_SECCOMP 1
#endif

namespace {

// The kernel's numbers (linux/filter.h, linux/seccomp.h, linux/audit.h):
// instruction codes, the offsets of the call's number and architecture in
// struct seccomp_data, the answers, and the architectures' audit values.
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

#if defined(__x86_64__)
const uint32_t kArchitecture = 0xc000003eu;  // AUDIT_ARCH_X86_64
#elif defined(__mips__) && _MIPS_SIM == _ABIO32 && defined(__MIPSEB__)
const uint32_t kArchitecture = 8;  // AUDIT_ARCH_MIPS
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
const uint32_t kArchitecture = 0x40000008u;  // AUDIT_ARCH_MIPSEL
#else
#define ZANDREL_NO_SYSCALL_TABLE 1
const uint32_t kArchitecture = 0;
#endif

// musl names the calls of 32-bit time after it.
#ifdef __NR_clock_gettime32
#define ZANDREL_NR_CLOCK_GETTIME __NR_clock_gettime32
#define ZANDREL_NR_CLOCK_NANOSLEEP __NR_clock_nanosleep_time32
#define ZANDREL_NR_GETTIMEOFDAY __NR_gettimeofday_time32
#else
#define ZANDREL_NR_CLOCK_GETTIME __NR_clock_gettime
#define ZANDREL_NR_CLOCK_NANOSLEEP __NR_clock_nanosleep
#define ZANDREL_NR_GETTIMEOFDAY __NR_gettimeofday
#endif

// What the loop, the report rewrite, the messages and the exits call, on
// glibc, musl and uClibc-ng. Anything else, execve, socket, connect,
// ptrace, mprotect among them, fails with EPERM.
const uint16_t kAllowedSyscalls[] = {
#ifndef ZANDREL_NO_SYSCALL_TABLE
    // The datagram: receive, hold, send.
    __NR_recvmsg, __NR_sendmsg,
#ifdef __NR_recvfrom
    __NR_recvfrom, __NR_sendto,
#endif
    ZANDREL_NR_CLOCK_NANOSLEEP,
#ifdef __NR_clock_nanosleep_time64
    __NR_clock_nanosleep_time64,
#endif
    __NR_nanosleep,
    // The clocks, where the vDSO falls back to the call.
    ZANDREL_NR_CLOCK_GETTIME,
#ifdef __NR_clock_gettime64
    __NR_clock_gettime64,
#endif
    ZANDREL_NR_GETTIMEOFDAY,
    // The report: open, look, rewrite, cut, close, with signals held.
    __NR_open, __NR_openat, __NR_fstat,
#ifdef __NR_fstat64
    __NR_fstat64,
#endif
#ifdef __NR_newfstatat
    __NR_newfstatat,
#endif
#ifdef __NR_fstatat64
    __NR_fstatat64,
#endif
#ifdef __NR_statx
    __NR_statx,
#endif
    __NR_geteuid, __NR_pwrite64, __NR_write, __NR_writev, __NR_lseek,
#ifdef __NR__llseek
    __NR__llseek,
#endif
    __NR_ftruncate,
#ifdef __NR_ftruncate64
    __NR_ftruncate64,
#endif
    __NR_close,
    // musl sets close-on-exec again after each open, for old kernels.
    __NR_fcntl,
#ifdef __NR_fcntl64
    __NR_fcntl64,
#endif
    __NR_rt_sigprocmask,
    // The responder installs no handler; one a C library installs returns.
    __NR_rt_sigreturn,
#ifdef __NR_sigreturn
    __NR_sigreturn,
#endif
    __NR_restart_syscall, __NR_exit, __NR_exit_group,
    // The one hop of a report link, read from the link itself.
    __NR_readlinkat,
    // abort(): glibc raises at getpid() and gettid(); the raise itself is
    // checked (abortSyscalls).
    __NR_getpid, __NR_gettid,
#endif
    0,  // never read: keeps the array non-empty without a table
};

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
  return kArchitecture;
}

const uint16_t* allowedSyscalls(size_t& count) {
  count = kArchitecture == 0
              ? 0
              : sizeof kAllowedSyscalls / sizeof kAllowedSyscalls[0] - 1;
  return kAllowedSyscalls;
}

size_t abortSyscalls(uint32_t pid, CheckedCall* out) {
  size_t at = 0;
#ifndef ZANDREL_NO_SYSCALL_TABLE
  // glibc raises with tgkill, musl and uClibc-ng with tkill; musl sets the
  // default action and raises again if the first one returned.
  out[at++] = {__NR_tgkill, 3, {pid, pid, SIGABRT}};
  out[at++] = {__NR_tkill, 2, {pid, SIGABRT, 0}};
  out[at++] = {__NR_rt_sigaction, 1, {SIGABRT, 0, 0}};
#else
  (void)pid;
  (void)out;
#endif
  return at;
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
      buildSyscallFilter(kArchitecture, allowed, count, checked, checkedCount,
                         program, kFilterCapacity));
  filter.instructions = program;
  // Without no_new_privs an unprivileged process may not install a filter;
  // both fail harmlessly where seccomp is missing.
  if (filter.length == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0)
    return;
  prctl(PR_SET_SECCOMP, kModeFilter, &filter, 0UL, 0UL);
}
