// SPDX-License-Identifier: ISC
// A seccomp allowlist: one table of call names, numbered by each
// architecture's own headers, behind an architecture check. Both the 64-bit
// time and the older form of each call are listed, since which one a C
// library uses depends on its version and the kernel's.
#include "syscall_filter.h"

#include <sys/prctl.h>
#include <sys/syscall.h>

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
#endif
    0,  // never read: keeps the array non-empty without a table
};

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
  count = kArchitecture == 0
              ? 0
              : sizeof kAllowedSyscalls / sizeof kAllowedSyscalls[0] - 1;
  return kAllowedSyscalls;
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
